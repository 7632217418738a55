// Where screens go: side by side, in grids, from a saved setup, and where the camera steps
// back to. Sizes are world units: a 1920 x 1080 monitor at 45 degrees is 6 x 3.375.

#include <cmath>

#include <gtest/gtest.h>

#include "tessary/ostrel_plugins/screen_arrangement.hpp"

namespace {

using namespace tessary;

// The expected grid steps follow from this size: with the grid's gaps of 0.1 between columns and
// 0.05 between rows, neighbouring centres stand 6 + 0.1 = 6.1 and 3.375 + 0.05 = 3.425 apart.
constexpr glm::vec2 monitor_1080p{6.0f, 3.375f};

// Compares one axis at a time with EXPECT, so that a wrong position names each axis that is off
// and the remaining cases still run.
void expect_near(glm::vec3 actual, glm::vec3 expected, const std::string& why) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << why << " x";
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << why << " y";
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << why << " z";
}

TEST(SideBySide, CentresLeaveTheGapBetweenNeighbours) {
    struct Case {
        // Centre x and width of the rightmost screen already there. With none, the first new
        // centre is 0.
        std::optional<std::pair<float, float>> rightmost;
        std::vector<float> widths;
        std::vector<float> centres;
        const char* why;
    };
    // Each centre is the one before it, plus half of that width, the gap of 0.2 and half of its
    // own width. For widths 6, 2, 6 that gives 0 + 3 + 0.2 + 1 = 4.2, then 4.2 + 1 + 0.2 + 3 =
    // 8.4.
    const Case cases[] = {
        {std::nullopt, {6, 6}, {0, 6.2f}, "two monitors on an empty scene"},
        {std::pair(6.2f, 6.0f), {6}, {12.4f}, "beside a screen of width 6 at x = 6.2"},
        {std::nullopt, {6, 2, 6}, {0, 4.2f, 8.4f}, "half of each neighbour: a narrow one between wide ones"},
        {std::pair(0.0f, 2.0f), {6}, {4.2f}, "a wide one after a narrow one starts past its edge"},
        {std::nullopt, {}, {}, "nothing to place"},
    };
    for (const auto& c : cases) {
        const auto got = side_by_side_centres(c.rightmost, c.widths);
        // The loop below indexes both lists by the same i, so a difference in length has to end
        // the test here.
        ASSERT_EQ(got.size(), c.centres.size()) << c.why;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.centres[i], 1e-5f) << c.why << " #" << i;
    }
    // No two screens overlap, whatever their widths.
    const std::vector<float> widths{1, 7, 3, 0.5f, 6};
    const auto centres = side_by_side_centres(std::nullopt, widths);
    for (std::size_t i = 1; i < centres.size(); ++i) {
        // Left edge of a screen minus right edge of the one before. For widths 1 and 7 the second
        // centre is 4.2, so the edges are 0.7 and 0.5, and the gap is 0.2.
        EXPECT_NEAR((centres[i] - widths[i] / 2) - (centres[i - 1] + widths[i - 1] / 2), side_by_side_gap, 1e-5f);
    }
}

TEST(Grid, Arrangements) {
    const float k = std::cos(1.0471976f);  // cos 60 degrees
    struct Case {
        std::vector<glm::vec2> sizes;
        std::int32_t columns;
        std::vector<glm::vec3> translations;
        std::vector<float> turns;  // about Y, radians
        const char* why;
    };
    const std::vector<glm::vec2> four(4, monitor_1080p), three(3, monitor_1080p), two(2, monitor_1080p);
    // In the wrapped row of three the outer x moves inwards by 6 / 4 = 1.5 and, with k = 0.5, the
    // outer z is 0.05. For the mixed sizes the columns are 4 and 6 wide and the rows 3 and 2 tall,
    // so the steps are 2 + 0.1 + 3 = 5.1 and 1.5 + 0.05 + 1 = 2.55.
    const Case cases[] = {
        {four, 2, {{0, 0, 0}, {6.1f, 0, 0}, {0, -3.425f, 0}, {6.1f, -3.425f, 0}}, {0, 0, 0, 0}, "2 x 2, flat"},
        {three,
         3,
         {{1.5f, 0, 0.1f * (1 - k)}, {6.1f, 0, -2.5f}, {12.2f - 1.5f, 0, 0.1f * (1 - k)}},
         {-1.0471976f, 0, 1.0471976f},
         "three columns wrap: the outer ones turned by 60 degrees, a quarter of their width inwards"},
        {three,
         1,
         {{0, 0, -2.5f}, {0, -3.425f, -2.5f}, {0, -6.85f, -2.5f}},
         {0, 0, 0},
         "one column of three rows wraps"},
        {two, 5, {{0, 0, 0}, {6.1f, 0, 0}}, {0, 0}, "more columns than screens: as many as screens"},
        {two, 0, {{0, 0, 0}, {0, -3.425f, 0}}, {0, 0}, "no columns: one"},
        {two, -3, {{0, 0, 0}, {0, -3.425f, 0}}, {0, 0}, "negative columns: one"},
        {{{2, 1}, {6, 3}, {4, 2}, {1, 1}},
         2,
         {{0, 0, 0}, {5.1f, 0, 0}, {0, -2.55f, 0}, {5.1f, -2.55f, 0}},
         {0, 0, 0, 0},
         "columns as wide as their widest screen, rows as tall as their tallest"},
    };
    for (const auto& c : cases) {
        const auto transforms = grid_transforms(c.sizes, c.columns);
        ASSERT_EQ(transforms.size(), c.translations.size()) << c.why;
        for (std::size_t i = 0; i < transforms.size(); ++i) {
            const std::string why = std::string(c.why) + " #" + std::to_string(i);
            expect_near(transforms[i].translation, c.translations[i], why);
            // The factor on the right acts first: a screen is turned about its own Y axis and then
            // given the half turn. Swapping the factors would reverse the direction of the turn.
            const glm::quat expected = half_turn_about_x() * glm::angleAxis(c.turns[i], glm::vec3(0, 1, 0));
            // A quaternion and its negative are the same rotation, so the dot product may be 1 or
            // -1. Only its size is compared.
            EXPECT_NEAR(std::abs(glm::dot(transforms[i].rotation, expected)), 1.0f, 1e-5f) << why;
        }
    }
}

