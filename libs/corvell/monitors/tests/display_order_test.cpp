#include <gtest/gtest.h>

#include <cmath>

#include "corvell/monitors/display_order.hpp"

namespace {

using corvell::DisplayRow;
using corvell::ScenePosition;

std::vector<std::vector<std::uint32_t>> ids(const std::vector<DisplayRow>& rows) {
    std::vector<std::vector<std::uint32_t>> out;
    for (const auto& r : rows) {
        out.emplace_back();
        for (const auto& e : r) out.back().push_back(e.id);
    }
    return out;
}

TEST(DisplayOrder, GroupsIntoRowsAndOrdersThemForTheWriteBack) {
    const float nan = std::nanf("");
    struct Case {
        std::vector<ScenePosition> entries;
        std::vector<std::vector<std::uint32_t>> expected;
    };
    const Case cases[] = {
        // Two rows: the row at y 3 first; the lower row left to right.
        {{{1, 2, 0}, {2, -2, 0.05f}, {3, 0, 3}}, {{3}, {2, 1}}},
        // 0.09 from the first entry shares its row; 0.18 does not, even though it is 0.09
        // from the second entry.
        {{{1, 0, 0}, {2, 1, 0.09f}, {3, 2, 0.18f}}, {{3}, {1, 2}}},
        // Equal x keeps the collection order.
        {{{1, 5, 0}, {2, 5, 0}, {3, 1, 0}}, {{3, 1, 2}}},
        // Rows at equal heights are impossible (they would have merged); rows below zero
        // still sort by height.
        {{{1, 0, -3}, {2, 0, 0}, {3, 0, -6}}, {{2}, {1}, {3}}},
        // A screen at x NaN goes to the end of its row; one at y NaN forms a last row.
        {{{1, nan, 0}, {2, 1, 0}, {3, 0, nan}, {4, 0, 2}}, {{4}, {2, 1}, {3}}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        auto rows = corvell::group_rows(c.entries);
        corvell::order_rows(rows);
        EXPECT_EQ(ids(rows), c.expected);
    }
}

}  // namespace
