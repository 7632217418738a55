#pragma once
// RayNeo glasses: one HID interface carrying short commands and 64-byte reports (sensor,
// device information, keys and proximity). The glasses send no time, so samples carry the
// wall clock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "glimwick/driver_context.hpp"
#include "glimwick/event_queue.hpp"
#include "glimwick/glasses_driver.hpp"

namespace glimwick {

namespace rayneo {

inline constexpr std::size_t report_size = 64;

// Report id 0x00, "f", the command value, 0x00.
std::array<std::uint8_t, 4> command(std::uint8_t value);

inline constexpr std::uint8_t open_first = 0;
inline constexpr std::uint8_t open_second = 1;
inline constexpr std::uint8_t close_command = 2;
inline constexpr std::uint8_t mode_1_command = 6;
inline constexpr std::uint8_t mode_0_command = 7;

// What one report is. Reports of another length or without 0x99 are `Ignored`.
struct Report {
    enum class Kind { Ignored, Sensor, DeviceInfo, Event };
    Kind kind = Kind::Ignored;
    std::optional<GlassesEvent> event;  // Event: the key or proximity reading, if any
};
Report classify(std::span<const std::uint8_t> report);

// A sensor report as a sample stamped with `timestamp` (microseconds).
glasses_event::ImuSample sensor_sample(std::span<const std::uint8_t, report_size> report, std::uint64_t timestamp);

// The serial number of a device-information report, trimmed; "-" when it is empty.
std::string serial_of(std::span<const std::uint8_t, report_size> device_info);

// Failed reads in a row after which the glasses count as gone.
inline constexpr int max_failed_reads = FailedReadRun::limit;

}  // namespace rayneo

class RayNeo final : public GlassesDriver {
public:
    static OpenResult open(const DriverContext& context);

    explicit RayNeo(std::unique_ptr<HidConnection> connection);
    ~RayNeo() override;
    RayNeo(const RayNeo&) = delete;
    RayNeo& operator=(const RayNeo&) = delete;

    Expected<std::string, GlassesError> serial() override;
    ReadResult read_event() override;
    Expected<DisplayMode, GlassesError> get_display_mode() override;
    Expected<void, GlassesError> set_display_mode(DisplayMode mode) override;
    std::string_view name() const override;
    std::optional<float> pitch_adjustment() const override;

    // A command and its answer, which nobody uses; only a failed write is an error.
    Expected<void, GlassesError> send_command(std::uint8_t value);

private:
    std::unique_ptr<HidConnection> connection_;
    EventQueue<32> events_;
    std::optional<std::array<std::uint8_t, rayneo::report_size>> device_info_;
    std::array<std::uint8_t, rayneo::report_size> report_{};
    FailedReadRun failed_reads_;
};

}  // namespace glimwick
