// A stand-in for the hidapi library, preloaded into the real program by its process tests: the
// machine has no glasses and no way to make a HID device, so this library takes hidapi's place
// and shows one pair of Rokid Air glasses, which streams a combined sensor report every 10 ms
// from the moment it is opened, as the glasses do. FAKE_HIDAPI_GLASSES says what the glasses
// do while they stream:
//   still    lying level on a desk;
//   carried  level in the hand of someone walking: the accelerometer's vertical reading swings
//            by 2 m/s² twice a second with the steps, and the view does not turn.
// Both read the same small gyroscope bias. Only the functions the program calls are here; each
// behaves as hidapi documents it.

#include <hidapi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <numbers>
#include <string_view>
#include <thread>

#include "rokid_reports.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using glimwick::testing::RokidReading;

constexpr unsigned short rokid_vendor = 0x04D2;
constexpr unsigned short rokid_air = 0x162F;
constexpr const char* glasses_path = "fake-hidapi/rokid-air";
constexpr std::chrono::milliseconds report_period{10};
// Reports a reader that fell behind finds waiting at most, as the kernel keeps for a hidraw
// reader; older ones are gone.
constexpr std::uint64_t queued_reports = 64;

// In the glasses' axes: y points up when they lie level (the driver turns x, y, z into -x, z,
// y).
constexpr glm::vec3 gravity{0.0f, 9.81f, 0.0f};
constexpr glm::vec3 gyroscope_bias{0.004f, -0.003f, 0.002f};  // rad/s, a usual gyroscope's
constexpr glm::vec3 magnetic_field{40.0f, -30.0f, 0.0f};      // µT
constexpr float step_swing = 2.0f;                            // m/s²
constexpr float steps_per_second = 2.0f;

bool carried() {
    const char* motion = std::getenv("FAKE_HIDAPI_GLASSES");
    return motion != nullptr && std::string_view(motion) == "carried";
}

RokidReading reading_at(std::uint64_t index, bool carried) {
    const auto elapsed = report_period * index;
    RokidReading r;
    r.accelerometer = gravity;
    r.gyroscope = gyroscope_bias;
    r.magnetometer = magnetic_field;
    r.nanoseconds = static_cast<std::uint64_t>(std::chrono::nanoseconds(elapsed).count());
    if (carried) {
        const float seconds = std::chrono::duration<float>(elapsed).count();
        r.accelerometer.y += step_swing * std::sin(2.0f * std::numbers::pi_v<float> * steps_per_second * seconds);
    }
    return r;
}

}  // namespace

struct hid_device_ {
    Clock::time_point opened = Clock::now();
    bool carried = ::carried();
    std::uint64_t next_report = 0;
    bool nonblocking = false;
};

extern "C" {

int hid_init(void) { return 0; }

hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    if ((vendor_id != 0 && vendor_id != rokid_vendor) || (product_id != 0 && product_id != rokid_air)) return nullptr;
    auto* info = new hid_device_info{};
    info->path = ::strdup(glasses_path);
    info->vendor_id = rokid_vendor;
    info->product_id = rokid_air;
    info->serial_number = ::wcsdup(L"FAKE0001");
    info->release_number = 0x0100;
    info->manufacturer_string = ::wcsdup(L"Rokid");
    info->product_string = ::wcsdup(L"Rokid Air");
    info->interface_number = 0;
    info->bus_type = HID_API_BUS_USB;
    return info;
}

void hid_free_enumeration(hid_device_info* devices) {
    while (devices != nullptr) {
        hid_device_info* next = devices->next;
        std::free(devices->path);
        std::free(devices->serial_number);
        std::free(devices->manufacturer_string);
        std::free(devices->product_string);
        delete devices;
        devices = next;
    }
}

hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t*) {
    if (vendor_id != rokid_vendor || product_id != rokid_air) return nullptr;
    return new hid_device_{};
}

hid_device* hid_open_path(const char* path) {
    if (path == nullptr || std::string_view(path) != glasses_path) return nullptr;
    return new hid_device_{};
}

void hid_close(hid_device* device) { delete device; }

int hid_set_nonblocking(hid_device* device, int nonblock) {
    device->nonblocking = nonblock != 0;
    return 0;
}

// The glasses take no output reports; a write is accepted and goes nowhere.
int hid_write(hid_device*, const unsigned char*, size_t length) { return static_cast<int>(length); }

int hid_read_timeout(hid_device* device, unsigned char* data, size_t length, int milliseconds) {
    const auto now = Clock::now();
    const auto behind = static_cast<std::uint64_t>((now - device->opened) / report_period) + 1;
    if (behind > device->next_report + queued_reports) device->next_report = behind - queued_reports;
    const auto due = device->opened + report_period * device->next_report;
    if (due > now) {
        if (milliseconds == 0) return 0;
        if (milliseconds > 0 && now + std::chrono::milliseconds(milliseconds) < due) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            return 0;
        }
        std::this_thread::sleep_until(due);
    }
    const auto report = glimwick::testing::rokid_combined(reading_at(device->next_report++, device->carried));
    const std::size_t n = std::min(length, report.size());
    std::memcpy(data, report.data(), n);
    return static_cast<int>(n);
}

int hid_read(hid_device* device, unsigned char* data, size_t length) {
    return hid_read_timeout(device, data, length, device->nonblocking ? 0 : -1);
}

const wchar_t* hid_error(hid_device*) { return L"fake hidapi: no such device"; }

}  // extern "C"
