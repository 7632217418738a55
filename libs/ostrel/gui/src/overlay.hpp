#pragma once
// The material that shows the GUI's picture over the scene: a quad just past the near plane
// of the window's first camera, filling its view.

#include <string_view>

#include "ostrel/render/material.hpp"

namespace ostrel::detail {

struct GuiOverlayMaterial {
    Handle<Image> image;

    static std::string_view fragment_shader() {
        // The picture holds ImGui's sRGB colours with alpha already multiplied in (it was
        // blended onto transparent black); the frame wants straight linear colour.
        return R"(
void main() {
    vec4 c = texture(u_texture, v_uv);
    if (c.a <= 0.0) discard;
    vec3 s = clamp(c.rgb / c.a, 0.0, 1.0);
    vec3 linear = mix(s / 12.92, pow((s + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), s));
    frag_color = vec4(linear, c.a);
}
)";
    }
    MaterialDesc describe() const {
        MaterialDesc d;
        d.alpha_mode = AlphaMode::blend();
        d.double_sided = true;
        d.texture = image;
        return d;
    }
};

}  // namespace ostrel::detail
