/*
 * Reads Rokid glasses over HID and turns their reports into events through a Decoder. read_event
 * takes from the decoder's queue first and reads another report when the queue is empty, because
 * one report can yield several events or none. Some reports carry the three sensors together,
 * others a single one, which the decoder holds until accelerometer and gyroscope share a
 * timestamp. It also remembers key bits and proximity, so that changes, not states, become events.
 */
#include "glimwick/rokid.hpp"

#include <algorithm>
#include <array>

#include "glimwick/hid_manager.hpp"
#include "wire.hpp"

namespace glimwick {

namespace rokid {

namespace {

glm::vec3 vector_at(std::span<const std::uint8_t, report_size> r, std::size_t offset) {
    return {wire::f32_le(&r[offset]), wire::f32_le(&r[offset + 4]), wire::f32_le(&r[offset + 8])};
}

// The glasses' x points the other way and their y and z are our z and y.
glm::vec3 to_ours(const glm::vec3& v) { return {-v.x, v.z, v.y}; }

// Accelerometer and gyroscope are turned into our axes, so (1, 2, 3) becomes (-1, 3, 2); the
// magnetometer stays as the glasses sent it.
glasses_event::ImuSample sample_of(const glm::vec3& accel, const glm::vec3& gyro, std::optional<glm::vec3> magnet,
                                   std::uint64_t timestamp) {
    glasses_event::ImuSample sample;
    sample.accelerometer = to_ours(accel);
    sample.gyroscope = to_ours(gyro);
    sample.magnetometer = magnet;
    sample.timestamp = timestamp;
    return sample;
}

}  // namespace

void Decoder::feed(std::span<const std::uint8_t> bytes) {
    // The zeroed copy makes the fixed offsets below readable whatever the input length. A short
    // report reads as zeros past its end, and an empty one has type 0 and is ignored.
    std::array<std::uint8_t, report_size> r{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), r.size()), r.begin());
    switch (r[0]) {
        // The combined report queues its sample first, then key presses and a proximity change.
        // Its timestamp is divided by 1000 on the way.
        case 0x11:
            (void)events_.push(
                sample_of(vector_at(r, 9), vector_at(r, 21), vector_at(r, 33), wire::u64_le(&r[1]) / 1000));
            keys(r[45]);
            proximity(r[46]);
            break;
        case 0x04: one_sensor(r); break;
        case 0x02:
            keys(r[47]);
            proximity(r[51]);
            break;
        default: break;
    }
}

// Stores one sensor's reading, replacing an older one in its slot, and emits a sample once the
// pair matches. Accelerometer at 100 with gyroscope at 90 gives nothing; a gyroscope reading at
// 100 then completes it.
void Decoder::one_sensor(std::span<const std::uint8_t, report_size> r) {
    const Slot slot{vector_at(r, 21), wire::u64_le(&r[9])};
    switch (r[1]) {
        case 1: accel_ = slot; break;
        case 2: gyro_ = slot; break;
        case 3: magnet_ = slot; break;
        default: break;
    }
    if (!accel_ || !gyro_ || accel_->timestamp != gyro_->timestamp) return;
    std::optional<glm::vec3> magnet;
    // The magnetometer is optional: it joins if it arrived before the pair was complete and bears
    // the same timestamp.
    if (magnet_ && magnet_->timestamp == accel_->timestamp) magnet = magnet_->value;
    // These reports carry their timestamp as the glasses count it; it is passed on as is.
    (void)events_.push(sample_of(accel_->value, gyro_->value, magnet, accel_->timestamp));
    // Emptying the slots keeps a reading from going into two samples.
    accel_.reset();
    gyro_.reset();
    magnet_.reset();
}

// A press is a bit going from 0 to 1: with keys_ at 0b001 and bits at 0b011, KeyPress 1 alone is
// queued. Held keys do not repeat, and a release is remembered without an event.
void Decoder::keys(std::uint8_t bits) {
    for (std::uint8_t bit = 0; bit < 8; ++bit) {
        const auto mask = static_cast<std::uint8_t>(1u << bit);
        if ((bits & mask) != 0 && (keys_ & mask) == 0) (void)events_.push(glasses_event::KeyPress{bit});
    }
    keys_ = bits;
}

// Zero means near and any other byte away, so a change from 1 to 2 queues nothing.
void Decoder::proximity(std::uint8_t byte) {
    const bool state = byte != 0;
    if (state == proximity_) return;
    if (byte == 0) {
        (void)events_.push(glasses_event::ProximityNear{});
    } else {
        (void)events_.push(glasses_event::ProximityAway{});
    }
    proximity_ = state;
}

// A missing product string, or one without "Max", counts as Air.
ketterin::RokidModel model_of_product(const std::optional<std::string>& product) {
    if (product && product->find("Max") != std::string::npos) return ketterin::RokidModel::Max;
    return ketterin::RokidModel::Air;
}

}  // namespace rokid

namespace {

namespace ge = glasses_error;
constexpr int read_timeout_ms = 250;
// Reports read in one call before the bridge gets its turn back.
constexpr int max_reports_per_call = 64;

}  // namespace

OpenResult Rokid::open(const DriverContext& context) {
    const HidContext& hid = context.hid();
    if (!hid) return GlassesError{ge::Other{hid_init_failed_text}};
    const auto record = find_rokid_device(hid);
    if (!record) return GlassesError{ge::NotFound{}};
    auto connection = open_device_record(**hid, *record);
    if (!connection) return GlassesError{ge::HidError{std::move(connection).error()}};
    if (auto mode = (*connection)->set_blocking_mode(false); !mode) {
        return GlassesError{ge::HidError{std::move(mode).error()}};
    }
    return std::unique_ptr<GlassesDriver>(
        std::make_unique<Rokid>(std::move(connection).value(), rokid::model_of_product(record->product)));
}

Rokid::Rokid(std::unique_ptr<HidConnection> connection, ketterin::RokidModel model)
    : connection_(std::move(connection)), model_(model) {}

ReadResult Rokid::read_event() {
    for (int reports = 0; reports < max_reports_per_call; ++reports) {
        if (auto event = decoder_.next()) return event;
        report_.fill(0);
        auto read = connection_->read_timeout(report_, read_timeout_ms);
        // There is no retry here: the first failed read ends the call with its error.
        if (!read) return GlassesError{ge::HidError{std::move(read).error()}};
        if (*read == 0) return std::optional<GlassesEvent>{};  // quiet: the bridge may take a command
        decoder_.feed(std::span(report_).first(*read));
    }
    // The last report fed may have queued events, so the first of them goes out now instead of
    // waiting for the next call.
    return decoder_.next();
}

}  // namespace glimwick
