#pragma once
// What makes an entity a virtual screen, and how big screens are in the scene.
//
// A screen's longer side is fov / 45 × 6 world units long, fov being the camera's vertical
// field of view in degrees: 6 units at the default 45 degrees, so a 1920 × 1080 monitor is
// a 6 × 3.375 screen. Sizes follow the source's desktop size, not the captured picture's.
// A source that changes its size while shown (a monitor given another mode, a window
// resized) keeps the screen's longer side and lends it its new shape (`follow_source_shape`).

#include <cstdint>
#include <optional>

#include <glm/vec2.hpp>

#include "corvell/records/rendering_window.hpp"
#include "ostrel/render/assets.hpp"
#include "ostrel/render/image.hpp"
#include "ostrel/render/mesh.hpp"
#include "tessary/data/app_state.hpp"

namespace tessary::data {

// The component that describes a screen: its source and what it is drawn with.
struct VideoRendererInfo {
    corvell::RenderingWindow rendering_window;
    ostrel::Handle<ostrel::Image> image;  // the picture, removed with the screen
    ostrel::Handle<ostrel::Mesh> mesh;    // flat or curved, removed with the screen
    // The picture size the image was made with; the image itself follows the frames.
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    // The screen's size in world units.
    float width = 0.0f;
    float height = 0.0f;
    float curvature = 0.0f;
};

// The field of view the scene uses for a stored setting: the setting itself, unless it
// would make a degenerate projection (zero or mirrored screens). Not a number, or infinite,
// gives the default 45 degrees; anything else is held to 1..179 degrees. The stored
// setting is left as it is.
float usable_fov_degrees(float stored);
float usable_fov_degrees(const AppSettings& settings);

// A source with no width or no height has no shape a screen could take.
bool has_screen_size(const corvell::RenderingWindow& source);

// World units per desktop pixel of `source` at `fov_degrees`.
float world_units_per_pixel(const corvell::RenderingWindow& source, float fov_degrees);

// The screen's width and height in world units.
glm::vec2 screen_size(const corvell::RenderingWindow& source, float fov_degrees);

// The size of a screen now `size` world units once its source measures `source` pixels:
// the longer side keeps its length (the field of view's rule it was made by), the other
// follows the source's shape. A source without a width or a height leaves it as it is.
glm::vec2 follow_source_shape(glm::vec2 size, glm::uvec2 source);

}  // namespace tessary::data
