#pragma once
// The debug floor grid: a grid of lines drawn in the scene, made of one entity that carries
// the components below and child entities that hold the line meshes. The grid's systems
// (systems.hpp) turn the components into those children and keep a tracked grid under the
// camera; the line geometry and the two line materials are in rendering.hpp.

#include <cstdint>
#include <optional>
#include <string>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "ostrel/entity.hpp"
#include "ostrel/render/material.hpp"

namespace tessary::debug_grid {

// The axis normal to a grid's plane. The values are the axis indices.
enum class GridAlignment : std::uint8_t { X = 0, Y = 1, Z = 2 };

// (1, 0, 0), (0, 1, 0) or (0, 0, 1).
glm::vec3 unit_vector(GridAlignment axis);

// The main lines. Colours here and below are linear RGBA, as the engine's materials take them.
struct Grid {
    ostrel::AlphaMode alpha_mode = ostrel::AlphaMode::blend();
    std::uint64_t count = 8;  // main lines on each side of the centre, per in-plane direction
    glm::vec4 color{1.0f, 1.0f, 1.0f, 0.5f};
    float spacing = 1.0f;  // world units between neighbouring main lines
};

// Finer lines inside each main cell.
struct SubGrid {
    std::uint64_t line_count = 4;  // per main cell and direction
    glm::vec4 color{1.0f, 1.0f, 1.0f, 0.25f};
};

// Colours of the lines through the centre; an absent colour gives that axis no colour of its own.
struct GridAxis {
    std::optional<glm::vec4> x_axis_color;
    std::optional<glm::vec4> y_axis_color;
    std::optional<glm::vec4> z_axis_color;

    std::optional<glm::vec4> color_of(GridAlignment axis) const;
};

// Makes the grid follow an entity's global position in whole cells.
struct TrackedGrid {
    std::optional<ostrel::Entity> tracking;  // absent: the one camera
    float offset = 0.0f;                     // the plane's position along its normal
    GridAlignment alignment = GridAlignment::Y;
};

// Markers of the child entities, by the component whose lines they hold.
struct GridChild {};      // main lines (and, on tracked grids, the centre and normal-axis lines)
struct SubGridChild {};   // sub lines
struct GridAxisChild {};  // centre lines of untracked grids

// Distance from the centre to the outermost main line, and half the length of every line.
float half_extent(const Grid& grid);
// Distance between neighbouring sub lines.
float sub_spacing(const Grid& grid, const SubGrid& sub);

// A positive, finite spacing and at least one line: what `grid_problem` finds no fault with.
bool can_be_drawn(const Grid& grid);

// Why a grid cannot be drawn: a spacing that is not a positive number (a tracked grid would
// divide by it) or no lines at all (a tracked grid's clip radius would be negative). Nothing
// when it can be drawn.
std::optional<std::string> grid_problem(const Grid& grid);

}  // namespace tessary::debug_grid
