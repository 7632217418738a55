#pragma once
// What the grid draws: the line geometry of each kind of child, the line meshes, and the two
// line materials with their uniform blocks. `shade_clipped_line` is the clipped material's
// fragment maths on the CPU, step for step as the shader does it, so the shading can be
// checked without a GPU.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "ostrel/render/material.hpp"
#include "ostrel/render/mesh.hpp"
#include "tessary/debug_grid/debug_grid.hpp"

namespace tessary::debug_grid {

// ---- geometry -----------------------------------------------------------------------------
// Positions come in pairs, one pair per segment. They are worked out for the Y-normal plane
// (in-plane coordinates on x and z) and then moved onto the grid's own plane by `orient`.

// (a, b, c) computed for Y: as (b, c, a) for X, unchanged for Y, as (c, a, b) for Z.
glm::vec3 orient(glm::vec3 p, GridAlignment alignment);

// For d = k x spacing, k = 1 .. count: the segments at x = +d, x = -d, z = +d and z = -d,
// each from +size to -size; 8 x count positions. No line at 0.
std::vector<glm::vec3> main_grid_lines(const Grid& grid, GridAlignment alignment);
// The main lines, then the two centre lines: along the first in-plane axis, then the second.
std::vector<glm::vec3> tracked_main_grid_lines(const Grid& grid, GridAlignment alignment);
// Inside each main cell, `line_count` lines per direction `sub_spacing` apart, 0.001 below
// the plane; 8 x count x line_count positions.
std::vector<glm::vec3> sub_grid_lines(const Grid& grid, std::uint64_t line_count, float sub_spacing, float size,
                                      GridAlignment alignment);
// One segment from +size to -size along each axis listed, through the origin.
std::vector<glm::vec3> axis_lines(float size, std::span<const GridAlignment> axes);

// A line list of these positions and nothing else (no normals, uvs or indices).
ostrel::Mesh line_mesh(std::vector<glm::vec3> positions);

// ---- materials ----------------------------------------------------------------------------

// One colour for every fragment.
struct SimpleLineMaterial {
    glm::vec4 color{1.0f};
    ostrel::AlphaMode alpha_mode;

    static std::string_view fragment_shader();
    ostrel::MaterialDesc describe() const;
};

// Lines that vanish beyond `radius` from the camera, measured in the grid plane, and fade
// out towards it; the lines on the world axes (through `offset` along the normal) take the
// axis colours, and everything but them fades where the view grazes the plane.
struct ClippedLineMaterial {
    ostrel::AlphaMode alpha_mode;
    glm::vec4 color{1.0f};
    glm::vec4 x_axis_color{1.0f};
    glm::vec4 y_axis_color{1.0f};
    glm::vec4 z_axis_color{1.0f};
    float radius = 0.0f;
    float offset = 0.0f;
    GridAlignment alignment = GridAlignment::Y;

    static std::string_view fragment_shader();
    ostrel::MaterialDesc describe() const;
};

// The clipped material's `uniform Material` block as the shader reads it (std140).
struct ClippedLineUniform {
    glm::vec4 color;
    glm::vec3 alignment;  // (1, 1, 1) minus the normal's unit vector: the in-plane axes
    float radius;
    float offset;
    std::array<float, 3> padding;
    glm::vec4 x_axis_color;
    glm::vec4 y_axis_color;
    glm::vec4 z_axis_color;
};
static_assert(sizeof(ClippedLineUniform) == 96);

ClippedLineUniform clipped_line_uniform(const ClippedLineMaterial& material);
std::array<std::byte, 96> uniform_bytes(const ClippedLineUniform& uniform);
std::array<std::byte, 16> simple_line_uniform_bytes(const SimpleLineMaterial& material);

// The colour the clipped shader gives a fragment at world position `fragment` seen from
// `camera` (linear RGBA, before blending); nothing when the shader discards it.
std::optional<glm::vec4> shade_clipped_line(const ClippedLineUniform& uniform, glm::vec3 fragment, glm::vec3 camera);

}  // namespace tessary::debug_grid
