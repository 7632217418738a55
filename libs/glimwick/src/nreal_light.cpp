/*
 * Drives the glasses over two HID connections: the MCU, which exchanges colon-separated text
 * packets, and the OV580, which delivers the stored configuration and the motion reports. The
 * functions in nreal_light build and parse bytes without touching a device; the NrealLight methods
 * send, wait and match answers. open connects both devices and runs start, which loads the biases
 * that later samples are corrected with. Packets that arrive while mcu_exchange waits for an
 * answer go into pending_, and read_event hands them out before it polls the MCU. read_event also
 * sends the heartbeat, so heartbeats go out as often as it is called allows.
 */
#include "glimwick/nreal_light.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/math.hpp"
#include "common/print.hpp"
#include "corvell/json/value.hpp"
#include "glimwick/checksums.hpp"
#include "glimwick/hid_manager.hpp"
#include "ketterin/glasses_models.hpp"
#include "wire.hpp"

namespace glimwick {

namespace nreal_light {

namespace {

constexpr std::uint8_t start_byte = 0x02;
constexpr std::uint8_t end_byte = 0x03;
constexpr float standard_gravity = 9.81f;

// The four-iterator form of std::equal compares lengths as well, so "UPX" does not match "UP".
bool equals(std::span<const std::uint8_t> bytes, std::string_view text) {
    return std::equal(bytes.begin(), bytes.end(), text.begin(), text.end(),
                      [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); });
}

// A hexadecimal number that fits 16 bits; one leading "+" is allowed.
std::optional<std::uint16_t> hex_u16(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Covers both an empty text and a lone "+".
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * 16 + digit;
        // Checking after each digit keeps value small: it is at most 0xFFFF before the next step,
        // which cannot overflow 32 bits. "1F4" runs through 1, 31 and 500, while "10000" stops at
        // its fifth digit.
        if (value > 0xFFFF) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

McuPacket McuPacket::of(std::uint8_t category, std::uint8_t command, std::string_view data) {
    McuPacket packet;
    packet.category = category;
    packet.command = command;
    // Data longer than the packet's buffer is cut without an error; data_size counts the bytes
    // kept.
    packet.data_size = static_cast<std::uint8_t>(std::min(data.size(), packet.data_bytes.size()));
    std::copy_n(data.begin(), packet.data_size, packet.data_bytes.begin());
    return packet;
}

// Lays out start byte, category, command, data, a literal 0 field, checksum and end byte, with
// colons between the fields. For category '@', command '3' and data "1" this is 0x02, ":@:3:1:0:",
// eight checksum characters, ":" and 0x03: 20 bytes, or 19 plus the data. The rest of the array
// stays zero. put does not check bounds, so the size test at the top is what keeps the writes
// inside the array.
std::optional<std::array<std::uint8_t, packet_size>> mcu_request(const McuPacket& packet) {
    if (packet.data_size > max_request_data) return std::nullopt;
    std::array<std::uint8_t, packet_size> out{};
    std::size_t at = 0;
    const auto put = [&](std::uint8_t b) { out[at++] = b; };
    put(start_byte);
    put(':');
    put(packet.category);
    put(':');
    put(packet.command);
    put(':');
    for (const std::uint8_t b : packet.data()) put(b);
    for (const char c : std::string_view(":0:")) put(static_cast<std::uint8_t>(c));
    // The checksum covers what has been written so far, from the start byte through the colon in
    // front of the checksum field.
    const std::uint32_t crc = crc32(std::span(out).first(at));
    char field[9] = {};
    // The field is padded with spaces on the left, not zeros: 0x1a2b becomes four spaces and
    // "1a2b". Its width is fixed at eight, which the copy loop relies on.
    fmt::format_to_n(field, 8, "{:>8x}", crc);
    for (int i = 0; i < 8; ++i) put(static_cast<std::uint8_t>(field[i]));
    put(':');
    put(end_byte);
    return out;
}

// Reads the fields from left to right by shrinking text past each colon. From 0x02, ":5:K:UP:",
// further fields and 0x03 it takes category '5', command 'K' and data "UP"; what follows the data
// plays no part in the result. A missing start byte, end byte, category or command gives nullopt.
std::optional<McuPacket> parse_mcu_packet(std::span<const std::uint8_t> bytes) {
    // This cut also bounds the data length, as the copy into data_bytes at the end has no check of
    // its own.
    bytes = bytes.first(std::min(bytes.size(), packet_size));
    if (bytes.size() < 2 || bytes[0] != start_byte || bytes[1] == end_byte) return std::nullopt;
    // Byte 1 was tested above, so the search starts at 2 and text holds at least one byte. The
    // first end byte closes the packet, and any padding after it is ignored.
    const auto end = std::find(bytes.begin() + 2, bytes.end(), end_byte);
    if (end == bytes.end()) return std::nullopt;
    std::span<const std::uint8_t> text(bytes.begin() + 1, end);

    // Whatever stands before the first colon is ignored.
    const auto skip_to_field = [&text]() -> bool {
        const auto colon = std::find(text.begin(), text.end(), ':');
        if (colon == text.end()) return false;
        text = std::span<const std::uint8_t>(colon + 1, text.end());
        return true;
    };
    // A field that must be non-empty and end with a colon; only its first character counts.
    const auto character_field = [&text]() -> std::optional<std::uint8_t> {
        const auto colon = std::find(text.begin(), text.end(), ':');
        if (colon == text.end() || colon == text.begin()) return std::nullopt;
        const std::uint8_t first = text.front();
        text = std::span<const std::uint8_t>(colon + 1, text.end());
        return first;
    };
    if (!skip_to_field()) return std::nullopt;
    const auto category = character_field();
    if (!category) return std::nullopt;
    const auto command = character_field();
    if (!command) return std::nullopt;
    // Unlike the two fields before it, the data may be empty and may run to the end of the text
    // without a closing colon.
    const auto data_end = std::find(text.begin(), text.end(), ':');

    McuPacket packet;
    packet.category = *category;
    packet.command = *command;
    packet.data_size = static_cast<std::uint8_t>(data_end - text.begin());
    std::copy(text.begin(), data_end, packet.data_bytes.begin());
    return packet;
}

// Has three outcomes: an event, an empty optional for a packet that carries none, and an error
// text for an 'L' packet whose number cannot be read. Unknown commands and unknown 'K' or 'P' data
// count as no event rather than as errors.
Expected<std::optional<GlassesEvent>, std::string_view> mcu_event(const McuPacket& packet) {
    using Result = Expected<std::optional<GlassesEvent>, std::string_view>;
    const auto event = [](GlassesEvent e) { return Result(std::optional<GlassesEvent>(e)); };
    if (packet.category != '5') return std::optional<GlassesEvent>{};
    const auto data = packet.data();
    switch (packet.command) {
        case 'K':
            if (equals(data, "UP")) return event(glasses_event::KeyPress{0});
            if (equals(data, "DN")) return event(glasses_event::KeyPress{1});
            break;
        case 'L': {
            if (!is_utf8(data)) return std::string_view("Invalid utf-8 in ambient light msg");
            const auto level = hex_u16(wire::as_text(data));
            if (!level) return std::string_view("Invalid number in ambient light msg");
            return event(glasses_event::AmbientLight{*level});
        }
        case 'P':
            if (equals(data, "near")) return event(glasses_event::ProximityNear{});
            if (equals(data, "away")) return event(glasses_event::ProximityAway{});
            break;
        case 'S': return event(glasses_event::DeviceNotice{});
        default: break;
    }
    return std::optional<GlassesEvent>{};
}

// hidapi takes the first byte of a write as the report number, here 2. ov580_exchange recognises
// the reply by the same first byte.
std::array<std::uint8_t, 7> ov580_command(std::uint8_t command, std::uint8_t value) {
    return {0x02, command, value, 0, 0, 0, 0};
}

// Returns a view into report, without copying. nullopt is how start learns that no further piece
// is coming. A report of 02 01 05 and more yields the five bytes from offset 3. The size test
// comes first so that report.size() - 3 cannot wrap.
std::optional<std::span<const std::uint8_t>> config_piece(std::span<const std::uint8_t> report) {
    if (report.size() < 3 || report[0] != 0x02 || report[1] != 0x01) return std::nullopt;
    // The count comes from the chip: never take more than the report holds.
    const std::size_t n = std::min<std::size_t>(report[2], report.size() - 3);
    return report.subspan(3, n);
}

// Looks for JSON objects that follow two newlines and end before the next two. A block that cannot
// be parsed fails the whole call, whereas finding no block at all gives default biases marked
// NoImu.
Expected<BiasReading, std::string_view> parse_config(std::span<const std::uint8_t> config) {
    std::optional<corvell::json::Value> parsed;
    bool checked_text = false;
    // Adding to p instead of subtracting from the size avoids wrap-around on a short config: with
    // fewer than 45 bytes the loop does not run.
    for (std::size_t p = 40; p + 4 < config.size(); ++p) {
        if (config[p] != 0x0A || config[p + 1] != 0x0A || config[p + 2] != '{') continue;
        // The text starts at the brace, after the opening newlines, so the search for the end
        // token cannot find the opening one.
        const auto text = config.subspan(p + 2);
        // Every later token starts on an ASCII byte inside this text, so one check of the
        // first text answers for them all.
        if (!checked_text) {
            if (!is_utf8(text)) return std::string_view("Invalid glasses config (not utf-8)");
            checked_text = true;
        }
        const std::string_view json = wire::as_text(text);
        const auto end = json.find("\n\n");
        if (end == std::string_view::npos) return std::string_view("Invalid glasses config format (no end token)");
        auto value = corvell::json::parse_value(json.substr(0, end));
        if (!value) return std::string_view("Invalid glasses config format (JSON parse error)");
        // A later block replaces an earlier one, so the last object found supplies the biases.
        parsed = std::move(*value);
    }
    if (!parsed) return BiasReading{{}, BiasLookup::NoImu};
    return read_biases(*parsed);
}

// Turns a raw report into a bias-corrected sample. Gyroscope and accelerometer have their own
// multiplier and divisor inside the report, read anew for each sample.
Expected<glasses_event::ImuSample, ReportSkip> parse_sensor_report(std::span<const std::uint8_t> report,
                                                                   const ImuBiases& biases) {
    std::array<std::uint8_t, 100> r{};  // everything the report layout reaches
    // Short reports are padded with zeros so that the fixed offsets below stay in range. One that
    // ends before its divisors then reads them as 0 and is skipped as ZeroDivisor.
    std::copy_n(report.begin(), std::min(report.size(), r.size()), r.begin());
    if (r[0] != 0x01) return ReportSkip::NotSensorReport;
    const std::uint32_t gm = wire::u32_le(&r[52]);
    const std::uint32_t gd = wire::u32_le(&r[56]);
    const std::uint32_t am = wire::u32_le(&r[80]);
    const std::uint32_t ad = wire::u32_le(&r[84]);
    if (gd == 0 || ad == 0) return ReportSkip::ZeroDivisor;

    // Computes raw * m / d * unit. Converting to float first keeps the product from overflowing an
    // integer; raw 100 with m = 1 and d = 50 gives 2 units, which for the gyroscope is 2 degrees,
    // about 0.035 radians.
    const auto scaled = [](std::int32_t raw, std::uint32_t m, std::uint32_t d, float unit) {
        return static_cast<float>(raw) * static_cast<float>(m) / static_cast<float>(d) * unit;
    };
    glasses_event::ImuSample sample;
    // The y and z axes are flipped after the bias is removed: -s + b equals -(s - b), so s = 0.5
    // and b = 0.1 give -0.4. The biases therefore belong to the axes as the device reports them.
    sample.gyroscope = glm::vec3(
        scaled(wire::i32_le(&r[60]), gm, gd, common::math::radians_per_degree<float>) - biases.gyro.x,
        -scaled(wire::i32_le(&r[64]), gm, gd, common::math::radians_per_degree<float>) + biases.gyro.y,
        -scaled(wire::i32_le(&r[68]), gm, gd, common::math::radians_per_degree<float>) + biases.gyro.z);
    sample.accelerometer = glm::vec3(scaled(wire::i32_le(&r[88]), am, ad, standard_gravity) - biases.accel.x,
                                     -scaled(wire::i32_le(&r[92]), am, ad, standard_gravity) + biases.accel.y,
                                     -scaled(wire::i32_le(&r[96]), am, ad, standard_gravity) + biases.accel.z);
    // Integer division drops the remainder: 1234567 becomes 1234.
    sample.timestamp = wire::u64_le(&r[44]) / 1000;
    return sample;
}

std::optional<std::uint8_t> display_mode_char(DisplayMode mode) {
    switch (mode.index) {
        case 0: return '1';
        case 1: return '3';
        case 2: return '2';
        case 4: return '4';
        default: return std::nullopt;
    }
}

std::optional<DisplayMode> display_mode_of_char(std::uint8_t c) {
    switch (c) {
        case '1': return DisplayMode{0};
        case '3': return DisplayMode{1};
        case '2': return DisplayMode{2};
        case '4': return DisplayMode{3};
        default: return std::nullopt;
    }
}

}  // namespace nreal_light

namespace {

using namespace nreal_light;
namespace ge = glasses_error;

// Applies to a single read, not to a whole exchange. With 64 reads allowed, an exchange kept busy
// by unrelated packets can last up to about 16 seconds.
constexpr int read_timeout_ms = 250;
constexpr int max_set_aside = 64;
constexpr int max_ov580_reads = 64;
constexpr auto heartbeat_interval = std::chrono::milliseconds(250);
// Packets set aside and not yet handed out; beyond this the oldest go, since only category
// 5 ever becomes an event and a chatty MCU must not grow the queue without end.
constexpr std::size_t max_pending = 256;
constexpr int max_skipped_reports = 64;

GlassesError hid_error(HidLayerError error) { return ge::HidError{std::move(error)}; }

const auto& logger() {
    static const auto log = common::log::get("glimwick::nreal_light");
    return log;
}

// Built once, since the bytes are the same for each heartbeat. The dereference relies on one byte
// of data fitting within max_request_data.
const std::array<std::uint8_t, packet_size> heartbeat = *mcu_request(McuPacket::of('@', 'K', "x"));

}  // namespace

OpenResult NrealLight::open(const DriverContext& context) {
    const HidContext& hid = context.hid();
    if (!hid) return GlassesError{ge::Other{hid_init_failed_text}};
    auto mcu = (*hid)->open(ketterin::nreal_mcu_vendor_id, ketterin::nreal_mcu_product_id);
    if (!mcu) return hid_error(std::move(mcu).error());
    auto ov580 = (*hid)->open(ketterin::nreal_ov580_vendor_id, ketterin::nreal_ov580_product_id);
    if (!ov580) return hid_error(std::move(ov580).error());
    // The driver takes over both connections before start runs, so a failed start releases them
    // together with the driver.
    auto driver = std::make_unique<NrealLight>(std::move(mcu).value(), std::move(ov580).value(), context.clock);
    if (auto started = driver->start(); !started) return std::move(started).error();
    return std::unique_ptr<GlassesDriver>(std::move(driver));
}

// last_heartbeat_ calls clock_, and members are initialised in the order of their declaration, so
// clock_ has to be declared before it.
NrealLight::NrealLight(std::unique_ptr<HidConnection> mcu, std::unique_ptr<HidConnection> ov580, Clock clock)
    : mcu_(std::move(mcu)), ov580_(std::move(ov580)), clock_(std::move(clock)), last_heartbeat_(clock_()) {}

std::string_view NrealLight::name() const { return ketterin::nreal_light_name; }

// The order matters: command 0x19 goes out with 0 before the configuration is fetched and with 1
// after it, and the MCU greetings come last. A device error or an unreadable configuration ends
// the start, while a configuration without IMU data only prints a warning and goes on with default
// biases.
Expected<void, GlassesError> NrealLight::start() {
    if (auto off = ov580_exchange(0x19, 0); !off) return std::move(off).error();
    if (auto asked = ov580_exchange(0x14, 0); !asked) return std::move(asked).error();

    std::vector<std::uint8_t> config;
    while (true) {
        auto reply = ov580_exchange(0x15, 0);
        if (!reply) return std::move(reply).error();
        // piece points into report_, which the next exchange overwrites, so its bytes are copied
        // into config before the loop asks again.
        const auto piece = config_piece(*reply);
        if (!piece) break;
        // Tested before the insert, so config does not grow past the limit. What was collected up
        // to here is still parsed.
        if (config.size() + piece->size() > max_config_size) {
            logger()->warn("Glasses config longer than {} bytes; the rest is not read", max_config_size);
            break;
        }
        config.insert(config.end(), piece->begin(), piece->end());
    }
    auto reading = parse_config(config);
    if (!reading) return GlassesError{ge::Other{reading.error()}};
    if (reading->lookup != BiasLookup::Found) common::print_line("{}", bias_warning(reading->lookup));
    biases_ = reading->biases;

    if (auto on = ov580_exchange(0x19, 1); !on) return std::move(on).error();
    // Restarts the interval, as fetching the configuration may have taken longer than one
    // heartbeat period.
    last_heartbeat_ = clock_();
    for (const auto& greeting :
         {McuPacket::of('@', '3', "1"), McuPacket::of('1', 'L', "1"), McuPacket::of('1', 'N', "1")}) {
        if (auto answered = mcu_exchange(greeting); !answered) return std::move(answered).error();
    }
    return {};
}

// An empty optional means that nothing arrived in time; bytes that do not form a packet are an
// error.
Expected<std::optional<McuPacket>, GlassesError> NrealLight::read_mcu_packet(int timeout_ms) {
    // The whole buffer is parsed, not just the bytes received, so remains of an earlier, longer
    // packet must be cleared or they could supply a false end byte.
    packet_.fill(0);
    auto read = mcu_->read_timeout(packet_, timeout_ms);
    if (!read) return hid_error(std::move(read).error());
    if (*read == 0) return std::optional<McuPacket>{};
    auto packet = parse_mcu_packet(packet_);
    if (!packet) return GlassesError{ge::Other{"Malformed packet received"}};
    return std::optional<McuPacket>(*packet);
}

void NrealLight::set_aside(const McuPacket& packet) {
    if (pending_.size() >= max_pending) {
        pending_.pop_front();
        logger()->debug("Dropped the oldest set-aside MCU packet");
    }
    // Added at the back and taken from the front by read_event, so packets keep their order of
    // arrival.
    pending_.push_back(packet);
}

// Sends a request and reads until its answer turns up. Other packets are kept through set_aside,
// so a key press during an exchange is not lost to the caller of read_event.
NrealLight::Exchange NrealLight::mcu_exchange(const McuPacket& request) {
    const auto bytes = mcu_request(request);
    if (!bytes) return GlassesError{ge::Other{"Packet serialization failed"}};
    if (auto written = mcu_->write(*bytes); !written) return hid_error(std::move(written).error());
    // An answer carries the next category and the same command: a request '3', '3' is answered by
    // '4', '3'.
    const auto answer_category = static_cast<std::uint8_t>(request.category + 1);
    for (int set_aside_count = 0; set_aside_count < max_set_aside; ++set_aside_count) {
        auto packet = read_mcu_packet(read_timeout_ms);
        if (!packet) return std::move(packet).error();
        if (!*packet) return GlassesError{ge::PacketTimeout{}};
        if ((*packet)->category == answer_category && (*packet)->command == request.command) return **packet;
        set_aside(**packet);
    }
    return GlassesError{ge::Other{"Received too many unrelated packets"}};
}

// The returned span covers the whole of report_ and holds until the next exchange or read_event
// writes there. Reports that do not start with 0x02 are dropped while waiting, not kept as MCU
// packets are.
Expected<std::span<const std::uint8_t>, GlassesError> NrealLight::ov580_exchange(std::uint8_t command,
                                                                                 std::uint8_t value) {
    const auto bytes = ov580_command(command, value);
    if (auto written = ov580_->write(bytes); !written) return hid_error(std::move(written).error());
    for (int reads = 0; reads < max_ov580_reads; ++reads) {
        // The caller sees the full buffer without the received length, so bytes past a short reply
        // have to be zero rather than left over.
        report_.fill(0);
        auto read = ov580_->read_timeout(report_, read_timeout_ms);
        if (!read) return hid_error(std::move(read).error());
        if (*read == 0) return GlassesError{ge::PacketTimeout{}};
        if (report_[0] == 0x02) return std::span<const std::uint8_t>(report_);
    }
    return GlassesError{ge::Other{"Couldn't get acknowledgement to command"}};
}

// Sends a heartbeat if one is due, then looks at one MCU packet, then at the motion reports. An
// empty result means that 64 reports in a row held no usable sample; a silent OV580 is a
// PacketTimeout error instead.
ReadResult NrealLight::read_event() {
    const auto now = clock_();
    if (now - last_heartbeat_ > heartbeat_interval) {
        if (auto written = mcu_->write(heartbeat); !written) return hid_error(std::move(written).error());
        // Updated after a successful write, so a failed heartbeat is still due at the next call.
        last_heartbeat_ = now;
    }

    std::optional<McuPacket> packet;
    if (!pending_.empty()) {
        packet = pending_.front();
        pending_.pop_front();
    } else {
        // A timeout of 0 just checks for a waiting packet, so a quiet MCU does not hold up the
        // motion reports.
        auto polled = read_mcu_packet(0);
        if (!polled) return std::move(polled).error();
        packet = *polled;
    }
    if (packet) {
        auto event = mcu_event(*packet);
        if (!event) return GlassesError{ge::Other{event.error()}};
        // A packet without an event falls through to the motion reports instead of ending the call
        // empty-handed.
        if (*event) return *event;
    }

    for (int skipped = 0; skipped < max_skipped_reports; ++skipped) {
        report_.fill(0);
        auto read = ov580_->read_timeout(report_, read_timeout_ms);
        if (!read) return hid_error(std::move(read).error());
        if (*read == 0) return GlassesError{ge::PacketTimeout{}};
        // Passes on the received bytes alone; parse_sensor_report pads a short report itself.
        auto sample = parse_sensor_report(std::span(report_).first(*read), biases_);
        if (sample) return std::optional<GlassesEvent>(*sample);
        // Other kinds of report are passed over without a log entry.
        if (sample.error() == ReportSkip::ZeroDivisor) logger()->debug("Skipped a sensor report with a zero divisor");
    }
    return std::optional<GlassesEvent>{};
}

Expected<DisplayMode, GlassesError> NrealLight::get_display_mode() {
    auto answer = mcu_exchange(McuPacket::of('3', '3', "x"));
    if (!answer) return std::move(answer).error();
    const auto data = answer->data();
    std::optional<DisplayMode> mode;
    // The first data byte alone decides; empty data leaves mode unset and ends in the same error
    // as an unknown character.
    if (!data.empty()) mode = display_mode_of_char(data[0]);
    if (!mode) return GlassesError{ge::Other{"Unknown display mode"}};
    return *mode;
}

// An unsupported mode is refused before anything is sent. The device confirms by repeating the
// character, so an empty or different answer counts as failure even though the exchange itself
// worked.
Expected<void, GlassesError> NrealLight::set_display_mode(DisplayMode mode) {
    const auto c = display_mode_char(mode);
    if (!c) return GlassesError{ge::Other{"Display mode not supported"}};
    const char data[1] = {static_cast<char>(*c)};
    // data has no terminating zero, so the length is given explicitly.
    auto answer = mcu_exchange(McuPacket::of('1', '3', std::string_view(data, 1)));
    if (!answer) return std::move(answer).error();
    const auto reply = answer->data();
    if (reply.empty() || reply[0] != *c) return GlassesError{ge::Other{"Display mode setting unsuccessful"}};
    return {};
}

Expected<std::string, GlassesError> NrealLight::serial() {
    auto answer = mcu_exchange(McuPacket::of('3', 'C', "x"));
    if (!answer) return std::move(answer).error();
    if (!is_utf8(answer->data())) return GlassesError{ge::Other{"Serial number was not utf-8"}};
    // Copied into a string because answer, which holds the bytes, ends with this call.
    return std::string(wire::as_text(answer->data()));
}

}  // namespace glimwick
