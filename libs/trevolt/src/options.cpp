/*
 * Works out which area to capture and how large the output frames are. A crop wins over the
 * target, and the target over the primary display; with none of them the area is 0 × 0. The area
 * is then fitted to the resolution's width limit, never enlarged, and both sides are cut to even
 * numbers.
 */
#include "trevolt/options.hpp"

#include <algorithm>
#include <cmath>

namespace trevolt {

std::optional<std::uint32_t> width_limit(OutputResolution resolution) {
    switch (resolution) {
        case OutputResolution::Res480: return 640;
        case OutputResolution::Res720: return 1280;
        case OutputResolution::Res1080: return 1920;
        case OutputResolution::Res1440: return 2560;
        case OutputResolution::Res2160: return 3840;
        case OutputResolution::Res4320: return 7680;
        case OutputResolution::Native: return std::nullopt;
    }
    return std::nullopt;
}

// Floors, then moves an odd result to the even number away from zero: 5.7 gives 6, 4.9 gives 4, -3
// gives -4.
double round_crop_value(double v) {
    const double whole = std::floor(v);
    return whole + std::fmod(whole, 2.0);
}

CaptureArea capture_area(const CaptureOptions& options, TargetSize size) {
    if (options.crop) {
        const auto& c = *options.crop;
        return {round_crop_value(c.x), round_crop_value(c.y), round_crop_value(c.width), round_crop_value(c.height)};
    }
    return {0.0, 0.0, double(size.width), double(size.height)};
}

CaptureArea capture_area(const CaptureOptions& options) {
    if (options.crop) return capture_area(options, {});
    if (options.target) return capture_area(options, target_size(*options.target));
    auto primary = primary_display();
    return capture_area(options, primary ? primary->size : TargetSize{});
}

namespace {

// Converting a double outside the target's range is undefined behaviour, so the limits are checked
// before the cast.
std::uint32_t saturate_u32(double v) {
    if (!(v > 0.0)) return 0;  // negative and NaN
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

std::uint32_t saturate_u32(float v) {
    if (!(v > 0.0f)) return 0;
    // The largest float below 2^32; anything above saturates.
    if (v > 4294967040.0f) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

std::array<std::uint32_t, 2> output_frame_size(CaptureArea area, OutputResolution resolution) {
    const std::uint32_t w = saturate_u32(area.width);
    const std::uint32_t h = saturate_u32(area.height);
    std::uint32_t out_w = w;
    std::uint32_t out_h = h;
    if (const auto limit = width_limit(resolution)) {
        // Single precision on purpose: it decides the rounding of sizes such as 1366 × 768.
        const float aspect = static_cast<float>(area.width) / static_cast<float>(area.height);
        // 1366 × 768 at Res720: 1280 / 1.7786 is 719.6, floored to 719 and later cut to 718. An
        // area of 0 × 0 gives NaN, which saturates to 0.
        const float candidate = std::floor(static_cast<float>(*limit) / aspect);
        out_w = std::min(*limit, w);
        out_h = std::min(saturate_u32(candidate), h);
    }
    return {out_w & ~1u, out_h & ~1u};
}

std::array<std::uint32_t, 2> output_frame_size(const CaptureOptions& options) {
    return output_frame_size(capture_area(options), options.resolution);
}

}  // namespace trevolt
