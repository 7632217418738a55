#pragma once
// UI text drawn over the 3D view of the primary window. A `Node` is a box placed in
// pixels or percent of its parent's box (the window for a node without a parent node); a
// node with `Text` draws its text inside its box. A box without a size takes the size of
// its text. Each axis is placed from the edge given: `left`/`top` from the parent's start,
// `right`/`bottom` from its end (so `right: 10px` puts the box's right edge 10 pixels in
// from the parent's). With both edges of an axis given, a box without a size on that axis
// stretches between them, and a box with a size keeps it and follows `left`/`top`. A box
// with neither edge is placed by its parent's alignment. `padding` keeps the text that far in
// from the box's edges; `BackgroundColor` fills the box behind it.

#include <cstdint>
#include <string>

#include <glm/glm.hpp>

namespace ostrel {

struct Val {
    enum class Kind : std::uint8_t { Auto, Px, Percent };
    Kind kind = Kind::Auto;
    float value = 0.0f;

    static Val auto_size() { return {}; }
    static Val px(float v) { return {Kind::Px, v}; }
    static Val percent(float v) { return {Kind::Percent, v}; }
    // Pixels for a parent extent of `parent`; nothing for Auto.
    bool is_auto() const { return kind == Kind::Auto; }
    float resolve(float parent) const {
        return kind == Kind::Px ? value : kind == Kind::Percent ? parent * value / 100.0f : 0.0f;
    }
};

enum class Align : std::uint8_t { Start, Center, End };

struct Node {
    Val left{}, top{}, width{}, height{};
    Val right{}, bottom{};
    Align justify_content = Align::Start;  // where children go horizontally
    Align align_items = Align::Start;      // and vertically
    Val padding{};                         // between the box's edges and its text, on every side
};

// Fills a node's box behind its text (and under its children): a backing that keeps the
// text readable over whatever the scene shows there.
struct BackgroundColor {
    glm::vec4 color{0.0f};  // linear, with alpha
};

enum class Justify : std::uint8_t { Left, Center, Right };

struct Text {
    std::string text;         // '\n' breaks lines
    float font_size = 20.0f;  // pixels
    glm::vec4 color{1.0f};    // linear
    Justify justify = Justify::Left;
};

// Where layout put a node in the last frame, in window pixels.
struct ComputedNode {
    glm::vec2 position{0.0f};
    glm::vec2 size{0.0f};
};

}  // namespace ostrel
