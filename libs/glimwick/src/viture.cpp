/*
 * Opens Viture glasses through the vendor SDK or, for models that allow it, through a HID driver
 * of its own that delivers head orientation. Viture::open walks the HID product ids, then the USB
 * devices, and takes the first product for which a backend can be made. The custom backend holds
 * two connections: commands and their answers use one, sensor packets arrive on the other. Both
 * carry the same checksummed packet layout, which parse_response takes apart before
 * sensor_orientation turns the data into a quaternion.
 */
#include "glimwick/viture.hpp"

#include <cmath>
#include <thread>

#include "common/log.hpp"
#include "common/math.hpp"
#include "common/print.hpp"
#include "glimwick/hid_manager.hpp"
#include "glimwick/viture_sdk/viture_official.hpp"
#include "wire.hpp"

namespace glimwick {

namespace viture {

// Builds a zero-filled packet with one data byte: marker at 0, checksum at 2, length at 4, command
// at 14, data at 18. The length counts from byte 6, so 13 covers the 12 bytes before the data and
// the data byte itself, the same count parse_response undoes.
std::array<std::uint8_t, packet_size + 1> build_command_packet(std::uint8_t command, std::uint8_t data) {
    std::array<std::uint8_t, packet_size + 1> written{};
    std::uint8_t* packet = written.data() + 1;  // written[0] is the report number
    packet[0] = 0xFF;
    packet[1] = 0xFE;
    wire::put_u16_le(packet + 4, 13);
    wire::put_u16_le(packet + 14, command);
    packet[18] = data;
    // Built on the first call and shared by later ones.
    static const Crc16Table table = crc16_xmodem_table();
    // The checksum comes last because it covers what was filled in above: 15 bytes from offset 4,
    // which are the two length bytes and the 13 they count. Its own field lies outside that range.
    wire::put_u16_le(packet + 2, crc16_xmodem(table, std::span<const std::uint8_t>(packet + 4, 15)));
    return written;
}

// Prints each problem directly. The sensor loop uses the other form, to pass problems to
// rejected_responses_ instead.
std::optional<CommandResponse> parse_response(const Crc16Table& table, std::span<const std::uint8_t> buffer,
                                              std::size_t received) {
    return parse_response(table, buffer, received,
                          [](const std::string& problem) { wire::print_error_line("{}", problem); });
}

// Sizes are checked before the bytes they vouch for are read, and a bad size gives nullopt. A
// wrong checksum is reported, but the response still comes back, with crc_ok set to false.
std::optional<CommandResponse> parse_response(const Crc16Table& table, std::span<const std::uint8_t> buffer,
                                              std::size_t received,
                                              const std::function<void(const std::string&)>& report) {
    // What the device claims to have sent never reaches past what the buffer holds.
    received = std::min(received, buffer.size());
    // Data starts at byte 18, so a packet that gets past this holds the complete header, and the
    // fixed reads at 2, 4 and 14 stay in range.
    if (received < 18) {
        report(fmt::format("parse_response: response too short (length {})", received));
        return std::nullopt;
    }
    const std::uint16_t received_crc = wire::u16_le(&buffer[2]);
    const std::uint16_t length = wire::u16_le(&buffer[4]);
    const std::uint16_t cmd_id = wire::u16_le(&buffer[14]);
    if (length < 12) {
        report(fmt::format("parse_response: payload_len_field {} too small", length));
        return std::nullopt;
    }
    // A length of 24 leaves 12 data bytes, which end at 18 + 12 = 30, the same as 6 + 24. The
    // check above keeps this subtraction from wrapping below zero.
    const std::size_t data_size = length - 12u;
    const auto inconsistent = [&] {
        report(fmt::format("parse_response: data_len {} inconsistent with total_rsp_len {} or packet size", data_size,
                           received));
        return std::nullopt;
    };
    // The checksum below reads length + 2 bytes from offset 4, so it ends at 6 + length and must
    // stay within the buffer. Whether that many bytes were received is tested further down, when
    // data is copied.
    if (6u + length > buffer.size()) return inconsistent();

    const std::uint16_t computed = crc16_xmodem(table, buffer.subspan(4, length + 2u));
    const bool crc_ok = computed == received_crc;
    if (!crc_ok) {
        report(fmt::format("parse_response: CRC mismatch. Expected {:04X}, Got {:04X} for CmdID {:04X}", computed,
                           received_crc, cmd_id));
    }
    CommandResponse response;
    response.cmd_id = cmd_id;
    response.crc_ok = crc_ok;
    if (length != 12) {
        // max_data_size caps the copy into data_bytes, and the data must lie within the bytes
        // received, not just within the buffer: 12 data bytes need at least 30 received. A length
        // of 12 means no data and skips this.
        if (data_size > max_data_size || 18 + data_size > received) return inconsistent();
        std::copy_n(buffer.begin() + 18, data_size, response.data_bytes.begin());
        response.data_size = static_cast<std::uint8_t>(data_size);
    }
    return response;
}

// With 36 bytes or more the orientation is read as a quaternion from offset 20; with 12 to 35 it
// is computed from three angles in degrees at offsets 0, 4 and 8. Both are big-endian floats,
// unlike the little-endian header fields. Fewer than 12 bytes give nullopt.
std::optional<SensorOrientation> sensor_orientation(std::span<const std::uint8_t> data) {
    if (data.size() < 12) return std::nullopt;
    glm::quat s;
    SensorOrientation result;
    if (data.size() >= 36) {
        // Taken as sent, in the order w, x, y, z. The norm check below belongs to the quaternion
        // made from angles.
        s = glm::quat(wire::f32_be(&data[20]), wire::f32_be(&data[24]), wire::f32_be(&data[28]),
                      wire::f32_be(&data[32]));
    } else {
        // A quaternion is built from the sine and cosine of half the angle: 90 degrees gives h0 of
        // about 0.785.
        const float h0 = wire::f32_be(&data[0]) * common::math::radians_per_degree<float> * 0.5f;
        const float h1 = wire::f32_be(&data[4]) * common::math::radians_per_degree<float> * 0.5f;
        const float h2 = wire::f32_be(&data[8]) * common::math::radians_per_degree<float> * 0.5f;
        const float s0 = std::sin(h0), c0 = std::cos(h0);
        const float s1 = std::sin(h1), c1 = std::cos(h1);
        const float s2 = std::sin(h2), c2 = std::cos(h2);
        // Rz(e2) · Rx(e0) · Ry(e1)
        s = glm::quat(c0 * c1 * c2 - s0 * s1 * s2, s0 * c1 * c2 - c0 * s1 * s2, c0 * s1 * c2 + s0 * c1 * s2,
                      s0 * s1 * c2 + c0 * c1 * s2);
        const float squares = s.w * s.w + s.x * s.x + s.y * s.y + s.z * s.z;
        const float norm = std::sqrt(squares);
        // Finite angles give a norm close to 1, while an infinite or NaN angle makes the sum NaN.
        // That needs its own test, because NaN < 0.001f is false and would let the value through.
        if (std::isnan(squares) || norm < 0.001f) {
            result.rejected_norm = norm;
            // This is the identity in the glasses' frame. The frame change below still applies, so
            // the result is w 0, x 0, y -1, z 0.
            s = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        } else {
            s = glm::quat(s.w / norm, s.x / norm, s.y / norm, s.z / norm);
        }
    }
    // The glasses' frame to ours.
    result.orientation = glm::quat(s.z, s.x, -s.w, -s.y);
    return result;
}

}  // namespace viture

namespace {

using namespace viture;
namespace ge = glasses_error;

constexpr int read_timeout_ms = 250;
// Unusable reports read in one call before the bridge gets its turn back.
constexpr int max_reports_per_call = 64;

void print(const std::string& line) { common::print_line(line); }
void print_error(const std::string& line) { wire::print_error_line("{}", line); }

const auto& driver_log() {
    static const auto log = common::log::get("glimwick::viture");
    return log;
}

const auto& custom_log() {
    static const auto log = common::log::get("glimwick::viture::viture_custom");
    return log;
}

}  // namespace

Expected<std::unique_ptr<VitureCustom>, GlassesError> VitureCustom::open(const DriverContext& context) {
    const HidContext& hid = context.hid();
    // Interface 1 takes the commands and interface 0 delivers the sensor packets. Both are needed,
    // so failing to open either one gives NotFound.
    auto command = open_by_vendor_and_interface(hid, ketterin::viture_vendor_id, 1);
    auto sensor = open_by_vendor_and_interface(hid, ketterin::viture_vendor_id, 0);
    if (!command || !sensor) return GlassesError{ge::NotFound{}};

    auto backend = std::make_unique<VitureCustom>(std::move(command).value(), std::move(sensor).value());
    if (auto on = backend->set_imu(true); !on) return std::move(on).error();  // the drop switches it off

    // A failed write is the last thing that can abort opening. The answer to this command is just
    // printed, and the backend is returned even if none arrives or the read fails.
    const auto frequency = build_command_packet(imu_frequency_command, 1);
    if (auto written = backend->command_->write(frequency); !written) {
        return GlassesError{ge::HidError{std::move(written).error()}};
    }
    std::this_thread::sleep_for(context.viture.response_wait);

    std::array<std::uint8_t, packet_size> response{};
    auto read = backend->command_->read_timeout(response, read_timeout_ms);
    if (!read) {
        common::print_line("Failed to read response for IMU frequency command (this may be normal)");
    } else if (*read == 0) {
        common::print_line("No response received for IMU frequency command (this may be normal)");
    } else if (auto parsed = parse_response(backend->crc_table_, response, *read)) {
        common::print_line("IMU frequency command response: CMD=0x{:02X}, CRC={}", parsed->cmd_id,
                           parsed->crc_ok ? "OK" : "FAIL");
    }
    return backend;
}

VitureCustom::VitureCustom(std::unique_ptr<HidConnection> command, std::unique_ptr<HidConnection> sensor)
    : command_(std::move(command)), sensor_(std::move(sensor)), crc_table_(crc16_xmodem_table()) {}

// command_ still exists here, as members are destroyed after this body, so the sensor can be
// switched off before the connections close. The result is dropped because a destructor cannot
// return it.
VitureCustom::~VitureCustom() {
    common::print_line("Dropping Viture");
    (void)set_imu(false);
}

// Reads one answer after the write so that it is not left over for the next command's read, and
// parses it just to have problems printed. A failed write is the sole error; a missing answer
// counts as success.
Expected<void, GlassesError> VitureCustom::set_imu(bool on) {
    custom_log()->debug("Setting IMU to: {}", on ? "ON" : "OFF");
    const auto packet = build_command_packet(imu_switch_command, on ? 1 : 0);
    if (auto written = command_->write(packet); !written) return GlassesError{ge::HidError{std::move(written).error()}};
    std::array<std::uint8_t, packet_size> response{};
    auto read = command_->read_timeout(response, read_timeout_ms);
    if (read && *read > 0) (void)parse_response(crc_table_, response, *read);
    return {};
}

// Reads sensor packets until one yields a pose, which has an orientation and no position. Packets
// that cannot be used and tolerated read failures each take one of the 64 turns; when those run
// out, the result is empty and not an error.
ReadResult VitureCustom::read_event() {
    for (int reports = 0; reports < max_reports_per_call; ++reports) {
        buffer_.fill(0);
        auto read = sensor_->read_timeout(buffer_, read_timeout_ms);
        if (!read) {
            if (failed_reads_.gives_up()) return GlassesError{ge::HidError{std::move(read).error()}};
            continue;
        }
        failed_reads_.succeeded();
        if (*read == 0) {
            empty_reports_.occurred("IMU data length invalid: 0", print);
            return std::optional<GlassesEvent>{};  // quiet: the bridge may take a command
        }
        // The buffer is cut to the bytes read, so a length field pointing past them is turned away
        // before the checksum is computed.
        const auto response = parse_response(
            crc_table_, std::span(buffer_).first(*read), *read,
            [this](const std::string& problem) { rejected_responses_.occurred(problem, print_error); });
        const auto orientation = response ? sensor_orientation(response->data()) : std::nullopt;
        if (!orientation) {
            unparsed_reports_.occurred("Failed to parse IMU packet", print);
            continue;
        }
        // A rejected norm does not hold the pose back: it is reported, and the orientation made
        // from the identity still goes out.
        if (orientation->rejected_norm) {
            rejected_angles_.occurred(
                fmt::format("Invalid quaternion magnitude from Euler angles: {:.6}, using identity",
                            *orientation->rejected_norm),
                print);
        }
        return std::optional<GlassesEvent>(glasses_event::Pose{std::nullopt, orientation->orientation});
    }
    return std::optional<GlassesEvent>{};
}

// The vendor SDK comes first. If it fails, Luma Ultra and Beast end with an error, and other
// models fall back to the custom driver. That driver finds its interfaces by vendor id alone, so
// product_id matters just to the SDK.
Expected<std::unique_ptr<VitureBackend>, GlassesError> create_viture_backend(const DriverContext& context,
                                                                             std::uint16_t product_id,
                                                                             ketterin::VitureModel model) {
    auto official = load_vendor_sdk(context, product_id);
    if (official) {
        driver_log()->info("Using official Viture driver");
        return std::unique_ptr<VitureBackend>(std::move(official).value());
    }
    driver_log()->error("Failed to create official Viture driver: {}", to_string(official.error()));
    if (model == ketterin::VitureModel::LumaUltra || model == ketterin::VitureModel::Beast) {
        return GlassesError{ge::Other{"Viture requires official SDK"}};
    }
    driver_log()->info("Using custom Viture driver");
    auto custom = VitureCustom::open(context);
    if (!custom) return std::move(custom).error();
    return std::unique_ptr<VitureBackend>(std::move(custom).value());
}

Viture::Viture(std::unique_ptr<VitureBackend> backend, ketterin::VitureModel model)
    : backend_(std::move(backend)), model_(model) {}

OpenResult Viture::open(const DriverContext& context) {
    // A failed lookup ends the search here, before USB is tried. A list without a usable product
    // goes on to the USB search below.
    const auto ids = product_ids_of_vendor(context.hid(), ketterin::viture_vendor_id);
    if (!ids) return GlassesError{ge::NotFound{}};

    // Shared by both searches. It logs the reason for a failure because the loops drop the error
    // and move on to the next product.
    const auto try_product = [&context](std::uint16_t product_id, ketterin::VitureModel model) -> OpenResult {
        auto backend = create_viture_backend(context, product_id, model);
        if (!backend) {
            driver_log()->error("Failed to create Viture driver for product id {}: {}", product_id,
                                to_string(backend.error()));
            return std::move(backend).error();
        }
        return std::unique_ptr<GlassesDriver>(std::make_unique<Viture>(std::move(backend).value(), model));
    };

    for (const std::uint16_t product_id : *ids) {
        const auto model = ketterin::viture_model(product_id);
        if (!model) {
            driver_log()->debug("Viture HID product 0x{:04X} is not a valid Viture model", product_id);
            continue;
        }
        if (auto driver = try_product(product_id, *model)) {
            driver_log()->debug("VitureModel present in Hid devices");
            return driver;
        }
    }

    driver_log()->debug("VitureModel not present in Hid devices, trying to find it in USB devices");
    // The lister is optional, so it is tested before the call. A product that failed in the HID
    // search can be tried once more here if USB lists it too.
    if (context.usb_devices) {
        for (const auto& device : context.usb_devices()) {
            if (device.vendor_id != ketterin::viture_vendor_id) continue;
            const auto model = ketterin::viture_model(device.product_id);
            if (!model) {
                driver_log()->error("Viture usb product 0x{:04X} is not a valid Viture model", device.product_id);
                continue;
            }
            if (auto driver = try_product(device.product_id, *model)) return driver;
        }
    }
    // The caller gets NotFound even when a product was found and its backend failed; the cause is
    // then in the log.
    return GlassesError{ge::NotFound{}};
}

}  // namespace glimwick
