#pragma once
// The XREAL Air family (Air, Air 2, Air 2 Pro, Air 2 Ultra): two HID interfaces of one USB
// device. Behind the control interface sits the glasses' microcontroller (serial number,
// display mode); the sensor interface answers its own commands (stream on and off, the
// factory configuration) and streams the sensor reports.
//
// The byte layouts are pure functions here, so tests and fuzzers reach them without a device.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "glimwick/driver_context.hpp"
#include "glimwick/glasses_driver.hpp"
#include "glimwick/imu_biases.hpp"
#include "ketterin/glasses_models.hpp"

namespace glimwick {

namespace xreal_air {

inline constexpr std::size_t packet_size = 64;
inline constexpr std::size_t report_size = 128;
inline constexpr std::uint64_t request_id = 0x1337;
inline constexpr std::uint8_t mcu_header = 0xFD;
inline constexpr std::uint8_t imu_header = 0xAA;

inline constexpr std::uint16_t mcu_get_display_mode = 0x07;
inline constexpr std::uint16_t mcu_set_display_mode = 0x08;
inline constexpr std::uint16_t mcu_get_serial = 0x15;
inline constexpr std::uint8_t imu_stream = 0x19;
inline constexpr std::uint8_t imu_config_length = 0x14;
inline constexpr std::uint8_t imu_config_piece = 0x15;

// Room for command data after the fixed fields.
inline constexpr std::size_t mcu_data_room = packet_size - 22;
inline constexpr std::size_t imu_data_room = packet_size - 8;

// A microcontroller request: 0xFD, CRC-32, length, request id, command id, data.
// Data beyond the room of one packet is cut.
std::array<std::uint8_t, packet_size> mcu_request(std::uint16_t command, std::span<const std::uint8_t> data);

// A sensor-interface request as written: report id 0x00, then 0xAA, CRC-32, length,
// command id, data.
std::array<std::uint8_t, packet_size + 1> imu_request(std::uint8_t command, std::span<const std::uint8_t> data);

// A reply as the exchanges see it. `data` points into the buffer it was parsed from.
struct Reply {
    std::uint16_t command = 0;
    std::span<const std::uint8_t> data;
};

enum class ReplyProblem {
    WrongHeader,  // not a reply of this interface at all
    BadLength,    // the length field points outside the packet
};

// A control-interface reply; its length field must keep the data inside the 64 bytes.
Expected<Reply, ReplyProblem> parse_mcu_reply(std::span<const std::uint8_t> packet);
// A sensor-interface reply (length field 3 to 59).
Expected<Reply, ReplyProblem> parse_imu_reply(std::span<const std::uint8_t> packet);

enum class ReportSkip {
    NotSensorReport,  // first bytes other than 0x01, 0x02
    ZeroDivisor,      // a scale divisor of 0 would make the sample infinite or NaN
};

// A sensor report (bytes beyond the end read as 0) turned into a sample with the biases
// added, y and z of each bias exchanged.
Expected<glasses_event::ImuSample, ReportSkip> parse_sensor_report(std::span<const std::uint8_t> report,
                                                                   const ImuBiases& biases);

// The configuration length the glasses announce; longer texts are refused, since every byte
// of it is asked for in pieces and kept.
inline constexpr std::uint32_t max_config_length = 1u << 20;
// Pieces that bring no data before the gathering gives up.
inline constexpr int max_empty_config_pieces = 8;

// The configuration text turned into biases, or the reason it could not be read.
Expected<BiasReading, std::string_view> parse_config(std::span<const std::uint8_t> text);

// Display mode codes of the microcontroller: index to code, and code back to index.
std::optional<std::uint8_t> display_mode_code(DisplayMode mode);
std::optional<DisplayMode> display_mode_of_code(std::uint8_t code);

}  // namespace xreal_air

class XrealAir final : public GlassesDriver {
public:
    // Opens the control and then the sensor interface, reads the configuration, starts the
    // sensor stream and asks for the serial number once.
    static OpenResult open(const DriverContext& context);

    XrealAir(std::unique_ptr<HidConnection> mcu, std::unique_ptr<HidConnection> imu, ketterin::XrealAirModel model);

    Expected<std::string, GlassesError> serial() override;
    ReadResult read_event() override;
    Expected<DisplayMode, GlassesError> get_display_mode() override;
    Expected<void, GlassesError> set_display_mode(DisplayMode mode) override;
    std::string_view name() const override { return ketterin::model_name(model_); }

    const ImuBiases& biases() const { return biases_; }

    // The sensor set-up of opening: never fails, every problem is printed and the biases
    // stay zero.
    void set_up_sensors();

private:
    using Exchange = Expected<std::span<const std::uint8_t>, GlassesError>;
    Exchange mcu_exchange(std::uint16_t command, std::span<const std::uint8_t> data);
    Exchange imu_exchange(std::uint8_t command, std::span<const std::uint8_t> data);
    Expected<BiasReading, GlassesError> read_config();

    std::unique_ptr<HidConnection> mcu_;
    std::unique_ptr<HidConnection> imu_;
    ketterin::XrealAirModel model_;
    ImuBiases biases_;
    std::array<std::uint8_t, xreal_air::packet_size> reply_{};
    std::array<std::uint8_t, xreal_air::report_size> report_{};
};

}  // namespace glimwick
