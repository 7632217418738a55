#pragma once
// Where screens go, as plain arithmetic on their sizes (world units): side by side, in a
// grid, from a saved setup, and where the camera steps back to see them all. The camera
// starts at (0, 0, 5) looking along -Z; every screen is turned a half turn about X so its
// mesh, built facing -Z, faces the camera upright.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "corvell/records/display_setup.hpp"
#include "corvell/records/rendering_window.hpp"
#include "ostrel/transform.hpp"

namespace tessary {

inline constexpr float side_by_side_gap = 0.2f;
inline constexpr float grid_gap_x = 0.1f;
inline constexpr float grid_gap_y = 0.05f;
inline constexpr float wrapped_grid_depth = -2.5f;
inline constexpr float wrapped_grid_turn = 1.0471976f;  // 60 degrees, the outermost columns
inline constexpr float zoom_out_distance = 8.0f;

// The rotation by pi about X as single-precision angle-axis maths gives it, w not quite 0:
// (x 1, y 0, z 0, w -4.371139e-8). Saved display setups hold this value.
glm::quat half_turn_about_x();

// A new screen beside the others.
ostrel::Transform side_by_side_transform(float centre_x);

// The centres (x) of new screens of `widths`, left to right with `side_by_side_gap` between
// neighbours: after `rightmost` (centre x and width of the rightmost screen there already),
// or starting at x = 0 when there is none. Each step is half of each neighbour plus the gap,
// so screens of different widths never overlap.
std::vector<float> side_by_side_centres(std::optional<std::pair<float, float>> rightmost,
                                        std::span<const float> widths);

// The grid's column count for `count` screens asked to have `columns`: at most `count`, and
// at least 1 (0 or fewer columns have no arrangement).
std::int32_t grid_columns(std::size_t count, std::int32_t columns);

// The transforms of screens of `sizes` in a grid of `columns`, filled row by row, top row
// first. Columns are as wide as their widest screen and rows as tall as their tallest, so
// screens of different sizes never overlap; equal screens stand (w + 0.1) apart across and
// (h + 0.05) down. A grid of more than two columns or more than two rows is wrapped: the
// middle column at z = -2.5, the outer ones towards z = 0, turned towards the middle by up
// to 60 degrees.
std::vector<ostrel::Transform> grid_transforms(std::span<const glm::vec2> sizes, std::int32_t columns);

// The shape a reset gives `count` screens: `fixed` when the launch record gives one, else
// rows = ceil(sqrt(n)) and columns = ceil(n / rows), up to 9 screens from a fixed table
// (2 screens 1 x 2, 3 or 4 2 x 2, 5 or 6 2 x 3, 7 to 9 3 x 3).
std::pair<std::int32_t, std::int32_t> reset_grid_shape(std::size_t count,
                                                       std::optional<std::pair<std::int32_t, std::int32_t>> fixed);

// Which of `monitors` each stored screen of a saved setup shows: the first one left of the
// same width and height, else the last one left; each monitor is shown once. None when no
// monitor is left for that stored screen.
std::vector<std::optional<std::size_t>> pick_setup_monitors(std::span<const corvell::ArDisplaySetupState> stored,
                                                            std::span<const corvell::RenderingWindow> monitors);

// Where the camera steps back to: `zoom_out_distance` behind the screens' mean position.
// None without screens: there is no mean, and the camera stays where it is.
std::optional<glm::vec3> zoom_out_position(std::span<const glm::vec3> screens);

}  // namespace tessary
