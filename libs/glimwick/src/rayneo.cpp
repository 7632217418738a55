/*
 * Drives the RayNeo glasses over one HID connection: opening sends two start commands, read_event
 * turns reports of a fixed size into events, and the destructor sends the closing command.
 * classify sorts each report by its leading bytes. A sensor report is returned as a sample at
 * once, key and proximity events wait in a queue, and the latest device information report is kept
 * whole. Display mode and serial are read out of that stored report, so both answer with defaults
 * until read_event has met one.
 */
#include "glimwick/rayneo.hpp"

#include <algorithm>
#include <chrono>

#include "common/log.hpp"
#include "common/math.hpp"
#include "common/print.hpp"
#include "glimwick/checksums.hpp"
#include "glimwick/hid_manager.hpp"
#include "ketterin/glasses_models.hpp"
#include "wire.hpp"

namespace glimwick {

namespace rayneo {

namespace {

// Byte 8 values that make a 0xC8 report a key report rather than device information.
bool is_key_marker(std::uint8_t b) {
    switch (b) {
        case 1:
        case 2:
        case 9:
        case 'A':
        case 'B':
        case 'I':
        case 'Q':
        case 'R':
        case 'Y': return true;
        default: return false;
    }
}

// classify passes byte 4 of a key report. 'I' and 'Y' both stand for key 0; a code outside the
// list gives no event, and read_event then passes over the report.
std::optional<GlassesEvent> key_event(std::uint8_t b) {
    switch (b) {
        case 'I':
        case 'Y': return glasses_event::KeyPress{0};
        case 'Q': return glasses_event::KeyPress{1};
        case 'R': return glasses_event::KeyPress{2};
        case 9: return glasses_event::KeyPress{3};
        case 'A': return glasses_event::ProximityAway{};
        case 'B': return glasses_event::ProximityNear{};
        default: return std::nullopt;
    }
}

// The top bits of the lead byte tell the length: 0xE2 & 0xF0 is 0xE0, so 3. A continuation byte
// such as 0x80 fits no pattern and gives 0, which lossy_utf8 treats as invalid.
std::uint8_t utf8_width(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

// Invalid sequences become U+FFFD, as a lossy decoder would have it.
std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::uint8_t width = utf8_width(bytes[i]);
        // The width is compared with the bytes left before subspan is taken, as a subspan reaching
        // past the end is undefined.
        if (width != 0 && i + width <= bytes.size() && is_utf8(bytes.subspan(i, width))) {
            out.append(wire::as_text(bytes.subspan(i, width)));
            i += width;
        } else {
            out += "\xEF\xBF\xBD";
            // Skipping a single byte keeps a good character that follows a bad one: C3 41 gives
            // U+FFFD and then 'A'.
            ++i;
        }
    }
    return out;
}

}  // namespace

std::array<std::uint8_t, 4> command(std::uint8_t value) { return {0x00, 0x66, value, 0x00}; }

// The length is checked first, which lets the fixed offsets below be read without further tests. A
// report of another length or without the leading 0x99 comes back as a default Report.
Report classify(std::span<const std::uint8_t> report) {
    if (report.size() != report_size || report[0] != 0x99) return {};
    switch (report[1]) {
        case 0x65: return {Report::Kind::Sensor, std::nullopt};
        case 0x41: return {Report::Kind::Event, glasses_event::ProximityAway{}};
        case 0x42: return {Report::Kind::Event, glasses_event::ProximityNear{}};
        case 0xC8:
            if (!is_key_marker(report[8])) return {Report::Kind::DeviceInfo, std::nullopt};
            // Byte 8 decides that this is a key report and byte 4 says which key: 'Q' there gives
            // KeyPress 1. An unknown code leaves the event empty while the kind stays Event.
            return {Report::Kind::Event, key_event(report[4])};
        default: return {};
    }
}

// Accelerometer and gyroscope swap their second and third values and negate the first: 1, 2, 3 at
// offsets 4, 8 and 12 become (-1, 3, 2). The gyroscope is also converted from degrees to radians.
// The magnetometer keeps its order and sign.
glasses_event::ImuSample sensor_sample(std::span<const std::uint8_t, report_size> r, std::uint64_t timestamp) {
    const auto f = [&r](std::size_t offset) { return wire::f32_le(&r[offset]); };
    glasses_event::ImuSample sample;
    sample.accelerometer = glm::vec3(-f(4), f(12), f(8));
    sample.gyroscope = glm::vec3(-f(16) * common::math::radians_per_degree<float>,
                                 f(24) * common::math::radians_per_degree<float>,
                                 f(20) * common::math::radians_per_degree<float>);
    sample.magnetometer = glm::vec3(f(32), f(36), f(52));
    sample.timestamp = timestamp;
    return sample;
}

// The serial is the twelve bytes from offset 9, trimmed at both ends. If nothing is left, "-"
// stands in, the same answer serial() gives before device information has arrived.
std::string serial_of(std::span<const std::uint8_t, report_size> device_info) {
    std::string text = lossy_utf8(device_info.subspan(9, 12));
    // NUL padding is trimmed as well: a serial number with NULs in it reaches every text
    // the serial is shown in.
    const auto space = [](char c) { return c == ' ' || c == '\0' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(text.back())) text.pop_back();
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    text.erase(text.begin(), first);
    return text.empty() ? std::string("-") : text;
}

}  // namespace rayneo

