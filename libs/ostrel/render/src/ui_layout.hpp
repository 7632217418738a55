#pragma once
// Layout of UI nodes: each node's box in window pixels, written to its ComputedNode, and the
// visible backings and texts to draw.

#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "ostrel/world.hpp"
#include "text.hpp"

namespace ostrel::detail {

// One visible node, in the order to draw (parents before their children).
struct UiDraw {
    Entity entity;
    glm::vec2 origin, size;               // the box
    std::optional<glm::vec4> background;  // filled first
    bool text = false;                    // then the text, inside the padding
    glm::vec2 text_origin{0.0f}, text_size{0.0f};
};

// Lays out every tree of nodes in a window of `window_size` pixels.
std::vector<UiDraw> layout_ui(World& world, GlyphAtlas& glyphs, glm::vec2 window_size);

}  // namespace ostrel::detail
