/*
 * Turns a TCP byte stream from the glasses into motion samples. Opening first looks for the
 * glasses on the HID bus to learn their model, and only then connects to the configured address
 * for the data. Received bytes go into a frame buffer, which searches for headers, checks each
 * frame and yields one sample per call. Each read drains buffered frames before touching the
 * socket, so the order is next_sample, then read_space, recv and commit.
 */
#include "glimwick/xreal_one.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "common/print.hpp"
#include "glimwick/hid_manager.hpp"
#include "net.hpp"

namespace glimwick {

namespace xreal_one {

namespace {

constexpr std::size_t timestamp_offset = 14;
constexpr std::size_t values_offset = 34;  // g0 g1 g2 a0 a1 a2, four bytes each
// Last start at which the marker still fits inside the frame, so the search that uses it must
// include this index.
constexpr std::size_t marker_last_offset = frame_size - sensor_marker.size();

std::uint64_t u64_le(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v |= std::uint64_t{p[i]} << (8 * i);
    return v;
}

float f32_le(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{p[i]} << (8 * i);
    return std::bit_cast<float>(v);
}

template <std::size_t N>
bool matches_at(const std::uint8_t* p, const std::array<std::uint8_t, N>& pattern) {
    return std::memcmp(p, pattern.data(), N) == 0;
}

float length(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

}  // namespace

// Returns the reason to drop a frame, or nothing if it is believable. NaN must be caught first:
// comparisons with NaN are false, so it would slip through all the range checks below.
std::optional<std::string_view> frame_rejection(const SensorValues& v) {
    if (std::any_of(v.begin(), v.end(), [](float x) { return std::isnan(x); })) return "NaN values in sensor data";
    if (std::any_of(v.begin(), v.end(), [](float x) { return std::isinf(x); })) return "Infinite values in sensor data";
    if (std::any_of(v.begin(), v.begin() + 3, [](float x) { return std::abs(x) > 1000.0f; })) {
        return "Extreme gyroscope values detected";
    }
    if (std::any_of(v.begin() + 3, v.end(), [](float x) { return std::abs(x) > 100.0f; })) {
        return "Extreme accelerometer values detected";
    }
    const float gyro = length(v[0], v[1], v[2]);
    const float accel = length(v[3], v[4], v[5]);
    // Zeros would fail the next check too; testing them first only gives a more telling reason.
    if (gyro < 1e-6f && accel < 1e-6f) return "Suspicious zero sensor data";
    // A resting or moving head feels roughly one g; far from it the frame is garbage.
    if (accel < 5.0f || accel > 15.0f) return "Unreasonable accelerometer magnitude";
    return std::nullopt;
}

// Consumes bytes until one believable frame is decoded. An empty result means more bytes are
// needed, and by then fewer than frame_size bytes remain buffered.
std::optional<glasses_event::ImuSample> FrameBuffer::next_sample() {
    while (true) {
        const std::uint8_t* data = bytes_.data() + begin_;
        const std::size_t count = end_ - begin_;
        if (count < header.size()) return std::nullopt;

        std::size_t at = 0;
        while (at + header.size() <= count && !matches_at(data + at, header)) ++at;
        if (at + header.size() > count) {
            // No header: keep only a tail that is itself the start of a header, so a stream
            // of garbage cannot fill the buffer while a header split across reads is still
            // found.
            std::size_t keep = header.size() - 1;
            while (keep > 0 && std::memcmp(data + count - keep, header.data(), keep) != 0) --keep;
            // Everything but the kept tail is dropped. If the last two bytes match the first two
            // of the header, keep is 2 and the next read can complete it.
            begin_ = end_ - keep;
            return std::nullopt;
        }
        begin_ += at;
        // The header now sits at begin_, so the next call finds it at once and only waits for the
        // rest of the frame.
        if (end_ - begin_ < frame_size) return std::nullopt;

        const std::uint8_t* frame = bytes_.data() + begin_;
        bool marked = false;
        for (std::size_t i = 0; i <= marker_last_offset && !marked; ++i) marked = matches_at(frame + i, sensor_marker);
        SensorValues values{};
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = f32_le(frame + values_offset + 4 * i);
        if (!marked || frame_rejection(values)) {
            // Not a sensor frame, or one not to believe: step over its header and look again.
            begin_ += header.size();
            continue;
        }

        glasses_event::ImuSample sample;
        sample.timestamp = u64_le(frame + timestamp_offset) / 1000;  // nanoseconds to microseconds
        // Device axes to ours: X stays, Y and Z swap, every axis flips.
        sample.gyroscope = glm::vec3(-values[0], -values[2], -values[1]);
        sample.accelerometer = glm::vec3(-values[3], -values[5], -values[4]);
        begin_ += frame_size;
        return sample;
    }
}

// Moves the unread bytes to the front so the free room is in one piece; memmove is needed because
// the ranges can overlap. Fill the span and call commit before calling this again, or the new
// bytes are lost.
std::span<std::uint8_t> FrameBuffer::read_space() {
    if (begin_ > 0) {
        std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    return std::span<std::uint8_t>(bytes_.data() + end_, std::min(read_chunk, bytes_.size() - end_));
}

void FrameBuffer::commit(std::size_t count) { end_ = std::min(bytes_.size(), end_ + count); }

}  // namespace xreal_one

// The HID record only proves presence and picks the model; no HID device is opened here. An
// unknown product id counts as not found, while a failed connection is an I/O error.
OpenResult XrealOne::open(const DriverContext& context) {
    const auto presence = vendor_present(context.hid(), ketterin::xreal_vendor_id);
    if (!presence.found) return GlassesError{glasses_error::NotFound{}};
    auto model = ketterin::xreal_one_model(presence.product_id);
    if (!model) return GlassesError{glasses_error::NotFound{}};

    const auto& options = context.xreal_one;
    auto stream = net::connect_tcp(options.glasses_link_address, options.connect_timeout);
    if (!stream) return GlassesError{glasses_error::IoError{std::move(stream).error()}};
    return std::make_unique<XrealOne>(std::move(stream).value(), *model, context.clock, options);
}

// last_data_ calls clock_, so clock_ must stay declared before it in the class, since members are
// initialised in declaration order. Starting at the current time gives a new connection the full
// silence limit.
XrealOne::XrealOne(OwnedFd stream, ketterin::XrealOneModel model, Clock clock, XrealOneOptions options)
    : stream_(std::move(stream)),
      model_(model),
      clock_(std::move(clock)),
      options_(std::move(options)),
      last_data_(clock_()) {}

GlassesError XrealOne::read_failed(IoFailure failure) const {
    common::print_line("Error reading glasses event: " + to_string(failure));
    return glasses_error::IoError{std::move(failure)};
}

// Returns a sample, an empty result when none is ready yet, or an error when the link fails or
// stays silent too long.
ReadResult XrealOne::read_event() {
    // The first wait takes the whole read slice; once bytes came, only what is already
    // there is drained before handing control back.
    auto wait = options_.read_slice;
    while (true) {
        if (auto sample = frames_.next_sample()) return std::optional<GlassesEvent>(*sample);

        auto readable = net::wait_readable(stream_.get(), wait);
        if (!readable) return read_failed(std::move(readable).error());
        if (!*readable) {
            // A zero wait means bytes arrived during this call without completing a frame, so the
            // link is not silent.
            if (wait.count() == 0) return std::optional<GlassesEvent>{};
            if (clock_() - last_data_ >= options_.silence_limit) {
                return read_failed(IoFailure::from_errno(ETIMEDOUT));
            }
            return std::optional<GlassesEvent>{};
        }

        auto space = frames_.read_space();
        const auto received = ::recv(stream_.get(), space.data(), space.size(), 0);
        if (received < 0) {
            // A signal interrupted the call before data came; nothing was committed, so the loop
            // simply tries again.
            if (errno == EINTR) continue;
            return read_failed(IoFailure::from_errno(errno));
        }
        if (received == 0) {
            common::print_line("Connection closed");
            return GlassesError{
                glasses_error::IoError{IoFailure::custom(IoErrorKind::UnexpectedEof, "Connection closed")}};
        }
        frames_.commit(static_cast<std::size_t>(received));
        // Any received bytes restart the silence limit, even if they hold no valid frame.
        last_data_ = clock_();
        wait = std::chrono::milliseconds{0};
    }
}

}  // namespace glimwick
