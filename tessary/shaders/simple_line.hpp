#pragma once
// Fragment stage of the simple line material (GLSL 3.30, after the engine's prelude): the
// material's one colour, linear RGBA, for every fragment.

#include <string_view>

namespace tessary::shaders {

inline constexpr std::string_view simple_line = R"(
layout(std140) uniform Material {
    vec4 color;
};

void main() {
    frag_color = color;
}
)";

}  // namespace tessary::shaders