namespace {

using namespace rayneo;
namespace ge = glasses_error;

constexpr int read_timeout_ms = 250;
// Reports read in one call before the bridge gets its turn back.
constexpr int max_reports_per_call = 64;

// Microseconds since 1970 by the host's clock, used to stamp sensor samples. A clock set earlier
// than that gives a negative count, which would wrap to a huge number in the cast, so 0 is
// returned.
std::uint64_t wall_clock_micros() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count();
    return micros < 0 ? 0 : static_cast<std::uint64_t>(micros);
}

}  // namespace

OpenResult RayNeo::open(const DriverContext& context) {
    const HidContext& hid = context.hid();
    if (!hid) return GlassesError{ge::Other{hid_init_failed_text}};
    const auto record = find_rayneo_device(hid);
    if (!record) return GlassesError{ge::NotFound{}};
    auto connection = open_device_record(**hid, *record);
    if (!connection) return GlassesError{ge::HidError{std::move(connection).error()}};
    if (auto blocking = (*connection)->set_blocking_mode(true); !blocking) {
        return GlassesError{ge::HidError{std::move(blocking).error()}};
    }
    // From here on the driver owns the connection. If a start command fails, the early return
    // destroys the driver, and its destructor still sends the closing command.
    auto driver = std::make_unique<RayNeo>(std::move(connection).value());
    if (auto first = driver->send_command(open_first); !first) return std::move(first).error();
    if (auto second = driver->send_command(open_second); !second) return std::move(second).error();
    return std::unique_ptr<GlassesDriver>(std::move(driver));
}

RayNeo::RayNeo(std::unique_ptr<HidConnection> connection) : connection_(std::move(connection)) {}

// connection_ is still alive here, since members are destroyed after this body. A destructor
// cannot return the error, so it is printed.
RayNeo::~RayNeo() {
    if (auto closed = send_command(close_command); !closed) {
        common::print_line("Error during cleanup: {}", to_string(closed.error()));
    }
}

std::string_view RayNeo::name() const { return ketterin::rayneo_name; }

std::optional<float> RayNeo::pitch_adjustment() const { return ketterin::rayneo_pitch_adjustment; }

// Success means the command was written. The read afterwards takes one report off the connection
// and discards it, and a timeout or failure there does not count as an error.
Expected<void, GlassesError> RayNeo::send_command(std::uint8_t value) {
    if (auto written = connection_->write(command(value)); !written)
        return GlassesError{ge::HidError{std::move(written).error()}};
    std::array<std::uint8_t, report_size> answer{};
    (void)connection_->read_timeout(answer, read_timeout_ms);
    return {};
}

// Queued events go out before the device is read again. Within the loop a sensor report returns at
// once, while device information and events are stored and the loop goes on, so an event queued
// here is handed out by a later call.
ReadResult RayNeo::read_event() {
    if (auto queued = events_.pop()) return queued;
    for (int reports = 0; reports < max_reports_per_call; ++reports) {
        report_.fill(0);
        auto read = connection_->read_timeout(report_, read_timeout_ms);
        if (!read) {
            // A failed read ends the call once failed_reads_ gives up; until then it uses up one
            // of the 64 turns and is tried again.
            if (failed_reads_.gives_up()) return GlassesError{ge::HidError{std::move(read).error()}};
            continue;
        }
        failed_reads_.succeeded();
        if (*read == 0) return std::optional<GlassesEvent>{};  // quiet: the bridge may take a command
        // classify gets just the bytes read, so a report of the wrong length is turned away. Past
        // that check the whole of report_ is valid, and the cases below can use it at its full
        // size.
        const auto report = classify(std::span(report_).first(*read));
        switch (report.kind) {
            case Report::Kind::Ignored: continue;
            case Report::Kind::DeviceInfo: device_info_ = report_; continue;
            case Report::Kind::Event:
                if (report.event && !events_.push(*report.event)) {
                    common::log::get("glimwick::rayneo")->debug("Dropped a key or proximity event: queue full");
                }
                continue;
            case Report::Kind::Sensor: return std::optional<GlassesEvent>(sensor_sample(report_, wall_clock_micros()));
        }
    }
    return std::optional<GlassesEvent>{};
}

Expected<DisplayMode, GlassesError> RayNeo::get_display_mode() {
    if (auto sent = send_command(open_first); !sent) return std::move(sent).error();
    // Byte 43 of the stored device information tells the mode: non-zero is mode 1. Mode 0 is also
    // the answer while no such report has been stored.
    if (device_info_ && (*device_info_)[43] != 0) return DisplayMode{1};
    return DisplayMode{0};
}

// An index other than 0 or 1 sends nothing and still counts as success.
Expected<void, GlassesError> RayNeo::set_display_mode(DisplayMode mode) {
    if (mode.index == 0) return send_command(mode_0_command);
    if (mode.index == 1) return send_command(mode_1_command);
    return {};
}

Expected<std::string, GlassesError> RayNeo::serial() {
    if (!device_info_) return std::string("-");
    return serial_of(*device_info_);
}

}  // namespace glimwick
