/*
 * Scales a source's desktop pixels into a screen's size in world units with one factor for both
 * sides, and later reshapes a screen from the size it already has, without the field of view.
 */
#include "tessary/data/video_renderer_info.hpp"

#include <algorithm>
#include <cmath>

namespace tessary::data {

namespace {
constexpr float default_fov = 45.0f;
constexpr float min_fov = 1.0f;
constexpr float max_fov = 179.0f;
constexpr float long_side_at_default_fov = 6.0f;
}  // namespace

float usable_fov_degrees(float stored) {
    // A NaN compares false with both limits and would pass through the clamp, so it is caught
    // first.
    if (!std::isfinite(stored)) return default_fov;
    return std::clamp(stored, min_fov, max_fov);
}

float usable_fov_degrees(const AppSettings& settings) { return usable_fov_degrees(settings.camera_fov_angle); }

bool has_screen_size(const corvell::RenderingWindow& source) { return source.width > 0 && source.height > 0; }

// Divides by the longer side, so `has_screen_size` must hold; 1920 × 1080 at 45 degrees gives 6 /
// 1920 = 0.003125.
float world_units_per_pixel(const corvell::RenderingWindow& source, float fov_degrees) {
    const float longer = std::max(static_cast<float>(source.width), static_cast<float>(source.height));
    return fov_degrees / default_fov * long_side_at_default_fov / longer;
}

glm::vec2 screen_size(const corvell::RenderingWindow& source, float fov_degrees) {
    const float s = world_units_per_pixel(source, fov_degrees);
    return {static_cast<float>(source.width) * s, static_cast<float>(source.height) * s};
}

glm::vec2 follow_source_shape(glm::vec2 size, glm::uvec2 source) {
    if (source.x == 0 || source.y == 0) return size;
    const float longer = std::max(size.x, size.y);
    const float w = static_cast<float>(source.x), h = static_cast<float>(source.y);
    if (w >= h) return {longer, longer * h / w};
    return {longer * w / h, longer};
}

}  // namespace tessary::data
