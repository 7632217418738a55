#pragma once
// The Nreal Light: two HID devices. The microcontroller (MCU) talks in short text packets
// and reports keys, proximity and ambient light; the OV580 camera and sensor chip holds the
// factory configuration and streams the sensor reports.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "glimwick/driver_context.hpp"
#include "glimwick/glasses_driver.hpp"
#include "glimwick/imu_biases.hpp"

namespace glimwick {

namespace nreal_light {

inline constexpr std::size_t packet_size = 64;
inline constexpr std::size_t report_size = 128;
inline constexpr std::size_t max_request_data = 45;

// One MCU packet: a category and a command character and their data, held in place so
// that the per-sample poll allocates nothing.
struct McuPacket {
    std::uint8_t category = 0;
    std::uint8_t command = 0;
    std::array<std::uint8_t, packet_size> data_bytes{};
    std::uint8_t data_size = 0;

    std::span<const std::uint8_t> data() const { return std::span(data_bytes).first(data_size); }
    static McuPacket of(std::uint8_t category, std::uint8_t command, std::string_view data);
    friend bool operator==(const McuPacket& a, const McuPacket& b) {
        return a.category == b.category && a.command == b.command &&
               std::equal(a.data().begin(), a.data().end(), b.data().begin(), b.data().end());
    }
};

// The request on the wire: 0x02 ":" category ":" command ":" data ":0:" CRC-32 in eight
// lower-case hex digits padded with spaces ":" 0x03, zero-padded to 64 bytes. Data of more
// than 45 bytes does not fit.
std::optional<std::array<std::uint8_t, packet_size>> mcu_request(const McuPacket& packet);

// A received packet, or nothing when it breaks the framing rules.
std::optional<McuPacket> parse_mcu_packet(std::span<const std::uint8_t> bytes);

// A category-5 message as an event, nothing for packets that are no event, or the reason an
// ambient-light message could not be read.
Expected<std::optional<GlassesEvent>, std::string_view> mcu_event(const McuPacket& packet);

// The 7-byte OV580 command.
std::array<std::uint8_t, 7> ov580_command(std::uint8_t command, std::uint8_t value);

// The text bytes of a configuration piece (0x02, 0x01, n, then n bytes), cut to what the
// report holds; nothing for a report that is no piece.
std::optional<std::span<const std::uint8_t>> config_piece(std::span<const std::uint8_t> report);

// The gathered configuration turned into biases: the JSON after the last start token
// (0x0A 0x0A "{" at offset 40 or later) up to the first blank line. A start token whose
// text has no blank line after it fails ("... (no end token)"), as text that is no JSON
// does; a configuration without a start token gives zero biases with a warning, as a JSON
// without the keys does.
Expected<BiasReading, std::string_view> parse_config(std::span<const std::uint8_t> config);

enum class ReportSkip { NotSensorReport, ZeroDivisor };

// An OV580 sensor report as a sample, the biases subtracted before y and z are negated.
Expected<glasses_event::ImuSample, ReportSkip> parse_sensor_report(std::span<const std::uint8_t> report,
                                                                   const ImuBiases& biases);

std::optional<std::uint8_t> display_mode_char(DisplayMode mode);
std::optional<DisplayMode> display_mode_of_char(std::uint8_t c);

// Configuration text gathered from the OV580 at most; a chip that never stops sending
// pieces must not fill the memory.
inline constexpr std::size_t max_config_size = 1u << 20;

}  // namespace nreal_light

class NrealLight final : public GlassesDriver {
public:
    static OpenResult open(const DriverContext& context);

    NrealLight(std::unique_ptr<HidConnection> mcu, std::unique_ptr<HidConnection> ov580, Clock clock);

    Expected<std::string, GlassesError> serial() override;
    ReadResult read_event() override;
    Expected<DisplayMode, GlassesError> get_display_mode() override;
    Expected<void, GlassesError> set_display_mode(DisplayMode mode) override;
    std::string_view name() const override;

    const ImuBiases& biases() const { return biases_; }
    std::size_t pending() const { return pending_.size(); }

    // Reads the configuration, starts the stream and greets the MCU; the steps of opening
    // after both devices are open.
    Expected<void, GlassesError> start();

private:
    using Exchange = Expected<nreal_light::McuPacket, GlassesError>;
    Exchange mcu_exchange(const nreal_light::McuPacket& request);
    Expected<std::span<const std::uint8_t>, GlassesError> ov580_exchange(std::uint8_t command, std::uint8_t value);
    Expected<std::optional<nreal_light::McuPacket>, GlassesError> read_mcu_packet(int timeout_ms);
    void set_aside(const nreal_light::McuPacket& packet);

    std::unique_ptr<HidConnection> mcu_;
    std::unique_ptr<HidConnection> ov580_;
    Clock clock_;
    ImuBiases biases_;
    std::deque<nreal_light::McuPacket> pending_;
    std::chrono::steady_clock::time_point last_heartbeat_;
    std::array<std::uint8_t, nreal_light::packet_size> packet_{};
    std::array<std::uint8_t, nreal_light::report_size> report_{};
};

}  // namespace glimwick
