#pragma once
// The XREAL One family (One Pro, One, One S): motion sensors over TCP on the small network
// the glasses open over USB. The model comes from the HID list; the stream is cut into
// 84-byte sensor frames, implausible frames are skipped, and each accepted frame becomes
// one `ImuSample`.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "glimwick/driver_context.hpp"
#include "glimwick/glasses_driver.hpp"
#include "glimwick/owned_fd.hpp"
#include "ketterin/glasses_models.hpp"

namespace glimwick {

namespace xreal_one {

inline constexpr std::size_t frame_size = 84;
inline constexpr std::array<std::uint8_t, 6> header{0x28, 0x36, 0x00, 0x00, 0x00, 0x80};
inline constexpr std::array<std::uint8_t, 6> sensor_marker{0x00, 0x40, 0x1F, 0x00, 0x00, 0x40};
inline constexpr std::size_t read_chunk = 4096;

// Gyroscope (rad/s) then accelerometer (m/s²) as the frame carries them, device axes.
using SensorValues = std::array<float, 6>;

// Why a frame's values are not believed, or nothing when they are. Checked in this order:
// NaN, infinite, extreme gyroscope, extreme accelerometer, all zero, accelerometer magnitude
// away from gravity.
std::optional<std::string_view> frame_rejection(const SensorValues& values);

// The received bytes not yet consumed, in a fixed buffer: a read of up to `read_chunk` bytes
// always fits because between reads the buffer holds less than one frame.
class FrameBuffer {
public:
    // The next accepted frame as a sample, or nothing until more bytes arrive. Bytes that
    // cannot belong to a frame are dropped on the way; without a header in sight only the
    // tail that could still begin one is kept.
    std::optional<glasses_event::ImuSample> next_sample();

    // Room for the next socket read (at least `read_chunk` bytes), then `commit` what arrived.
    std::span<std::uint8_t> read_space();
    void commit(std::size_t count);

    std::size_t buffered() const { return end_ - begin_; }

private:
    std::array<std::uint8_t, read_chunk + frame_size - 1> bytes_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace xreal_one

class XrealOne final : public GlassesDriver {
public:
    // Finds the model through the context's HID list and connects to the glasses.
    static OpenResult open(const DriverContext& context);

    XrealOne(OwnedFd stream, ketterin::XrealOneModel model, Clock clock, XrealOneOptions options);

    ReadResult read_event() override;
    std::string_view name() const override { return ketterin::model_name(model_); }
    std::optional<float> pitch_adjustment() const override { return ketterin::pitch_adjustment(model_); }

    ketterin::XrealOneModel model() const { return model_; }

private:
    GlassesError read_failed(IoFailure failure) const;

    OwnedFd stream_;
    ketterin::XrealOneModel model_;
    Clock clock_;
    XrealOneOptions options_;
    std::chrono::steady_clock::time_point last_data_;
    xreal_one::FrameBuffer frames_;
};

}  // namespace glimwick
