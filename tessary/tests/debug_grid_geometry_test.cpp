// The debug grid's pure parts: the line generators, the uniform blocks of the two line
// materials, and the clipped shading worked out on the CPU.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "tessary/debug_grid/rendering.hpp"

namespace {

using namespace tessary::debug_grid;

// Checks line geometry, uniform bytes and shading as plain values, with no window or GPU. The
// generators return a flat list of positions, two per line, which segments() pairs up so that
// ends, order and counts can be compared. The material tests take the bytes from describe(),
// assert the block's size and then read them back with floats_at(). The shading test goes another
// way, through clipped_line_uniform() into shade_clipped_line(), which gives a colour or nothing
// for a discarded fragment. Several tests share the constant floor_grid, so changing it shifts
// expected numbers in all of them.
struct Segment {
    glm::vec3 from;
    glm::vec3 to;
};

std::vector<Segment> segments(const std::vector<glm::vec3>& positions) {
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has one to
    // return. An odd position at the end is reported here and then left out of the pairs.
    EXPECT_EQ(positions.size() % 2, 0u);
    std::vector<Segment> out;
    // Written as i + 1 < size() because size() - 1 would wrap round to a huge number for an empty
    // list.
    for (std::size_t i = 0; i + 1 < positions.size(); i += 2) out.push_back({positions[i], positions[i + 1]});
    return out;
}

// 16 lines per side, 10 units apart, so the grid reaches 160 from its centre, the half extent used
// in the tests below.
const Grid floor_grid{ostrel::AlphaMode::blend(), 16, {0.3f, 0.3f, 0.3f, 0.5f}, 10.0f};

TEST(DebugGridGeometry, SegmentCountsOfEachKindOfLine) {
    struct Case {
        const char* why;
        Grid grid;
        std::uint64_t sub_lines;
        // Main lines are 4 * count: two directions, two sides of the centre. Tracking adds the 2
        // centre lines. Sub lines are 4 * count * sub_lines: 4 * 16 * 9 = 576 for the floor, 4 * 1
        // * 3 = 12 for the small grid.
        std::size_t main, tracked_main, sub;  // segments
    };
    const Case cases[] = {
        {"the floor grid", floor_grid, 9, 64, 66, 576},
        {"one line per side", {ostrel::AlphaMode::blend(), 1, glm::vec4(1), 2.0f}, 3, 4, 6, 12},
        {"no sub lines", floor_grid, 0, 64, 66, 0},
        // The generators themselves draw nothing for no lines but the two centre lines of a
        // tracked grid, which shrink to points; the systems do not build such a grid at all.
        {"count 0", {ostrel::AlphaMode::blend(), 0, glm::vec4(1), 10.0f}, 9, 0, 2, 0},
    };
    for (const auto& c : cases) {
        const float size = half_extent(c.grid);
        // The main spacing divided by sub_lines + 1: three sub lines in a cell of 2 units stand
        // 0.5 apart.
        const float t = sub_spacing(c.grid, SubGrid{c.sub_lines, glm::vec4(1)});
        EXPECT_EQ(segments(main_grid_lines(c.grid, GridAlignment::Y)).size(), c.main) << c.why;
        EXPECT_EQ(segments(tracked_main_grid_lines(c.grid, GridAlignment::Y)).size(), c.tracked_main) << c.why;
        EXPECT_EQ(segments(sub_grid_lines(c.grid, c.sub_lines, t, size, GridAlignment::Y)).size(), c.sub) << c.why;
    }
}

TEST(DebugGridGeometry, FloorGridMainLinesRunEdgeToEdgeEveryTenUnits) {
    const auto lines = segments(main_grid_lines(floor_grid, GridAlignment::Y));
    ASSERT_EQ(lines.size(), 64u);
    // In order: for d = 10, 20, .., 160 the lines at x = +d, x = -d, z = +d, z = -d.
    for (std::size_t k = 0; k < 16; ++k) {
        // k = 0 gives 10 and k = 15 gives 160, so the outermost lines form the grid's border. The
        // four lines of one distance stand together, which is why they are indexed from 4 * k.
        const float d = 10.0f * static_cast<float>(k + 1);
        EXPECT_EQ(lines[4 * k].from, glm::vec3(d, 0, 160));
        EXPECT_EQ(lines[4 * k].to, glm::vec3(d, 0, -160));
        EXPECT_EQ(lines[4 * k + 1].from, glm::vec3(-d, 0, 160));
        EXPECT_EQ(lines[4 * k + 1].to, glm::vec3(-d, 0, -160));
        EXPECT_EQ(lines[4 * k + 2].from, glm::vec3(160, 0, d));
        EXPECT_EQ(lines[4 * k + 2].to, glm::vec3(-160, 0, d));
        EXPECT_EQ(lines[4 * k + 3].from, glm::vec3(160, 0, -d));
        EXPECT_EQ(lines[4 * k + 3].to, glm::vec3(-160, 0, -d));
    }
    // The tracked grid adds the two centre lines, along x, then along z.
    const auto tracked = segments(tracked_main_grid_lines(floor_grid, GridAlignment::Y));
    // The centre lines come after the 64 main lines, so those keep their indices whether the grid
    // is tracked or not.
    EXPECT_EQ(tracked[64].from, glm::vec3(160, 0, 0));
    EXPECT_EQ(tracked[64].to, glm::vec3(-160, 0, 0));
    EXPECT_EQ(tracked[65].from, glm::vec3(0, 0, 160));
    EXPECT_EQ(tracked[65].to, glm::vec3(0, 0, -160));
}

TEST(DebugGridGeometry, FloorGridSubLinesFillEveryWholeUnitBetweenTheMainLines) {
    // Nine lines cut a cell of 10 into ten parts, so the spacing is exactly 1 and the positions
    // below can be compared without a tolerance.
    const float t = sub_spacing(floor_grid, SubGrid{9, glm::vec4(1)});
    EXPECT_EQ(t, 1.0f);
    EXPECT_EQ(sub_spacing(floor_grid, SubGrid{0, glm::vec4(1)}), 10.0f);  // no sub lines: one per main cell
    const auto lines = segments(sub_grid_lines(floor_grid, 9, t, 160.0f, GridAlignment::Y));
    // A float key works because whole numbers of this size are exact; positions with rounding
    // errors would split one line into several keys.
    std::map<float, int> at_x;  // lines running along z, by their x
    for (const auto& s : lines) {
        // Sub lines lie slightly under the main lines' y = 0, so the two sets do not share a plane
        // and compete for the same depth.
        EXPECT_EQ(s.from.y, -0.001f);
        EXPECT_EQ(s.to.y, -0.001f);
        // Lines along x fail this test and are counted only in the total: 288 of each direction
        // make 576.
        if (s.from.x == s.to.x) {
            EXPECT_EQ(s.from.z, 160.0f);
            EXPECT_EQ(s.to.z, -160.0f);
            ++at_x[s.from.x];
        }
    }
    EXPECT_EQ(lines.size(), 576u);
    ASSERT_EQ(at_x.size(), 288u);  // +-1..159 without the multiples of 10
    for (const auto& [x, n] : at_x) {
        EXPECT_EQ(x, std::round(x)) << "sub lines sit on whole units";
        // fmod keeps the sign of x, so -15 gives -5 and -20 gives -0, which equals 0; one check
        // serves both sides of the centre.
        EXPECT_NE(std::fmod(x, 10.0f), 0.0f) << "no sub line on a main line";
        // Catches neighbouring cells that draw the same line twice, which the number of keys
        // cannot show.
        EXPECT_EQ(n, 1) << x;
    }
}

TEST(DebugGridGeometry, LinesAreMovedOntoTheGridsPlane) {
    struct Case {
        GridAlignment alignment;
        glm::vec3 expected;  // where (1, 2, 3) of the Y plane goes
    };
    const Case cases[] = {
        {GridAlignment::X, {2, 3, 1}},  // the normal coordinate lands on x
        {GridAlignment::Y, {1, 2, 3}},
        {GridAlignment::Z, {3, 1, 2}},  // ... on z
    };
    // The coordinates are rotated and not swapped in pairs: for X, y goes to x, z to y and x to z.
    // A rotation keeps the handedness that a swap would mirror.
    for (const auto& c : cases) EXPECT_EQ(orient({1, 2, 3}, c.alignment), c.expected);
    // A wall grid facing x: every main line lies in x = 0.
    for (const auto& p : main_grid_lines(floor_grid, GridAlignment::X)) EXPECT_EQ(p.x, 0.0f);
    // The small drop of the sub lines has to turn with the plane: on a Z grid it is found in z.
    for (const auto& p : sub_grid_lines(floor_grid, 9, 1.0f, 160.0f, GridAlignment::Z)) EXPECT_EQ(p.z, -0.001f);
}

TEST(DebugGridGeometry, AxisLinesRunThroughTheOriginInListOrder) {
    const GridAlignment axes[] = {GridAlignment::Z, GridAlignment::Y};
    // 5 is the reach to each side of the origin, so a line is 10 long. Z is listed before Y to
    // show that the result follows the list and not the order of the axes.
    const auto lines = segments(axis_lines(5.0f, axes));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].from, glm::vec3(0, 0, 5));
    EXPECT_EQ(lines[0].to, glm::vec3(0, 0, -5));
    EXPECT_EQ(lines[1].from, glm::vec3(0, 5, 0));
    EXPECT_EQ(lines[1].to, glm::vec3(0, -5, 0));

    const auto mesh = line_mesh(axis_lines(5.0f, axes));
    EXPECT_EQ(mesh.topology, ostrel::PrimitiveTopology::LineList);
    EXPECT_EQ(mesh.positions.size(), 4u);
    // Without indices a line list takes its vertices two by two, which is the layout the
    // generators produce.
    EXPECT_TRUE(mesh.normals.empty() && mesh.uvs.empty() && mesh.indices.empty());
}

