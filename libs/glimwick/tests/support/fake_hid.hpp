#pragma once
// A scripted HID provider for tests of detection and of the HID glasses families.
//
//     FakeHidProvider hid;
//     auto& imu = hid.add(device_info(0x3318, 0x0424, 3, "/dev/hidraw3"));
//     imu.queue_report({0x01, 0x02});           // the next read gets these bytes
//     imu.queue_timeout();                      // then a read that times out (0 bytes)
//     imu.queue_failure("device gone");         // then a read that fails
//     imu.reply_to({0xAA, 0x05}, {{0xAA, 0x05, 0x01}});  // a write starting so queues an answer
//     context.hid = hid.accessor();
//     ...
//     EXPECT_EQ(imu.writes().size(), 1);
//
// A device's script is shared by every connection opened to it, so the test keeps looking at
// it after a driver took the connection. Reads take the queue in order; a `read_timeout` on
// an empty queue times out, a blocking `read` on an empty queue fails (a test that blocks
// forever helps nobody). Everything is guarded by one lock so a driver may run on another
// thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "glimwick/hidapi_wrapper.hpp"

namespace glimwick::testing {

DeviceInfo device_info(std::uint16_t vendor_id, std::uint16_t product_id, std::int32_t interface_number,
                       std::string path);

struct FakeRead {
    enum class Kind { Report, Timeout, Failure };
    Kind kind = Kind::Report;
    std::vector<std::uint8_t> bytes;  // Report
    std::string error;                // Failure: the library's text

    static FakeRead report(std::vector<std::uint8_t> bytes) { return {Kind::Report, std::move(bytes), {}}; }
    static FakeRead timeout() { return {Kind::Timeout, {}, {}}; }
    static FakeRead failure(std::string text) { return {Kind::Failure, {}, std::move(text)}; }
};

class FakeHidDevice {
public:
    explicit FakeHidDevice(DeviceInfo info);

    const DeviceInfo& info() const { return info_; }

    FakeHidDevice& queue_report(std::vector<std::uint8_t> bytes);
    FakeHidDevice& queue_timeout();
    FakeHidDevice& queue_failure(std::string text);
    // Every later write whose bytes start with `prefix` queues `answers` behind what is
    // already waiting, as a device answers after the reports it has in flight.
    FakeHidDevice& reply_to(std::vector<std::uint8_t> prefix, std::vector<std::vector<std::uint8_t>> answers);
    // Like `reply_to`, but each matching write queues only the next answer of the list, as a
    // device hands out a long text piece by piece; once the list is used up nothing more.
    FakeHidDevice& reply_in_turn(std::vector<std::uint8_t> prefix, std::vector<std::vector<std::uint8_t>> answers);
    // Opening this device fails; writes or mode changes fail with the library's text.
    FakeHidDevice& fail_open();
    FakeHidDevice& fail_writes(std::string text);
    FakeHidDevice& fail_blocking_mode(std::string text);

    std::vector<std::vector<std::uint8_t>> writes() const;
    std::vector<bool> blocking_modes() const;
    std::size_t pending_reads() const;
    int opens() const;
    // Connections opened and not yet dropped.
    int open_connections() const;

    struct Script;
    std::shared_ptr<Script> script() const { return script_; }

private:
    DeviceInfo info_;
    std::shared_ptr<Script> script_;
};

class FakeHidProvider final : public HidProvider {
public:
    FakeHidProvider();
    // The context points back at this provider, so it stays where it was made.
    FakeHidProvider(const FakeHidProvider&) = delete;
    FakeHidProvider& operator=(const FakeHidProvider&) = delete;

    // Adds a device at the end of the enumeration order.
    FakeHidDevice& add(DeviceInfo info);

    const std::vector<DeviceInfo>& device_list() const override { return infos_; }
    HidResult<std::unique_ptr<HidConnection>> open(std::uint16_t vendor_id, std::uint16_t product_id) override;
    HidResult<std::unique_ptr<HidConnection>> open_path(const std::string& path) override;
    HidResult<std::unique_ptr<HidConnection>> open_serial(std::uint16_t vendor_id, std::uint16_t product_id,
                                                          const std::string& serial_number) override;

    // Every open asked for, as "open 3318:0424", "open_path /dev/x" or "open_serial 3318:0424 S1".
    std::vector<std::string> open_calls() const;

    // This provider as the HID context, and a `DriverContext::hid` accessor that counts how
    // often detection asked for the context.
    const HidContext& context() const { return context_; }
    std::function<const HidContext&()> accessor();
    int context_requests() const { return *context_requests_; }

private:
    HidResult<std::unique_ptr<HidConnection>> open_device(FakeHidDevice* device);

    std::deque<FakeHidDevice> devices_;  // deque: handles given out stay valid
    std::vector<DeviceInfo> infos_;
    std::vector<std::string> open_calls_;
    HidContext context_;
    std::shared_ptr<int> context_requests_ = std::make_shared<int>(0);
};

// A context whose HID library failed to start.
const HidContext& failed_hid_context();

}  // namespace glimwick::testing
