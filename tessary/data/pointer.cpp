/*
 * Turns a world-space hit on an entity into a position on the picture of the screen that owns it.
 * The entity is first traced up its parents to a screen, then the hit is moved into that screen's
 * space and handed to the shape shared with the mesh. Every step can come up empty, and the empty
 * result travels back to the caller.
 */
#include "tessary/data/pointer.hpp"

#include "common/log.hpp"
#include "tessary/data/curved_screen.hpp"
#include "trevolt/targets.hpp"

namespace tessary::data {

namespace {

const auto& logger() {
    static const auto log = common::log::get("tessary::data::pointer");
    return log;
}

}  // namespace

// The negated comparisons also refuse a NaN size, which `width <= 0` would let through. That exit
// logs nothing here.
std::optional<glm::vec2> picture_position(glm::vec3 local, float width, float height, float curvature) {
    if (!(width > 0.0f) || !(height > 0.0f)) return std::nullopt;
    const CurvedScreen screen(width, height, curvature);
    const auto position = screen.picture_position(local);
    if (!position) {
        const auto off = screen.position_of(local);
        logger()->error("Outside plane bounds in {},{}", off.x, off.y);
    }
    return position;
}

// Position 0.5 on a width of 1920 gives 960; position 1 gives 1920, the right edge, not the last
// pixel's index 1919.
glm::dvec2 picture_pixel(glm::vec2 position, std::uint32_t width, std::uint32_t height) {
    return {double{position.x} * width, double{position.y} * height};
}

WindowSizes WindowSizes::system() {
    return {[](std::uint64_t window) -> std::optional<glm::uvec2> {
        trevolt::TargetInfo info;
        info.handle = window;
        // The lookup gets the handle twice, here cut to its low 32 bits.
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
        // Testing before climbing lets a screen answer for itself and makes the nearest one win.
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
    // The 1 in w makes the inverse undo translation too: with a screen moved only to x = 3, a hit
    // at x = 3.5 becomes local x = 0.5.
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