// ---- uniform blocks -----------------------------------------------------------------------

std::vector<float> floats_at(const std::vector<std::byte>& bytes, std::size_t offset, std::size_t n) {
    std::vector<float> out(n);
    // Copied with memcpy because reading a byte buffer through a float pointer would break the
    // aliasing rules. Nothing checks the range: offset + 4 * n must fit in bytes, so callers
    // assert the size first.
    std::memcpy(out.data(), bytes.data() + offset, n * sizeof(float));
    return out;
}

TEST(DebugGridMaterials, ClippedLineUniformIsNinetySixBytesInShaderOrder) {
    struct Case {
        GridAlignment alignment;
        // A 1 for the two directions in the grid's plane and a 0 for its normal; multiplying a
        // difference by it drops the height from the distance.
        std::vector<float> in_plane;  // bytes 16-27
    };
    const Case cases[] = {
        {GridAlignment::X, {0, 1, 1}},
        {GridAlignment::Y, {1, 0, 1}},  // the floor: distances measured in x and z
        {GridAlignment::Z, {1, 1, 0}},
    };
    for (const auto& c : cases) {
        const ClippedLineMaterial m{ostrel::AlphaMode::blend(),
                                    {0.1f, 0.2f, 0.3f, 0.4f},
                                    {1, 0, 0, 1},
                                    {0, 1, 0, 0.9f},
                                    {0, 0, 1, 0.8f},
                                    150.0f,
                                    -2.5f,
                                    c.alignment};
        const auto desc = m.describe();
        ASSERT_EQ(desc.uniform.size(), 96u);
        EXPECT_EQ(desc.alpha_mode, ostrel::AlphaMode::blend());
        EXPECT_EQ(floats_at(desc.uniform, 0, 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
        EXPECT_EQ(floats_at(desc.uniform, 16, 3), c.in_plane);
        // The radius fills the last four bytes of the 16-byte slot that the three floats before it
        // begin.
        EXPECT_EQ(floats_at(desc.uniform, 28, 1), std::vector<float>{150.0f});
        EXPECT_EQ(floats_at(desc.uniform, 32, 1), std::vector<float>{-2.5f});
        EXPECT_EQ(floats_at(desc.uniform, 36, 3), (std::vector<float>{0, 0, 0}));  // std140 padding
        // A vec4 starts on a multiple of 16, so after the offset at 32 the first axis colour goes
        // to 48; three colours then end at 96.
        EXPECT_EQ(floats_at(desc.uniform, 48, 4), (std::vector<float>{1, 0, 0, 1}));
        EXPECT_EQ(floats_at(desc.uniform, 64, 4), (std::vector<float>{0, 1, 0, 0.9f}));
        EXPECT_EQ(floats_at(desc.uniform, 80, 4), (std::vector<float>{0, 0, 1, 0.8f}));
    }
}

TEST(DebugGridMaterials, SimpleLineUniformIsTheColourAlone) {
    const SimpleLineMaterial m{{0.25f, 0.5f, 0.75f, 1.0f}, ostrel::AlphaMode::mask(0.3f)};
    const auto desc = m.describe();
    // Four floats. The mask's threshold is not in the block; it travels in the description's alpha
    // mode.
    ASSERT_EQ(desc.uniform.size(), 16u);
    EXPECT_EQ(floats_at(desc.uniform, 0, 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(desc.alpha_mode, ostrel::AlphaMode::mask(0.3f));
}

// ---- clipped shading ----------------------------------------------------------------------

TEST(DebugGridShading, ClippedLinesAtTheirEdges) {
    const glm::vec4 grey{0.3f, 0.3f, 0.3f, 0.5f}, red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    // Defaults give the plain floor, so a case names just the offset or alignment it is about. The
    // radius is 150 throughout.
    const auto floor = [&](float offset = 0.0f, GridAlignment a = GridAlignment::Y) {
        return clipped_line_uniform(
            ClippedLineMaterial{ostrel::AlphaMode::blend(), grey, red, green, blue, 150.0f, offset, a});
    };
    struct Case {
        const char* why;
        ClippedLineUniform uniform;
        glm::vec3 camera, fragment;
        // The fade is a smoothstep over the squared distance from 0.6 r^2 = 13500 to r^2 = 22500.
        // At 130 away, 16900 is 0.378 of the way, the smoothstep gives 0.320, and 0.5 * 0.680 =
        // 0.33984. An axis colour is full up to 0.001 from its axis and gone at 0.002; at 0.0015
        // red and grey mix evenly, so red is (1 + 0.3) / 2 = 0.65 and alpha 0.75.
        std::optional<glm::vec4> expected;
    };
    const Case cases[] = {
        {"150.1 away in the plane: discarded", floor(), {0, 50, 5}, {150.1f, 0, 5}, std::nullopt},
        {"height does not count towards the radius", floor(), {0, 500, 5}, {100, 0, 5}, grey},
        {"exactly at the radius: kept, faded out", floor(), {0, 50, 5}, {150, 0, 5}, glm::vec4(0.3f, 0.3f, 0.3f, 0)},
        {"100 away: below 0.6 r^2, no fade", floor(), {0, 100, 5}, {100, 0, 5}, grey},
        {"116 away: the fade has not begun", floor(), {0, 100, 5}, {116, 0, 5}, grey},
        {"130 away: partly faded", floor(), {0, 100, 5}, {130, 0, 5}, glm::vec4(0.3f, 0.3f, 0.3f, 0.33984f)},
        {"a plain line seen grazing fades", floor(), {0, 1, 5}, {50, 0, 5}, glm::vec4(0.3f, 0.3f, 0.3f, 0.05198f)},
        {"the x axis seen grazing keeps red at full alpha", floor(), {0, 1, 5}, {50, 0, 0.0005f}, red},
        {"within 0.001 of the z axis: blue", floor(), {3, 20, 5}, {-0.001f, 0, 20}, blue},
        {"halfway between the x axis and the line colour",
         floor(),
         {0, 50, 5},
         {10, 0, 0.0015f},
         glm::vec4(0.65f, 0.15f, 0.15f, 0.75f)},
        {"0.002 from the x axis: the line colour", floor(), {0, 50, 5}, {10, 0, 0.002f}, grey},
        {"the y axis is green", floor(), {5, 1, 5}, {0, 10, 0}, green},
        {"the offset moves the axes along the normal", floor(2.0f), {0, 50, 5}, {30, 2, 0.0005f}, red},
        {"without it the same point is plain", floor(), {0, 50, 5}, {30, 2, 0.0005f}, grey},
        {"a wall grid measures the radius in y and z", floor(0.0f, GridAlignment::X), {500, 0, 5}, {0, 100, 5}, grey},
        {"... where the floor drops it", floor(), {500, 0, 5}, {0, 100, 5}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = shade_clipped_line(c.uniform, c.fragment, c.camera);
        // Stops at a mismatch, since the channel loop reads both optionals and a discarded
        // fragment has no colour to compare.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.why;
        if (!got) continue;
        // The faded alphas in the table are rounded to five decimals, so an exact comparison would
        // fail.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR((*got)[i], (*c.expected)[i], 1e-4f) << c.why << " channel " << i;
    }
}

}  // namespace
