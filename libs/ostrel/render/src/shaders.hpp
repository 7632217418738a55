/*
 * Holds the GLSL as text pieces that compile_shaders joins into complete programs. Mesh programs
 * take the View block, a vertex body or a prelude, and the material kind's own source; the names
 * of the outputs and inputs have to match between the two stages. The text shaders are complete as
 * they stand.
 */
#pragma once
// The renderer's GLSL: meshes of every material kind share one vertex stage and the View
// block; gizmo lines and UI text have programs of their own.

#include <initializer_list>
#include <string>
#include <string_view>

namespace ostrel::detail {

// Two matrices and four vectors pack without padding under std140: 2 x 64 + 4 x 16 = 192 bytes.
// view_data's result is copied in unchanged, so a field moved here must move there too.
inline constexpr std::string_view view_block = R"(
layout(std140) uniform View {
    mat4 view_proj;
    mat4 view;
    vec4 camera_position;
    vec4 light_direction;
    vec4 light_color;   // rgb, intensity
    vec4 ambient;       // rgb, brightness
};
)";

// The inverse transpose keeps normals perpendicular under uneven scale: with scale (2, 1, 1), the
// normal (1, 1, 0) becomes (0.5, 1, 0). Its length is no longer 1.
inline constexpr std::string_view mesh_vertex_body = R"(
uniform mat4 u_model;
in vec3 a_position;
in vec3 a_normal;
in vec2 a_uv;
out vec3 v_world_position;
out vec3 v_world_normal;
out vec2 v_uv;
void main() {
    vec4 world = u_model * vec4(a_position, 1.0);
    v_world_position = world.xyz;
    v_world_normal = mat3(transpose(inverse(u_model))) * a_normal;
    v_uv = a_uv;
    gl_Position = view_proj * world;
}
)";

// Unlit surfaces: the texture coordinate is all their fragments read.
inline constexpr std::string_view unlit_vertex_body = R"(
uniform mat4 u_model;
in vec3 a_position;
in vec2 a_uv;
out vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = view_proj * (u_model * vec4(a_position, 1.0));
}
)";

inline constexpr std::string_view unlit_fragment_prelude = R"(
in vec2 v_uv;
uniform sampler2D u_texture;
out vec4 frag_color;
)";

// Has no main: the kind's source follows it, supplies main and writes frag_color.
inline constexpr std::string_view fragment_prelude = R"(
in vec3 v_world_position;
in vec3 v_world_normal;
in vec2 v_uv;
uniform sampler2D u_texture;
out vec4 frag_color;
)";

// There is no model matrix, so gizmo positions are already in world space.
inline constexpr std::string_view gizmo_vertex_body = R"(
in vec3 a_position;
in vec4 a_color;
out vec4 v_color;
void main() {
    v_color = a_color;
    gl_Position = view_proj * vec4(a_position, 1.0);
}
)";

inline constexpr std::string_view gizmo_fragment_body = R"(
in vec4 v_color;
out vec4 frag_color;
void main() { frag_color = v_color; }
)";

// Maps pixels with y pointing down to clip space: in a viewport 1920 wide, x = 960 gives 0, and y
// = 0 gives 1, the top edge.
inline constexpr std::string_view text_vertex = R"(#version 330 core
layout(std140) uniform Material { vec4 color; vec4 viewport; };
in vec3 a_position;
in vec2 a_uv;
out vec2 v_uv;
void main() {
    v_uv = a_uv;
    gl_Position = vec4(a_position.x / viewport.x * 2.0 - 1.0, 1.0 - a_position.y / viewport.y * 2.0, 0.0, 1.0);
}
)";

inline constexpr std::string_view text_fragment = R"(#version 330 core
layout(std140) uniform Material { vec4 color; vec4 viewport; };
in vec2 v_uv;
uniform sampler2D u_texture;
out vec4 frag_color;
void main() { frag_color = vec4(color.rgb, color.a * texture(u_texture, v_uv).r); }
)";

// GLSL wants #version ahead of other code, so the parts must not bring their own. They are joined
// without separators.
inline std::string with_version(std::initializer_list<std::string_view> parts) {
    std::string s = "#version 330 core\n";
    for (auto p : parts) s += p;
    return s;
}

}  // namespace ostrel::detail
