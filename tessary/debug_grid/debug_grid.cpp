/*
 * Holds the arithmetic and the checks that grid building rests on: axis vectors and colours, the
 * grid's reach and sub-line spacing, and whether a grid has values that lines can be made from.
 */
#include "tessary/debug_grid/debug_grid.hpp"

#include <cmath>

#include <fmt/format.h>

namespace tessary::debug_grid {

glm::vec3 unit_vector(GridAlignment axis) {
    switch (axis) {
        case GridAlignment::X: return {1.0f, 0.0f, 0.0f};
        case GridAlignment::Y: return {0.0f, 1.0f, 0.0f};
        case GridAlignment::Z: return {0.0f, 0.0f, 1.0f};
    }
    // Reached only by a value outside the enumerators, which then counts as Y.
    return {0.0f, 1.0f, 0.0f};
}

std::optional<glm::vec4> GridAxis::color_of(GridAlignment axis) const {
    switch (axis) {
        case GridAlignment::X: return x_axis_color;
        case GridAlignment::Y: return y_axis_color;
        case GridAlignment::Z: return z_axis_color;
    }
    return std::nullopt;
}

float half_extent(const Grid& grid) { return static_cast<float>(grid.count) * grid.spacing; }

float sub_spacing(const Grid& grid, const SubGrid& sub) {
    // n lines cut a cell into n + 1 parts: spacing 10 with 9 lines gives 1, and no lines gives the
    // whole spacing.
    return grid.spacing / static_cast<float>(sub.line_count + 1);
}

namespace {

// Also refuses NaN and infinity: the lines would have no place to go.
bool has_usable_spacing(const Grid& grid) { return grid.spacing > 0.0f && std::isfinite(grid.spacing); }

}  // namespace

bool can_be_drawn(const Grid& grid) { return has_usable_spacing(grid) && grid.count > 0; }

std::optional<std::string> grid_problem(const Grid& grid) {
    // Spacing comes first, so a grid with both faults reports that one.
    if (!has_usable_spacing(grid)) {
        return fmt::format("Debug grid not drawn: its spacing must be a positive number, not {}", grid.spacing);
    }
    if (grid.count == 0) return std::string("Debug grid not drawn: it has no lines (count 0)");
    return std::nullopt;
}

}  // namespace tessary::debug_grid
