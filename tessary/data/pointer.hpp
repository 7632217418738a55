#pragma once
// Where the pointer is on a screen's picture.
//
// Picking hands every press and click the point where its ray met the screen's mesh. That
// point, taken into the screen's own space, says which part of the picture is under the
// pointer: along the arc for a bent screen, across the plane for a flat one, whatever the
// screen's turn or place in the scene. The result is a picture position from (0, 0) at the
// top-left corner of the picture as shown to (1, 1) at its bottom-right; each source turns it
// into its own pixels (a monitor by its desktop size, a window by its current client size).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "ostrel/hierarchy.hpp"
#include "ostrel/ostrel.hpp"
#include "tessary/data/video_renderer.hpp"
#include "tessary/data/video_renderer_info.hpp"

namespace tessary::data {

// The picture position of `local`, a point in the space of a screen of `width` × `height`
// world units bent by `curvature` (`CurvedScreen::picture_position`). None, with an error
// line when the screen has a size, when the point lies off the picture; points a rounding
// step outside its edge count as on it.
std::optional<glm::vec2> picture_position(glm::vec3 local, float width, float height, float curvature);

// A picture position in pixels of a source of `width` × `height` pixels.
glm::dvec2 picture_pixel(glm::vec2 position, std::uint32_t width, std::uint32_t height);

// The current client size of a window, by its handle; none when it is gone. A seam: the
// program asks the X server, tests say what they like.
struct WindowSizes {
    std::function<std::optional<glm::uvec2>(std::uint64_t window)> client_size;

    static WindowSizes system();
};

// What the click handling reads of the world to place a pointer hit on a screen: which
// screen owns an entity, and where that screen is.
class VideoRendererPointer {
public:
    using Links = ostrel::Query<const ostrel::Parent>;
    using Screens = ostrel::Query<const VideoRenderer>;
    using Views = ostrel::Query<const ostrel::GlobalTransform, const VideoRendererInfo>;

    VideoRendererPointer(Links links, Screens screens, Views views)
        : links_(std::move(links)), screens_(std::move(screens)), views_(std::move(views)) {}

    // The picture position of the world point `hit` on the screen that owns `entity` (the
    // entity itself or its nearest ancestor that is a screen); none, with an error line to
    // "tessary::data::pointer", when there is no such screen or the point is off its picture.
    std::optional<glm::vec2> pointer_to_display_uv(ostrel::Entity entity, glm::vec3 hit) const;

private:
    std::optional<ostrel::Entity> screen_of(ostrel::Entity entity) const;
    std::optional<glm::vec2> pointer_pos(ostrel::Entity screen, glm::vec3 hit) const;

    Links links_;
    Screens screens_;
    Views views_;

public:
    static constexpr auto system_param =
        ostrel::fields<&VideoRendererPointer::links_, &VideoRendererPointer::screens_, &VideoRendererPointer::views_>;
};

}  // namespace tessary::data
