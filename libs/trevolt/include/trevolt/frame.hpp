#pragma once
// The frames a capturer hands to its caller.

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/byte_buffer.hpp"
#include "trevolt/audio.hpp"

namespace trevolt {

using SystemTime = std::chrono::system_clock::time_point;

// Rows of `width` pixels one after the other, without padding. A grabbed frame's bytes are
// the shared-memory segment the X server wrote them into.
struct PackedFrame {
    SystemTime display_time{};
    std::int32_t width = 0;
    std::int32_t height = 0;
    common::ByteBuffer data;
};

struct RGBFrame : PackedFrame {};
struct RGBxFrame : PackedFrame {};
struct XBGRFrame : PackedFrame {};
struct BGRxFrame : PackedFrame {};
struct BGRFrame : PackedFrame {};
// The only kind this package produces. Its bytes are blue, green, red, alpha when the
// options' `pixel_format` is 3, and red, green, blue, alpha otherwise; alpha is always 255.
struct BGRAFrame : PackedFrame {};

struct YUVFrame {
    SystemTime display_time{};
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> luminance_bytes;
    std::int32_t luminance_stride = 0;
    std::vector<std::uint8_t> chrominance_bytes;
    std::int32_t chrominance_stride = 0;
};

// Variant order gives the names: YUVFrame, RGB, RGBx, XBGR, BGRx, BGR0, BGRA.
using ImageFrame = std::variant<YUVFrame, RGBFrame, RGBxFrame, XBGRFrame, BGRxFrame, BGRFrame, BGRAFrame>;
using CaptureFrame = std::variant<ImageFrame, AudioFrame>;

// "BGRA(BGRAFrame { display_time: SystemTime { intervals: … }, width: 2, height: 1,
// data: [1, 2, …] })": the variant, the record and every byte, for diagnostics.
std::string debug_text(const ImageFrame& frame);

// 100-ns intervals since 1 January 1601, the unit frame times are printed in.
std::int64_t intervals_since_1601(SystemTime time);

}  // namespace trevolt
