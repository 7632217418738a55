#pragma once
// A capture request and the sizes derived from it.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "trevolt/targets.hpp"

namespace trevolt {

// A rectangle in the target's pixels.
struct CaptureArea {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const CaptureArea&, const CaptureArea&) = default;
};

// The size class of frames; numbered like the program's capture resolution so that its
// value passes through unchanged.
enum class OutputResolution : std::uint8_t { Res480, Res720, Res1080, Res1440, Res2160, Res4320, Native };

// The frame width of a class; none for `Native`.
std::optional<std::uint32_t> width_limit(OutputResolution resolution);

// `pixel_format` asking for blue, green, red, alpha bytes; every other value gives red,
// green, blue, alpha bytes under the same BGRA frame kind.
inline constexpr std::uint8_t kPixelFormatBgra = 3;

struct CaptureOptions {
    std::optional<CaptureArea> crop;
    std::optional<CaptureTarget> target;  // none: the primary display
    std::optional<std::vector<CaptureTarget>> extra_targets;
    std::optional<std::uint32_t> source_id;
    std::uint32_t fps = 60;  // grabs per second; 0 counts as 60
    bool show_cursor = true;
    bool show_border = false;  // X has no capture border; kept for callers that set it
    bool capture_audio = false;
    std::uint8_t pixel_format = 1;
    OutputResolution resolution = OutputResolution::Res1080;
};

// One crop value made whole and even: floor(v) + fmod(floor(v), 2), so an odd whole value
// moves one further from zero (3.7 -> 4, 5.0 -> 6, 4.2 -> 4, -3.0 -> -4).
double round_crop_value(double v);

// The area frames cover: the rounded crop, or the whole target (primary display when none).
CaptureArea capture_area(const CaptureOptions& options);
// The same for an area already known to come from a target of size `size`.
CaptureArea capture_area(const CaptureOptions& options, TargetSize size);

// The size frames are meant to have for `options.resolution`, both values even.
std::array<std::uint32_t, 2> output_frame_size(const CaptureOptions& options);
std::array<std::uint32_t, 2> output_frame_size(CaptureArea area, OutputResolution resolution);

}  // namespace trevolt
