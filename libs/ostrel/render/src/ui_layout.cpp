/*
 * Turns the offsets, sizes and padding of UI nodes into boxes in window pixels, walking each tree
 * from its root down. A root is measured against the whole window, and each box, once settled,
 * becomes the parent box for the node's children. The same arithmetic serves both axes, once for x
 * and once for y. Draws are appended on the way down, while hidden nodes still get a box, so that
 * visible children can be placed inside them.
 */
#include "ui_layout.hpp"

#include <algorithm>

#include "ostrel/hierarchy.hpp"
#include "ostrel/render/text.hpp"
#include "ostrel/render/visibility.hpp"

namespace ostrel::detail {

namespace {

// One axis of a node's box inside its parent's: where it starts and how long it is.
struct Span {
    float start = 0.0f;
    float extent = 0.0f;
};

// An explicit size wins, then the stretch between two set edges, then the content. For a parent of
// 0 to 1280, left 100 px and right 50 % give an extent of 1280 - 100 - 640 = 540 starting at 100.
// If both edges and a size are set, the start edge decides the position.
Span place_axis(Val from_start, Val from_end, Val size, float content, Span parent, Align align) {
    float extent = content;
    if (!size.is_auto()) {
        extent = size.resolve(parent.extent);
    } else if (!from_start.is_auto() && !from_end.is_auto()) {
        extent = std::max(0.0f, parent.extent - from_start.resolve(parent.extent) - from_end.resolve(parent.extent));
    }
    if (!from_start.is_auto()) return {parent.start + from_start.resolve(parent.extent), extent};
    if (!from_end.is_auto()) return {parent.start + parent.extent - from_end.resolve(parent.extent) - extent, extent};
    // Negative when the box is larger than its parent: 140 in 100 gives -40, and centring then
    // starts it at -20, so it sticks out equally on both sides.
    const float free = parent.extent - extent;
    const float offset = align == Align::Center ? free * 0.5f : align == Align::End ? free : 0.0f;
    return {parent.start + offset, extent};
}

void layout_node(World& world, GlyphAtlas& glyphs, Entity e, glm::vec2 parent_pos, glm::vec2 parent_size,
                 const Node* parent, std::vector<UiDraw>& draws) {
    const auto* node = world.get<Node>(e);
    if (!node) return;
    const auto* text = world.get<Text>(e);
    // Resolved against the parent's width for both axes, so a padding in percent is equal on all
    // four sides.
    const float pad = std::max(0.0f, node->padding.resolve(parent_size.x));
    const glm::vec2 content = (text ? glyphs.measure(text->text, text->font_size) : glm::vec2(0.0f)) +
                              glm::vec2(2.0f * pad);
    const auto x = place_axis(node->left, node->right, node->width, content.x, {parent_pos.x, parent_size.x},
                              parent ? parent->justify_content : Align::Start);
    const auto y = place_axis(node->top, node->bottom, node->height, content.y, {parent_pos.y, parent_size.y},
                              parent ? parent->align_items : Align::Start);
    const glm::vec2 pos{x.start, y.start};
    const glm::vec2 size{x.extent, y.extent};
    world.insert(e, ComputedNode{pos, size});
    const auto* inherited = world.get<InheritedVisibility>(e);
    const auto* background = world.get<BackgroundColor>(e);
    // A node without InheritedVisibility counts as visible.
    if ((text || background) && (!inherited || inherited->visible)) {
        UiDraw draw{e, pos, size, std::nullopt};
        if (background) draw.background = background->color;
        draw.text = text != nullptr;
        draw.text_origin = pos + glm::vec2(pad);
        // An explicit width includes the padding: 100 px with 6 px of padding leaves 88 for the
        // text, and never less than zero.
        draw.text_size = glm::max(size - glm::vec2(2.0f * pad), glm::vec2(0.0f));
        draws.push_back(draw);
    }
    if (const auto* children = world.get<Children>(e)) {
        // A copy, because the recursion inserts components into the world while the loop runs.
        const auto list = children->entities;
        for (const auto c : list) layout_node(world, glyphs, c, pos, size, node, draws);
    }
}

}  // namespace

std::vector<UiDraw> layout_ui(World& world, GlyphAtlas& glyphs, glm::vec2 window_size) {
    std::vector<UiDraw> texts;
    auto* nodes = world.storage<Node>();
    if (!nodes) return texts;
    const auto roots = nodes->entities();
    for (const auto e : roots) {
        const auto* parent = world.get<Parent>(e);
        // A node under a parent that is not a node is a root too, and is placed in the window.
        if (parent && world.has<Node>(parent->entity)) continue;
        layout_node(world, glyphs, e, {0.0f, 0.0f}, window_size, nullptr, texts);
    }
    return texts;
}

}  // namespace ostrel::detail
