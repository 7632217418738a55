// The screen mesh: cell counts, size, orientation and bending.

#include <cmath>

#include <gtest/gtest.h>

#include "tessary/data/screen_mesh.hpp"

namespace {

using tessary::data::curved_screen_mesh;

TEST(CurvedScreenMesh, CellCountsAndExtent) {
    struct Case {
        float w, h, c;
        std::size_t columns, rows;
        const char* why;
    };
    const Case cases[] = {
        {6.0f, 3.375f, 0.0f, 6, 33, "a 1920 x 1080 monitor at 45 degrees: 0.1 x 60 columns"},
        {2.0f, 1.0f, 0.0f, 4, 10, "0.1 x 20 = 2 columns is raised to the least, 4"},
        {6.0f, 3.375f, 1.0f, 60, 33, "fully bent: one column a tenth of a unit"},
        {100.0f, 1.0f, 1.0f, 64, 10, "columns are capped at 64, not 1000"},
        {6.0f, 0.0f, 0.0f, 6, 1, "no height: still one row of cells"},
        {6.0f, -1.0f, 0.0f, 6, 1, "a negative height counts as none"},
        {6.0f, 3.375f, 2.0f, 60, 33, "a curvature above 1 is 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto mesh = curved_screen_mesh(c.w, c.h, c.c);
        EXPECT_EQ(mesh.positions.size(), (c.columns + 1) * (c.rows + 1));
        EXPECT_EQ(mesh.normals.size(), mesh.positions.size());
        EXPECT_EQ(mesh.uvs.size(), mesh.positions.size());
        EXPECT_EQ(mesh.indices.size(), c.columns * c.rows * 6);
        for (const auto i : mesh.indices) ASSERT_LT(i, mesh.positions.size());
    }
}

TEST(CurvedScreenMesh, FlatFacesMinusZAndSpansItsSize) {
    const auto mesh = curved_screen_mesh(6.0f, 3.375f, 0.0f);
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        EXPECT_EQ(mesh.positions[i].z, 0.0f);
        EXPECT_EQ(mesh.normals[i], glm::vec3(0.0f, 0.0f, -1.0f));
    }
    const auto box = *mesh.compute_aabb();
    EXPECT_NEAR(box.min().x, -3.0f, 1e-6f);
    EXPECT_NEAR(box.max().x, 3.0f, 1e-6f);
    EXPECT_NEAR(box.min().y, -1.6875f, 1e-6f);
    EXPECT_NEAR(box.max().y, 1.6875f, 1e-6f);
    // The first vertex is the bottom-left corner with texture coordinate (0, 0), the last
    // the top-right with (1, 1): the half turn of the arrangements puts v = 0 on top.
    EXPECT_EQ(mesh.uvs.front(), glm::vec2(0.0f, 0.0f));
    EXPECT_EQ(mesh.uvs.back(), glm::vec2(1.0f, 1.0f));
    EXPECT_NEAR(mesh.positions.front().y, -1.6875f, 1e-6f);
}

TEST(CurvedScreenMesh, BentIntoHalfACylinderAtFullCurvature) {
    const auto mesh = curved_screen_mesh(6.0f, 3.375f, 1.0f);
    const float r = 6.0f / 3.1415927f;
    // The side edges (first and last column of the first row) stand at x = ±R, z = -R,
    // their normals pointing sideways.
    const auto& left = mesh.positions[0];
    const auto& right = mesh.positions[60];
    EXPECT_NEAR(left.x, -r, 1e-4f);
    EXPECT_NEAR(left.z, -r, 1e-4f);
    EXPECT_NEAR(right.x, r, 1e-4f);
    EXPECT_NEAR(right.z, -r, 1e-4f);
    EXPECT_NEAR(mesh.normals[0].x, -1.0f, 1e-5f);
    EXPECT_NEAR(mesh.normals[60].x, 1.0f, 1e-5f);
    // The middle stays on the plane z = 0.
    EXPECT_NEAR(mesh.positions[30].z, 0.0f, 1e-6f);
}

TEST(CurvedScreenMesh, OutOfRangeCurvaturesAreHeld) {
    EXPECT_EQ(curved_screen_mesh(6.0f, 3.375f, 2.0f).positions, curved_screen_mesh(6.0f, 3.375f, 1.0f).positions);
    EXPECT_EQ(curved_screen_mesh(6.0f, 3.375f, -1.0f).positions, curved_screen_mesh(6.0f, 3.375f, 0.0f).positions);
    // Not a number would make every vertex NaN: it counts as flat.
    EXPECT_EQ(curved_screen_mesh(6.0f, 3.375f, std::nanf("")).positions,
              curved_screen_mesh(6.0f, 3.375f, 0.0f).positions);
}

}  // namespace
