#pragma once
// Fragment stage of the clipped line material (GLSL 3.30, after the engine's prelude, which
// supplies `camera_position`, `v_world_position` and `frag_color`). The uniform block is
// `ClippedLineUniform`; `shade_clipped_line` does the same maths on the CPU, so change both
// together.

#include <string_view>

namespace tessary::shaders {

inline constexpr std::string_view clipped_line = R"(
layout(std140) uniform Material {
    vec4 color;
    vec3 alignment;
    float radius;
    float offset;
    vec4 x_axis_color;
    vec4 y_axis_color;
    vec4 z_axis_color;
};

// Distance from a world axis within which a fragment takes the axis colour, and by which
// it has blended back into the line colour.
const float LOW = 0.001;
const float HIGH = 0.002;

void main() {
    vec3 normal_axis = vec3(1.0) - alignment;
    vec3 to_camera = camera_position.xyz - v_world_position;
    vec3 in_plane = to_camera * alignment;
    float dist2 = dot(in_plane, in_plane);
    float r2 = radius * radius;
    if (dist2 > r2) {
        discard;
    }

    vec3 q = abs(v_world_position - normal_axis * offset);
    float xmix = smoothstep(LOW, HIGH, max(q.y, q.z));
    float ymix = smoothstep(LOW, HIGH, max(q.x, q.z));
    float zmix = smoothstep(LOW, HIGH, max(q.x, q.y));
    vec4 shaded = mix(x_axis_color, mix(y_axis_color, mix(z_axis_color, color, zmix), ymix), xmix);

    vec3 n = abs(normalize(to_camera) * normal_axis);
    float normal_mix = smoothstep(0.9, 1.0, 1.0 - max(n.x, max(n.y, n.z)));
    float dist_mix = smoothstep(0.6 * r2, r2, dist2);
    float axis_mix = min(xmix, min(ymix, zmix));
    shaded.a *= 1.0 - max(dist_mix, min(axis_mix, normal_mix));
    frag_color = shaded;
}
)";

}  // namespace tessary::shaders
