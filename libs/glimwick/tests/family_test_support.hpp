#pragma once
// What the HID family tests share: a context over the scripted HID provider with a clock the
// test moves, reading until something other than an empty read, and byte builders.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fake_hid.hpp"
#include "glimwick/driver_context.hpp"
#include "glimwick/glasses_driver.hpp"
#include "report_bytes.hpp"

namespace glimwick::family_test {

using testing::Bytes;
using testing::put_f32_le;
using testing::put_le;

struct ManualClock {
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>();
    Clock clock() const {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::milliseconds by) { *now += by; }
};

inline DriverContext context_for(testing::FakeHidProvider& hid, const ManualClock& time = {}) {
    DriverContext context;
    context.hid = hid.accessor();
    context.usb_devices = [] { return std::vector<UsbDeviceInfo>{}; };
    context.clock = time.clock();
    return context;
}

// Reads until a reading or an error; a bounded number of tries so a broken driver fails
// the test instead of hanging it.
inline ReadResult next(GlassesDriver& driver, int tries = 100) {
    for (int i = 0; i < tries; ++i) {
        auto result = driver.read_event();
        if (!result || result->has_value()) return result;
    }
    return GlassesError{glasses_error::OtherString{"no reading"}};
}

inline Bytes padded(Bytes bytes, std::size_t size) {
    bytes.resize(size, 0);
    return bytes;
}

inline Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace glimwick::family_test
