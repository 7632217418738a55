#include "tessary/data/pointer.hpp"

#include <algorithm>
#include <cmath>

#include "common/log.hpp"
#include "trevolt/targets.hpp"

namespace tessary::data {

namespace {

constexpr float pi = 3.1415927f;
constexpr float flat_angle = 1.1920929e-7f;  // the mesh is a plane below this arc
// A hit on the very edge of the mesh may land a rounding step outside the picture (the
// arc's end found again through atan2); it still is the edge.
constexpr float edge_slack = 1e-4f;

const auto& logger() {
    static const auto log = common::log::get("tessary::data::pointer");
    return log;
}

// On the picture, edges included; none off it.
std::optional<float> on_picture(float t) {
    if (!(t >= -edge_slack && t <= 1.0f + edge_slack)) return std::nullopt;
    return std::clamp(t, 0.0f, 1.0f);
}

}  // namespace

std::optional<glm::vec2> picture_position(glm::vec3 local, float width, float height, float curvature) {
    if (!(width > 0.0f) || !(height > 0.0f)) return std::nullopt;
    const float c = curvature >= 0.0f ? std::min(curvature, 1.0f) : 0.0f;
    const float theta = c * pi;
    float u = 0.0f;
    if (std::abs(theta) < flat_angle) {
        u = local.x / width + 0.5f;
    } else {
        // The arc's centre lies `radius` in front of the screen's origin, on its +Z side: a
        // point's angle about it, over the whole arc's angle, is how far along the arc it is.
        const float radius = width / theta;
        u = std::atan2(local.x, radius + local.z) / theta + 0.5f;
    }
    // The mesh's bottom row (local -y) carries the picture's first row, which the screen's
    // half turn about X puts on top.
    const float v = local.y / height + 0.5f;
    const auto cu = on_picture(u), cv = on_picture(v);
    if (!cu || !cv) {
        logger()->error("Outside plane bounds in {},{}", u, v);
        return std::nullopt;
    }
    return glm::vec2(*cu, *cv);
}

glm::dvec2 picture_pixel(glm::vec2 position, std::uint32_t width, std::uint32_t height) {
    return {double{position.x} * width, double{position.y} * height};
}

WindowSizes WindowSizes::system() {
    return {[](std::uint64_t window) -> std::optional<glm::uvec2> {
        trevolt::TargetInfo info;
        info.handle = window;
        info.target_id = static_cast<std::uint32_t>(window);
        const auto size = trevolt::target_size(trevolt::CaptureTarget::window(info));
        if (size.width == 0 || size.height == 0) return std::nullopt;
        return glm::uvec2(size.width, size.height);
    }};
}

std::optional<ostrel::Entity> VideoRendererPointer::screen_of(ostrel::Entity entity) const {
    std::optional<ostrel::Entity> at = entity;
    // A hierarchy is a tree, so the walk ends; the bound only guards against a broken one.
    for (int depth = 0; at && depth < 1024; ++depth) {
        if (screens_.contains(*at)) return at;
        const auto parent = links_.get(*at);
        at = parent ? std::optional(parent->entity) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<glm::vec2> VideoRendererPointer::pointer_pos(ostrel::Entity screen, glm::vec3 hit) const {
    const auto view = views_.get(screen);
    if (!view) {
        logger()->error("Display view not found in pointer_pos");
        return std::nullopt;
    }
    const auto& [entity, transform, info] = *view;
    const glm::vec3 local = glm::vec3(glm::inverse(transform.matrix) * glm::vec4(hit, 1.0f));
    return picture_position(local, info.width, info.height, info.curvature);
}

std::optional<glm::vec2> VideoRendererPointer::pointer_to_display_uv(ostrel::Entity entity, glm::vec3 hit) const {
    const auto screen = screen_of(entity);
    if (!screen) {
        logger()->error("Display entity not found in pointer_to_display_uv");
        return std::nullopt;
    }
    auto position = pointer_pos(*screen, hit);
    if (!position) logger()->error("Pointer position not found in pointer_to_display_uv");
    return position;
}

}  // namespace tessary::data
