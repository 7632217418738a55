#include "tessary/data/curved_screen.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessary::data {

namespace {

constexpr float pi = 3.1415927f;
constexpr float flat_angle = 1.1920929e-7f;  // below this the arc is a plane
constexpr float cells_per_unit = 10.0f;
constexpr float least_bend_for_columns = 0.1f;
constexpr std::uint32_t min_columns = 4;
constexpr std::uint32_t max_columns = 64;
// A hit on the very edge of the mesh may land a rounding step outside the picture (the
// arc's end found again through atan2); it still is the edge.
constexpr float edge_slack = 1e-4f;

// A float cut to a whole count: negative or not a number is 0, too large the largest.
std::uint32_t whole_count(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(v);
}

// On the picture, edges included; none off it.
std::optional<float> on_picture(float t) {
    if (!(t >= -edge_slack && t <= 1.0f + edge_slack)) return std::nullopt;
    return std::clamp(t, 0.0f, 1.0f);
}

}  // namespace

CurvedScreen::CurvedScreen(float width, float height, float curvature)
    : width_(width),
      height_(height),
      curvature_(curvature >= 0.0f ? std::min(curvature, 1.0f) : 0.0f),  // NaN is flat too
      arc_(pi * curvature_),
      radius_(width / arc_),
      flat_(std::abs(arc_) < flat_angle) {}

std::uint32_t CurvedScreen::columns() const {
    return std::clamp(whole_count(std::max(curvature_, least_bend_for_columns) * (width_ * cells_per_unit)),
                      min_columns, max_columns);
}

std::uint32_t CurvedScreen::rows() const { return std::max<std::uint32_t>(whole_count(height_ * cells_per_unit), 1); }

glm::vec3 CurvedScreen::point(glm::vec2 position) const {
    const float y = (position.y - 0.5f) * height_;
    if (flat_) return {(position.x - 0.5f) * width_, y, 0.0f};
    const float phi = (position.x - 0.5f) * arc_;
    return {radius_ * std::sin(phi), y, -radius_ * (1.0f - std::cos(phi))};
}

glm::vec3 CurvedScreen::normal(float u) const {
    if (flat_) return {0.0f, 0.0f, -1.0f};
    const float phi = (u - 0.5f) * arc_;
    return {std::sin(phi), 0.0f, -std::cos(phi)};
}

glm::vec2 CurvedScreen::position_of(glm::vec3 local) const {
    // A point's angle about the arc's centre, over the whole arc's angle, is how far along
    // the arc it is.
    const float u = flat_ ? local.x / width_ + 0.5f : std::atan2(local.x, radius_ + local.z) / arc_ + 0.5f;
    return {u, local.y / height_ + 0.5f};
}

std::optional<glm::vec2> CurvedScreen::picture_position(glm::vec3 local) const {
    if (!(width_ > 0.0f) || !(height_ > 0.0f)) return std::nullopt;
    const auto raw = position_of(local);
    const auto u = on_picture(raw.x), v = on_picture(raw.y);
    if (!u || !v) return std::nullopt;
    return glm::vec2(*u, *v);
}

}  // namespace tessary::data
