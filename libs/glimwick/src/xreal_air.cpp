/*
 * Speaks to one pair of glasses over two HID connections: mcu_ for serial number and display mode,
 * imu_ for the stored configuration and the sensor stream. The functions in xreal_air build
 * requests and take packets apart without touching a device; the XrealAir methods do the I/O
 * around them. open finds both connections, then set_up_sensors reads the biases with the stream
 * off and turns it on, after which read_event converts reports into samples. Both exchanges return
 * views into the shared reply_ buffer, so a reply must be used or copied before the next exchange.
 */
#include "glimwick/xreal_air.hpp"

#include <algorithm>
#include <vector>

#include "common/log.hpp"
#include "common/math.hpp"
#include "common/print.hpp"
#include "corvell/json/value.hpp"
#include "glimwick/checksums.hpp"
#include "glimwick/hid_manager.hpp"
#include "wire.hpp"

namespace glimwick {

namespace xreal_air {

namespace {

constexpr float standard_gravity = 9.81f;

}  // namespace

// Layout: header at 0, checksum at 1, length at 5, request id at 7, command at 15, data from 22;
// the bytes between command and data stay zero. Data beyond mcu_data_room is cut off without an
// error.
std::array<std::uint8_t, packet_size> mcu_request(std::uint16_t command, std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, packet_size> packet{};
    const std::size_t n = std::min(data.size(), mcu_data_room);
    // The length counts from its own offset to the end of the data: 22 - 5 = 17 bytes plus n. One
    // data byte gives 18.
    const auto length = static_cast<std::uint16_t>(n + 17);
    packet[0] = mcu_header;
    wire::put_u16_le(&packet[5], length);
    wire::put_u64_le(&packet[7], request_id);
    wire::put_u16_le(&packet[15], command);
    std::copy_n(data.begin(), n, packet.begin() + 22);
    // Must come last, because the checksum covers everything from the length field to the end of
    // the data.
    wire::put_u32_le(&packet[1], crc32(std::span(packet).subspan(5, length)));
    return packet;
}

// Same scheme as mcu_request with a shorter head: no request id, a one-byte command at 7 and data
// from 8. The offsets count from packet, one byte into the array that is written.
std::array<std::uint8_t, packet_size + 1> imu_request(std::uint8_t command, std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, packet_size + 1> written{};
    std::uint8_t* packet = written.data() + 1;  // written[0] is the report id 0x00
    const std::size_t n = std::min(data.size(), imu_data_room);
    // Two length bytes and the command make the 3. One data byte gives 4, and the checksum then
    // covers packet[5] to packet[8].
    const auto length = static_cast<std::uint16_t>(n + 3);
    packet[0] = imu_header;
    wire::put_u16_le(packet + 5, length);
    packet[7] = command;
    std::copy_n(data.begin(), n, packet + 8);
    wire::put_u32_le(packet + 1, crc32(std::span<const std::uint8_t>(packet + 5, length)));
    return written;
}

Expected<Reply, ReplyProblem> parse_mcu_reply(std::span<const std::uint8_t> packet) {
    if (packet.empty() || packet[0] != mcu_header) return ReplyProblem::WrongHeader;
    // Below 22 bytes the length and command fields might not be there to read.
    if (packet.size() < 22) return ReplyProblem::BadLength;
    const std::uint16_t length = wire::u16_le(&packet[5]);
    // The data runs from offset 22 for length − 17 bytes; a length that does not fit the
    // packet would have us read past it.
    if (length < 17 || 22u + (length - 17u) > packet.size()) return ReplyProblem::BadLength;
    // The data is a view into the caller's packet, not a copy. A length of 18 yields the single
    // byte at offset 22.
    return Reply{wire::u16_le(&packet[15]), packet.subspan(22, length - 17u)};
}

Expected<Reply, ReplyProblem> parse_imu_reply(std::span<const std::uint8_t> packet) {
    if (packet.empty() || packet[0] != imu_header) return ReplyProblem::WrongHeader;
    if (packet.size() < 8) return ReplyProblem::BadLength;
    const std::uint16_t length = wire::u16_le(&packet[5]);
    // The upper limit of 59 allows 56 bytes of data, which end at offset 64.
    if (length < 3 || length > 59 || 8u + (length - 3u) > packet.size()) return ReplyProblem::BadLength;
    return Reply{packet[7], packet.subspan(8, length - 3u)};
}

Expected<glasses_event::ImuSample, ReportSkip> parse_sensor_report(std::span<const std::uint8_t> report,
                                                                   const ImuBiases& biases) {
    std::array<std::uint8_t, 42> r{};  // everything the report layout reaches
    // A short report is padded with zeros and bytes past 42 are ignored, so the fixed offsets
    // below stay in range. A report cut off before its divisors ends as ZeroDivisor.
    std::copy_n(report.begin(), std::min(report.size(), r.size()), r.begin());
    if (r[0] != 0x01 || r[1] != 0x02) return ReportSkip::NotSensorReport;

    const std::uint16_t gyro_multiplier = wire::u16_le(&r[12]);
    const std::uint32_t gyro_divisor = wire::u32_le(&r[14]);
    const std::uint16_t accel_multiplier = wire::u16_le(&r[27]);
    const std::uint32_t accel_divisor = wire::u32_le(&r[29]);
    if (gyro_divisor == 0 || accel_divisor == 0) return ReportSkip::ZeroDivisor;

    const auto scaled = [](std::int32_t raw, std::uint32_t multiplier, std::uint32_t divisor, float unit) {
        // Converting to float before multiplying avoids integer overflow. Raw 1000 with multiplier
        // 2 and divisor 100 gives 20, which the unit then turns from degrees into radians or from
        // g into m/s².
        return static_cast<float>(raw) * static_cast<float>(multiplier) / static_cast<float>(divisor) * unit;
    };
    const float gx = scaled(wire::i24_le(&r[18]), gyro_multiplier, gyro_divisor,
                            common::math::radians_per_degree<float>);
    const float gy = scaled(wire::i24_le(&r[21]), gyro_multiplier, gyro_divisor,
                            common::math::radians_per_degree<float>);
    const float gz = scaled(wire::i24_le(&r[24]), gyro_multiplier, gyro_divisor,
                            common::math::radians_per_degree<float>);
    const float ax = scaled(wire::i24_le(&r[33]), accel_multiplier, accel_divisor, standard_gravity);
    const float ay = scaled(wire::i24_le(&r[36]), accel_multiplier, accel_divisor, standard_gravity);
    const float az = scaled(wire::i24_le(&r[39]), accel_multiplier, accel_divisor, standard_gravity);

    glasses_event::ImuSample sample;
    // The configuration's y and z belong to the other axis of ours; the glasses want the
    // biases added.
    sample.gyroscope = glm::vec3(gx + biases.gyro.x, gy + biases.gyro.z, gz + biases.gyro.y);
    sample.accelerometer = glm::vec3(ax + biases.accel.x, ay + biases.accel.z, az + biases.accel.y);
    // Integer division rounds down: 1234567 becomes 1234.
    sample.timestamp = wire::u64_le(&r[4]) / 1000;
    return sample;
}

Expected<BiasReading, std::string_view> parse_config(std::span<const std::uint8_t> text) {
    if (!is_utf8(text)) return std::string_view("Invalid glasses config (not utf-8)");
    auto value = corvell::json::parse_value(wire::as_text(text));
    if (!value) return std::string_view("Invalid glasses config format (JSON parse error)");
    return read_biases(*value);
}

namespace {

struct ModeCode {
    std::uint8_t index;
    std::uint8_t code;
};

// Index to the code sent; the readings back are the second table.
constexpr std::array<ModeCode, 5> sent_codes{{{0, 0x01}, {1, 0x03}, {2, 0x08}, {3, 0x0B}, {4, 0x09}}};
// Several codes read back as one index, so this is no inverse of sent_codes: 0x05 reads as mode 0,
// which is sent as 0x01, and 0x09, sent for mode 4, reads as mode 3.
constexpr std::array<ModeCode, 8> read_codes{
    {{0, 0x01}, {0, 0x05}, {1, 0x03}, {2, 0x08}, {3, 0x04}, {3, 0x09}, {3, 0x0A}, {3, 0x0B}}};

}  // namespace

// Gives nothing for an index outside 0 to 4, and set_display_mode then fails before it writes to
// the glasses.
std::optional<std::uint8_t> display_mode_code(DisplayMode mode) {
    for (const auto& row : sent_codes) {
        if (row.index == mode.index) return row.code;
    }
    return std::nullopt;
}

std::optional<DisplayMode> display_mode_of_code(std::uint8_t code) {
    for (const auto& row : read_codes) {
        if (row.code == code) return DisplayMode{row.index};
    }
    return std::nullopt;
}

}  // namespace xreal_air

namespace {

using namespace xreal_air;
namespace ge = glasses_error;

constexpr int mcu_timeout_ms = 1000;
constexpr int imu_timeout_ms = 250;
// Bounds how long one exchange can last: 64 reads of up to 1000 ms each, about 64 seconds at
// worst.
constexpr int max_unrelated_replies = 64;
constexpr int max_reply_tries = 64;
// Non-sensor reports read in one call before the bridge gets its turn back.
constexpr int max_skipped_reports = 64;

GlassesError hid_error(HidLayerError error) { return ge::HidError{std::move(error)}; }

}  // namespace

OpenResult XrealAir::open(const DriverContext& context) {
    const HidContext& hid = context.hid();
    auto control = find_xreal_air_device(hid, true);
    if (!control) return std::move(control).error();
    auto sensors = find_xreal_air_device(hid, false);
    if (!sensors) return std::move(sensors).error();  // the control connection closes here

    auto driver = std::make_unique<XrealAir>(std::move(control->connection), std::move(sensors->connection),
                                             control->model);
    // Reports its failures as printed lines only, so open still succeeds without biases. The
    // serial read below is treated the same way.
    driver->set_up_sensors();
    if (auto serial = driver->serial(); !serial)
        common::print_line("Failed to read Serial {}", to_string(serial.error()));
    return std::unique_ptr<GlassesDriver>(std::move(driver));
}

XrealAir::XrealAir(std::unique_ptr<HidConnection> mcu, std::unique_ptr<HidConnection> imu,
                   ketterin::XrealAirModel model)
    : mcu_(std::move(mcu)), imu_(std::move(imu)), model_(model) {}

// Sends one request and reads until a reply carries the same command. Well-formed replies to other
// commands are passed over, but a malformed packet ends the exchange at once.
XrealAir::Exchange XrealAir::mcu_exchange(std::uint16_t command, std::span<const std::uint8_t> data) {
    const auto packet = mcu_request(command, data);
    if (auto written = mcu_->write(packet); !written) return hid_error(std::move(written).error());
    for (int passed_over = 0; passed_over < max_unrelated_replies; ++passed_over) {
        // The parser is given the whole buffer and not the count of bytes read, so it is cleared
        // first; otherwise a short reply could be completed by bytes of the one before.
        reply_.fill(0);
        auto read = mcu_->read_timeout(reply_, mcu_timeout_ms);
        if (!read) return hid_error(std::move(read).error());
        if (*read == 0) return GlassesError{ge::PacketTimeout{}};
        auto reply = parse_mcu_reply(reply_);
        if (!reply) return GlassesError{ge::Other{"Malformed packet received"}};
        if (reply->command == command) return reply->data;
    }
    return GlassesError{ge::Other{"Received too many unrelated packets"}};
}

// Unlike mcu_exchange, a packet that does not parse is passed over, since sensor reports are
// expected between request and answer.
XrealAir::Exchange XrealAir::imu_exchange(std::uint8_t command, std::span<const std::uint8_t> data) {
    const auto written_bytes = imu_request(command, data);
    if (auto written = imu_->write(written_bytes); !written) return hid_error(std::move(written).error());
    for (int tries = 0; tries < max_reply_tries; ++tries) {
        reply_.fill(0);
        auto read = imu_->read_timeout(reply_, imu_timeout_ms);
        if (!read) return hid_error(std::move(read).error());
        if (*read == 0) return GlassesError{ge::PacketTimeout{}};
        // Sensor reports stream on the same interface; whatever else is well framed answers.
        if (auto reply = parse_imu_reply(reply_)) return reply->data;
    }
    return GlassesError{ge::Other{"Couldn't get acknowledgement to command"}};
}

Expected<BiasReading, GlassesError> XrealAir::read_config() {
    const std::uint8_t stream_off = 0x00;
    // Sensor reports would use up the limited tries of imu_exchange while the pieces are fetched.
    // The stream is still off on return; set_up_sensors turns it on again.
    if (auto stopped = imu_exchange(imu_stream, std::span(&stream_off, 1)); !stopped) return std::move(stopped).error();

    auto announced = imu_exchange(imu_config_length, {});
    if (!announced) return std::move(announced).error();
    if (announced->size() != 4) return GlassesError{ge::Other{"Invalid config length"}};
    const std::uint32_t length = wire::u32_le(announced->data());
    // The length comes from the device, so it is checked before memory is reserved for it.
    if (length > max_config_length) return GlassesError{ge::Other{"Invalid config length"}};

    std::vector<std::uint8_t> text;
    text.reserve(length);
    int empty_pieces = 0;
    while (text.size() < length) {
        auto piece = imu_exchange(imu_config_piece, {});
        if (!piece) return std::move(piece).error();
        // Pieces without data would have us ask forever.
        if (piece->empty()) {
            // Counts empty pieces in a row only; a piece with data resets the count.
            if (++empty_pieces >= max_empty_config_pieces) {
                return GlassesError{ge::Other{"Glasses config pieces came without data"}};
            }
            continue;
        }
        empty_pieces = 0;
        // Copied out now, because piece views reply_ and the next exchange overwrites it.
        text.insert(text.end(), piece->begin(), piece->end());
    }
    auto parsed = parse_config(text);
    if (!parsed) return GlassesError{ge::Other{parsed.error()}};
    return *parsed;
}

void XrealAir::set_up_sensors() {
    auto config = read_config();
    if (!config) {
        common::print_line("Failed to parse config: {}", to_string(config.error()));
    } else if (config->lookup != BiasLookup::Found) {
        common::print_line("{}", bias_warning(config->lookup));
    } else {
        // Stored only when the lookup found the biases; otherwise biases_ keeps the values it had
        // and the samples are still produced.
        biases_ = config->biases;
        common::print_line("Accelerometer bias: {}", bias_text(biases_.accel));
        common::print_line("Gyro bias: {}", bias_text(biases_.gyro));
    }
    common::print_line("Turning on IMU Stream");
    const std::uint8_t stream_on = 0x01;
    // Reached whether or not the configuration could be read, because without the stream
    // read_event would have no reports to convert.
    if (auto started = imu_exchange(imu_stream, std::span(&stream_on, 1)); !started) {
        common::print_line("Failed to start IMU stream: {}", to_string(started.error()));
    }
}

ReadResult XrealAir::read_event() {
    for (int skipped = 0; skipped < max_skipped_reports; ++skipped) {
        report_.fill(0);
        auto read = imu_->read_timeout(report_, imu_timeout_ms);
        if (!read) return hid_error(std::move(read).error());
        if (*read == 0) return GlassesError{ge::PacketTimeout{}};
        // Only the bytes that arrived are handed on; parse_sensor_report fills up the rest with
        // zeros.
        auto sample = parse_sensor_report(std::span(report_).first(*read), biases_);
        if (sample) return std::optional<GlassesEvent>(*sample);
        if (sample.error() == ReportSkip::ZeroDivisor) {
            common::log::get("glimwick::xreal_air")->debug("Skipped a sensor report with a zero divisor");
        }
    }
    // A full run of skipped reports is no error: the empty result tells the caller to call again.
    return std::optional<GlassesEvent>{};
}

Expected<std::string, GlassesError> XrealAir::serial() {
    auto data = mcu_exchange(mcu_get_serial, {});
    if (!data) return std::move(data).error();
    // The first byte is no part of the number; a reply without it has no number at all.
    if (data->empty()) return GlassesError{ge::Other{"Serial number was empty"}};
    const auto text = data->subspan(1);
    if (!is_utf8(text)) return GlassesError{ge::Other{"Serial number was not utf-8"}};
    // Returns an owned copy, as the text lies in reply_. The bytes 00 41 42 give "AB", and a lone
    // first byte gives an empty string.
    return std::string(wire::as_text(text));
}

Expected<DisplayMode, GlassesError> XrealAir::get_display_mode() {
    auto data = mcu_exchange(mcu_get_display_mode, {});
    if (!data) return std::move(data).error();
    if (data->size() < 2) return GlassesError{ge::Other{"Unknown display mode"}};
    // The mode code is the second data byte, hence the check for two bytes above.
    auto mode = display_mode_of_code((*data)[1]);
    if (!mode) return GlassesError{ge::Other{"Unknown display mode"}};
    return *mode;
}

Expected<void, GlassesError> XrealAir::set_display_mode(DisplayMode mode) {
    const auto code = display_mode_code(mode);
    if (!code) return GlassesError{ge::Other{"Unknown display mode"}};
    auto data = mcu_exchange(mcu_set_display_mode, std::span(&*code, 1));
    if (!data) return std::move(data).error();
    // A zero first byte means the glasses accepted the mode; an empty reply counts as a refusal.
    if (data->empty() || (*data)[0] != 0) return GlassesError{ge::Other{"Display mode setting unsuccessful"}};
    return {};
}

}  // namespace glimwick
