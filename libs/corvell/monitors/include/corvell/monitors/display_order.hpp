#pragma once
// The order in which the scene's screens are read for the desktop layout: rows of nearly
// equal height, left to right within a row, the highest row first.

#include <cstdint>
#include <vector>

namespace corvell {

struct ScenePosition {
    std::uint32_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const ScenePosition&, const ScenePosition&) = default;
};

using DisplayRow = std::vector<ScenePosition>;

// Entries closer than this in y (scene units) share a row.
inline constexpr float kRowTolerance = 0.1f;

// Each entry joins the first row, in creation order, whose first entry's y is within the
// tolerance of its own, else it starts a new row.
std::vector<DisplayRow> group_rows(const std::vector<ScenePosition>& entries);

// Sorts each row by x ascending, then the rows by their first entry's y descending; both
// sorts are stable. A coordinate that is not a number sorts after every number.
void order_rows(std::vector<DisplayRow>& rows);

}  // namespace corvell
