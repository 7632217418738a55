// The shape of a screen that the mesh, the focus outline and the click mapping share: the
// curvature as held, the arc, the grid's density, and picture positions to points and back.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "tessary/data/curved_screen.hpp"

namespace {

using tessary::data::CurvedScreen;

// Builds screens from a width, a height and a curvature and compares what they report with numbers
// worked out by hand. The tables go from the held curvature and the arc to the grid's density,
// then forward from picture positions to points and normals, and last back from points to
// positions. The forward direction is checked against fixed points as well as by the round trip,
// because two errors that cancel would pass the round trip alone. The tests share no mutable
// state, so they can run in any order.
constexpr float pi = 3.1415927f;
constexpr float inf = std::numeric_limits<float>::infinity();

// The tolerance is absolute, in the screen's own units, and a coordinate that is not a number
// fails too. Failures are reported at these lines and not at the caller, so a caller needs a
// SCOPED_TRACE to show which case broke.
void expect_near(glm::vec3 got, glm::vec3 expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, expected.x, tolerance);
    EXPECT_NEAR(got.y, expected.y, tolerance);
    EXPECT_NEAR(got.z, expected.z, tolerance);
}

TEST(CurvedScreen, CurvatureIsHeldAndTheArcFollowsIt) {
    struct Case {
        const char* why;
        float curvature;
        // Not a number has to come out as 0 here: NaN is unequal even to itself, so a held NaN
        // would fail the comparison below.
        float held;
        // More than held == 0: 1e-8 is kept as it is and still counts as flat, while 1e-6 counts
        // as bent, so the threshold lies between the two.
        bool flat;
    };
    const Case cases[] = {
        {"flat", 0.0f, 0.0f, true},
        {"half bent", 0.5f, 0.5f, false},
        {"half a cylinder", 1.0f, 1.0f, false},
        {"above 1 is 1", 2.0f, 1.0f, false},
        {"infinite is 1", inf, 1.0f, false},
        {"negative is flat", -0.5f, 0.0f, true},
        {"minus infinite is flat", -inf, 0.0f, true},
        {"not a number is flat", std::nanf(""), 0.0f, true},
        {"too little bent to tell from a plane", 1e-8f, 1e-8f, true},
        {"slightly bent is bent", 1e-6f, 1e-6f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CurvedScreen screen(6.0f, 3.0f, c.curvature);
        EXPECT_EQ(screen.curvature(), c.held);
        EXPECT_EQ(screen.flat(), c.flat);
        EXPECT_FLOAT_EQ(screen.arc(), pi * c.held);
        // A curvature of 0 has no finite radius; the expected value would divide by zero. Half
        // bent, it is 6 / (pi / 2), about 3.82.
        if (!c.flat) {
            EXPECT_FLOAT_EQ(screen.radius(), 6.0f / (pi * c.held)) << "the arc is as long as the width";
        }
    }
}

TEST(CurvedScreen, GridDensity) {
    struct Case {
        const char* why;
        float width, height, curvature;
        // Columns are width * curvature * 10, held between 4 and 64: half bent gives 6 * 0.5 * 10
        // = 30, and 100 wide gives 1000, cut to 64. Rows are height * 10 rounded down, at least 1,
        // whatever the curvature: 33.75 becomes 33.
        std::uint32_t columns, rows;
    };
    const Case cases[] = {
        {"a 1920 x 1080 monitor at 45 degrees, flat: counted as 0.1 bent", 6.0f, 3.375f, 0.0f, 6, 33},
        {"fully bent: one column a tenth of a unit", 6.0f, 3.375f, 1.0f, 60, 33},
        {"half bent", 6.0f, 3.375f, 0.5f, 30, 33},
        {"narrow: raised to 4 columns", 2.0f, 1.0f, 0.0f, 4, 10},
        {"huge: capped at 64 columns", 100.0f, 1.0f, 1.0f, 64, 10},
        {"an infinite width is huge too", inf, 1.0f, 1.0f, 64, 10},
        {"no width: the least columns", 0.0f, 1.0f, 1.0f, 4, 10},
        {"a width not a number: the least columns", std::nanf(""), 1.0f, 1.0f, 4, 10},
        {"no height: still one row", 6.0f, 0.0f, 0.0f, 6, 1},
        {"a negative height counts as none", 6.0f, -1.0f, 0.0f, 6, 1},
        {"a height not a number counts as none", 6.0f, std::nanf(""), 0.0f, 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CurvedScreen screen(c.width, c.height, c.curvature);
        // The limits have to apply before the conversion to an integer, since converting an
        // infinite, NaN or negative count to an unsigned type is undefined behaviour.
        EXPECT_EQ(screen.columns(), c.columns);
        EXPECT_EQ(screen.rows(), c.rows);
    }
}

TEST(CurvedScreen, PointsAndNormalsOfFlatAndBentScreens) {
    const float r = 6.0f / pi;           // radius of a fully bent screen 6 wide
    const float h = 6.0f / (pi / 2.0f);  // and of a half bent one
    const float s45 = std::sqrt(0.5f);   // sin and cos of a quarter of pi
    struct Case {
        const char* why;
        float curvature;
        glm::vec2 position;
        // With a = (x - 0.5) * arc and R the radius, a bent screen's point is (R sin a, (y - 0.5)
        // * height, -R (1 - cos a)). Half bent at x = 1, a is pi / 4 and R is 3.82, which gives x
        // = 2.70 and z = -1.12.
        glm::vec3 point;
        glm::vec3 normal;
    };
    const Case cases[] = {
        {"flat: the centre is the origin", 0.0f, {0.5f, 0.5f}, {0, 0, 0}, {0, 0, -1}},
        {"flat: (0, 0) is the bottom-left corner in the screen's space", 0.0f, {0, 0}, {-3, -1.5f, 0}, {0, 0, -1}},
        {"flat: (1, 1) the top-right", 0.0f, {1, 1}, {3, 1.5f, 0}, {0, 0, -1}},
        {"flat: beyond the picture the plane goes on", 0.0f, {1.5f, 0.5f}, {6, 0, 0}, {0, 0, -1}},
        {"bent: the middle stays on the plane", 1.0f, {0.5f, 0.5f}, {0, 0, 0}, {0, 0, -1}},
        {"half a cylinder: its left end", 1.0f, {0, 0.5f}, {-r, 0, -r}, {-1, 0, 0}},
        {"half a cylinder: its right end, top row", 1.0f, {1, 1}, {r, 1.5f, -r}, {1, 0, 0}},
        {"half bent: the right end an eighth of a turn round",
         0.5f,
         {1, 0},
         {h * s45, -1.5f, -h * (1 - s45)},
         {s45, 0, -s45}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CurvedScreen screen(6.0f, 3.0f, c.curvature);
        expect_near(screen.point(c.position), c.point);
        expect_near(screen.normal(c.position.x), c.normal);
    }
}

TEST(CurvedScreen, APictureGoesToAPointAndBackToTheSamePosition) {
    // 1e-8 takes the flat path and 3 is held as 1. At 1e-3 the radius is about 1910 while the arc
    // is only 0.0024 deep, so this value shows precision lost to a large radius.
    const float curvatures[] = {0.0f, 1e-8f, 1e-3f, 0.25f, 0.5f, 0.99f, 1.0f, 3.0f};
    // Both ends are included on purpose: rounding can put a point made from 0 or 1 a hair outside
    // the picture, and it must still be found.
    const float steps[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f};
    for (const float c : curvatures) {
        const CurvedScreen screen(6.0f, 3.375f, c);
        for (const float u : steps) {
            for (const float v : steps) {
                const auto back = screen.picture_position(screen.point({u, v}));
                ASSERT_TRUE(back.has_value()) << c << " " << u << "," << v;
                EXPECT_NEAR(back->x, u, 1e-5f) << c << " " << u << "," << v;
                EXPECT_NEAR(back->y, v, 1e-5f) << c << " " << u << "," << v;
            }
        }
    }
}

TEST(CurvedScreen, EdgesOfThePicture) {
    struct Case {
        const char* why;
        float width, height, curvature;
        glm::vec3 local;
        std::optional<glm::vec2> expected;
    };
    const float r = 6.0f / pi;
    // Flat, x is local x / width + 0.5: 3.0003 gives 1.00005 and is pulled back to 1, 3.0015 gives
    // 1.00025 and is off. The slack lies between those two. Bent, the angle about the arc's centre
    // counts: 0.1 past the end is about 93 degrees, or 1.017.
    const Case cases[] = {
        {"flat: the right edge itself", 6, 3, 0, {3, 0, 0}, glm::vec2(1, 0.5f)},
        {"flat: a rounding step past the right edge is the edge", 6, 3, 0, {3.0003f, 0, 0}, glm::vec2(1, 0.5f)},
        {"flat: further past it is off", 6, 3, 0, {3.0015f, 0, 0}, std::nullopt},
        {"flat: a rounding step below the bottom row is the row", 6, 3, 0, {0, -1.50015f, 0}, glm::vec2(0.5f, 0)},
        {"flat: above the top edge is off", 6, 3, 0, {0, 1.6f, 0}, std::nullopt},
        {"bent: the arc's end", 6, 3, 1, {r, 0, -r}, glm::vec2(1, 0.5f)},
        {"bent: past the arc's end, round the cylinder, is off", 6, 3, 1, {r, 0, -r - 0.1f}, std::nullopt},
        // Halfway from the arc's centre (z = -r) to the arc at three quarters of the picture:
        // off the axis, so only the right centre gives the arc's angle back.
        {"bent: in front of the arc, on the way to its centre",
         6,
         3,
         1,
         {0.5f * r * std::sin(pi / 4), 0, -r + 0.5f * r * std::cos(pi / 4)},
         glm::vec2(0.75f, 0.5f)},
        {"no width: no picture", 0, 3, 0, {0, 0, 0}, std::nullopt},
        {"a negative width: no picture", -6, 3, 0, {0, 0, 0}, std::nullopt},
        {"no height: no picture", 6, 0, 0, {0, 0, 0}, std::nullopt},
        {"a width not a number: no picture", std::nanf(""), 3, 0, {0, 0, 0}, std::nullopt},
        {"a point not a number is off", 6, 3, 0.5f, {std::nanf(""), 0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = CurvedScreen(c.width, c.height, c.curvature).picture_position(c.local);
        // Has to be an ASSERT: once both sides agree, a result that is present means an expected
        // value that can be read below.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_NEAR(got->x, c.expected->x, 1e-6f);
        EXPECT_NEAR(got->y, c.expected->y, 1e-6f);
        // The tolerance above would let 1.0000005 through; these exact bounds prove that a
        // position accepted by the slack is clamped.
        EXPECT_GE(got->x, 0.0f);
        EXPECT_LE(got->x, 1.0f);
        EXPECT_GE(got->y, 0.0f);
        EXPECT_LE(got->y, 1.0f);
    }
    // Unbounded, the same points say how far off they are.
    EXPECT_NEAR(CurvedScreen(6, 3, 0).position_of({4.5f, 3, 0}).x, 1.25f, 1e-6f);
    // 3 / 3 + 0.5 = 1.5: position_of neither clamps nor rejects, where picture_position would
    // return nothing.
    EXPECT_NEAR(CurvedScreen(6, 3, 0).position_of({4.5f, 3, 0}).y, 1.5f, 1e-6f);
}

}  // namespace
