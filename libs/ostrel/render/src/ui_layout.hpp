#pragma once
// Layout of UI nodes: each node's box in window pixels, written to its ComputedNode, and the
// visible texts to draw.

#include <vector>

#include <glm/glm.hpp>

#include "ostrel/world.hpp"
#include "text.hpp"

namespace ostrel::detail {

struct TextDraw {
    Entity entity;
    glm::vec2 origin, size;
};

// Lays out every tree of nodes in a window of `window_size` pixels.
std::vector<TextDraw> layout_ui(World& world, GlyphAtlas& glyphs, glm::vec2 window_size);

}  // namespace ostrel::detail
