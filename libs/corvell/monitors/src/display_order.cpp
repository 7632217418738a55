#include "corvell/monitors/display_order.hpp"

#include <algorithm>
#include <cmath>

namespace corvell {

namespace {

// A strict weak order even with NaN: numbers first, then NaN, which would otherwise make
// the sort's comparisons inconsistent (and a standard sort's behaviour undefined).
bool less_nan_last(float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

}  // namespace

std::vector<DisplayRow> group_rows(const std::vector<ScenePosition>& entries) {
    std::vector<DisplayRow> rows;
    for (const auto& e : entries) {
        auto row = std::find_if(rows.begin(), rows.end(),
                                [&](const DisplayRow& r) { return std::abs(r.front().y - e.y) < kRowTolerance; });
        if (row == rows.end()) {
            rows.push_back({e});
        } else {
            row->push_back(e);
        }
    }
    return rows;
}

void order_rows(std::vector<DisplayRow>& rows) {
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(),
                         [](const ScenePosition& a, const ScenePosition& b) { return less_nan_last(a.x, b.x); });
    }
    std::stable_sort(rows.begin(), rows.end(), [](const DisplayRow& a, const DisplayRow& b) {
        const float ya = a.empty() ? std::nanf("") : a.front().y;
        const float yb = b.empty() ? std::nanf("") : b.front().y;
        // Descending, NaN still last.
        if (std::isnan(ya)) return false;
        if (std::isnan(yb)) return true;
        return ya > yb;
    });
}

}  // namespace corvell