TEST(Grid, TurnedScreensHaveTheStoredQuaternion) {
    const auto t = grid_transforms(std::vector<glm::vec2>(3, monitor_1080p), 3);
    const float a = 1.0471976f;
    // (x cos(a/2), y -4.371139e-8 sin(a/2), z sin(a/2), w -4.371139e-8 cos(a/2))
    EXPECT_NEAR(t[2].rotation.x, std::cos(a / 2), 1e-6f);
    EXPECT_NEAR(t[2].rotation.z, std::sin(a / 2), 1e-6f);
    // The expected w is about -3.8e-8, so the tolerance has to be far smaller than for x and z. At
    // 1e-6 a zero or a wrong sign would pass.
    EXPECT_NEAR(t[2].rotation.w, -4.371139e-8f * std::cos(a / 2), 1e-9f);
    EXPECT_EQ(t[1].rotation.x, 1.0f);
    EXPECT_EQ(t[1].rotation.w, -4.371139e-8f);
}

TEST(Grid, ResetShapeByScreenCount) {
    struct Case {
        std::size_t count;
        std::optional<std::pair<std::int32_t, std::int32_t>> fixed;
        std::pair<std::int32_t, std::int32_t> shape;
    };
    // In each case the two numbers of the shape multiply to at least the screen count, so no
    // screen lacks a cell: 5 screens get 2 x 3 = 6 cells, 10 get 4 x 3 = 12.
    const Case cases[] = {
        {0, std::nullopt, {0, 0}},    {1, std::nullopt, {1, 1}},  {2, std::nullopt, {1, 2}}, {3, std::nullopt, {2, 2}},
        {4, std::nullopt, {2, 2}},    {5, std::nullopt, {2, 3}},  {6, std::nullopt, {2, 3}}, {7, std::nullopt, {3, 3}},
        {9, std::nullopt, {3, 3}},    {10, std::nullopt, {4, 3}},  // past the table: the computed shape
        {3, std::pair(1, 3), {1, 3}},                              // the launch record's shape wins
    };
    for (const auto& c : cases) EXPECT_EQ(reset_grid_shape(c.count, c.fixed), c.shape) << c.count << " screens";
}

TEST(SavedSetup, PicksMonitorsBySizeElseTheLastOneLeft) {
    const auto monitor = [](std::uint32_t id, std::uint32_t w, std::uint32_t h) {
        corvell::RenderingWindow r;
        r.id = id;
        r.width = w;
        r.height = h;
        return r;
    };
    // The stored id is 0, which no monitor below has, so a match can come from the size alone.
    const auto stored = [&](std::uint32_t w, std::uint32_t h) {
        corvell::ArDisplaySetupState s;
        s.rendering_window = monitor(0, w, h);
        return s;
    };
    struct Case {
        std::vector<corvell::ArDisplaySetupState> setup;
        std::vector<corvell::RenderingWindow> monitors;
        // One entry for each stored screen, holding an index into `monitors`, not an id. An empty
        // entry keeps its place, so later picks still line up with their stored screens.
        std::vector<std::optional<std::size_t>> picks;
        const char* why;
    };
    const Case cases[] = {
        {{stored(2560, 1440), stored(1920, 1080)}, {monitor(1, 1920, 1080), monitor(2, 2560, 1440)}, {1, 0}, "by size"},
        {{stored(2560, 1440), stored(1920, 1080)},
         {monitor(1, 1280, 1024), monitor(2, 800, 600)},
         {1, 0},
         "no size matches: the last one left"},
        {{stored(1920, 1080), stored(1920, 1080), stored(1920, 1080)},
         {monitor(1, 1920, 1080), monitor(2, 1920, 1080)},
         {0, 1, std::nullopt},
         "more stored screens than monitors: nothing left for the third"},
        {{stored(1920, 1080)},
         {monitor(1, 1920, 1080), monitor(2, 1920, 1080), monitor(3, 800, 600)},
         {0},
         "spare monitors"},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_setup_monitors(c.setup, c.monitors), c.picks) << c.why;
}

TEST(ZoomOut, BehindTheMeanOfTheScreens) {
    // The mean of the two centres is x = 3.1, and the camera goes 8 units from it along plus Z. In
    // the next case z is -3 + 8 = 5.
    EXPECT_EQ(zoom_out_position(std::vector<glm::vec3>{{0, 0, 0}, {6.2f, 0, 0}}), glm::vec3(3.1f, 0, 8));
    EXPECT_EQ(zoom_out_position(std::vector<glm::vec3>{{1, 2, -3}}), glm::vec3(1, 2, 5));
    // No screens, no mean: the camera is left where it is.
    EXPECT_EQ(zoom_out_position({}), std::nullopt);
}

}  // namespace
