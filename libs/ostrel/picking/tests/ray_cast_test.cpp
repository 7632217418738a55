/*
 * Checks the ray-cast functions on a small square, with no app or window. Most rays start at z = 5
 * and point along -Z, so the expected distances can be read off the positions.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "ostrel/picking/picking.hpp"

namespace {

using namespace ostrel;

// Two triangles: a 2 x 2 square in the XY plane facing +Z.
Mesh square() { return Mesh::rectangle(2.0f, 2.0f); }

// Puts the farther layer first, so a search that stopped at its first hit would give the wrong
// answer.
Mesh two_layers() {
    // The same square twice, at z = 0 and z = 1, listed far layer first.
    Mesh m = square();
    const auto n = static_cast<std::uint32_t>(m.positions.size());
    // The loops read from this copy because appending to a vector while iterating over it would
    // invalidate the iteration.
    const auto base = m;
    for (auto p : base.positions) m.positions.push_back(p + glm::vec3(0, 0, 1));
    for (auto nn : base.normals) m.normals.push_back(nn);
    for (auto uv : base.uvs) m.uvs.push_back(uv);
    // Works whether or not the rectangle comes with indices. Without them the vertices already
    // form triangles in order, and counting up to 2n covers both layers.
    if (base.indices.empty()) {
        m.indices.clear();
        for (std::uint32_t i = 0; i < 2 * n; ++i) m.indices.push_back(i);
    } else {
        // The second layer's vertices follow the first n, so with n = 4 index 2 becomes 6.
        for (auto i : base.indices) m.indices.push_back(i + n);
    }
    return m;
}

TEST(RayCast, HitsAndMissesOfASquare) {
    struct Case {
        const char* why;
        Ray3d ray;
        glm::mat4 model;
        std::optional<glm::vec3> expected;  // world hit position
        float distance;
    };
    const glm::mat4 id(1.0f);
    const glm::mat4 moved = glm::translate(id, {0, 0, -3});
    const glm::mat4 big = glm::scale(id, {3, 3, 3});
    const glm::mat4 turned = glm::rotate(id, 3.1415927f, {1, 0, 0});
    // The distances follow from the placement: moved to z = -3, the square is 5 + 3 = 8 away.
    // Scaled by 3, the point 1.5 is 0.5 in the square's own space, within its reach of 1, while
    // the unscaled square is missed at 1.5.
    const Case cases[] = {
        {"straight at the centre", {{0, 0, 5}, {0, 0, -1}}, id, glm::vec3(0, 0, 0), 5.0f},
        {"off centre, inside", {{0.5f, -0.9f, 5}, {0, 0, -1}}, id, glm::vec3(0.5f, -0.9f, 0), 5.0f},
        {"beside the square", {{1.5f, 0, 5}, {0, 0, -1}}, id, std::nullopt, 0},
        {"pointing away: the square is behind", {{0, 0, 5}, {0, 0, 1}}, id, std::nullopt, 0},
        {"parallel to the plane", {{-5, 0, 0}, {1, 0, 0}}, id, std::nullopt, 0},
        {"from behind still hits", {{0, 0, -5}, {0, 0, 1}}, id, glm::vec3(0, 0, 0), 5.0f},
        {"moved square: distance in world units", {{0, 0, 5}, {0, 0, -1}}, moved, glm::vec3(0, 0, -3), 8.0f},
        {"scaled square: 1.5 is inside a 6-wide square",
         {{1.5f, 1.5f, 5}, {0, 0, -1}},
         big,
         glm::vec3(1.5f, 1.5f, 0),
         5.0f},
        {"turned over about X, as screens are", {{0.2f, 0.3f, 5}, {0, 0, -1}}, turned, glm::vec3(0.2f, 0.3f, 0), 5.0f},
    };
    for (const auto& c : cases) {
        const auto hit = ray_cast_mesh(c.ray, square(), c.model);
        // Stops the test on a mismatch, so the code below can read both values once a hit exists.
        ASSERT_EQ(hit.has_value(), c.expected.has_value()) << c.why;
        if (!hit) continue;
        EXPECT_NEAR(hit->position.x, c.expected->x, 1e-5f) << c.why;
        EXPECT_NEAR(hit->position.y, c.expected->y, 1e-5f) << c.why;
        EXPECT_NEAR(hit->position.z, c.expected->z, 1e-5f) << c.why;
        EXPECT_NEAR(hit->distance, c.distance, 1e-5f) << c.why;
        // Holds for the scaled square too, because the normal is brought back to unit length after
        // the transform.
        EXPECT_NEAR(glm::length(hit->normal), 1.0f, 1e-5f) << c.why;
    }
}

TEST(RayCast, NormalFollowsTheModelsRotation) {
    const auto hit = ray_cast_mesh({{0, 0, 5}, {0, 0, -1}}, square(),
                                   glm::rotate(glm::mat4(1.0f), 3.1415927f, {1, 0, 0}));
    ASSERT_TRUE(hit);
    // Half a turn about X takes +Z to -Z. The normal then points away from the ray's origin: it
    // follows the surface and is not flipped towards the viewer.
    EXPECT_NEAR(hit->normal.z, -1.0f, 1e-5f);
}

TEST(RayCast, NearestLayerWinsWhateverTheTriangleOrder) {
    const auto hit = ray_cast_mesh({{0, 0, 5}, {0, 0, -1}}, two_layers(), glm::mat4(1.0f));
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->position.z, 1.0f, 1e-5f);
    // The layer at z = 1 is 4 away from the origin at z = 5, the one at z = 0 is 5 away.
    EXPECT_NEAR(hit->distance, 4.0f, 1e-5f);
}

TEST(RayCast, LinesAndBrokenIndicesAreNeverHit) {
    Mesh lines = square();
    lines.topology = PrimitiveTopology::LineList;
    EXPECT_FALSE(ray_cast_mesh({{0, 0, 5}, {0, 0, -1}}, lines, glm::mat4(1.0f)));

    Mesh broken = square();
    // The list holds this one triangle, so skipping it leaves nothing to hit.
    broken.indices = {0, 1, 99};  // points past the vertices
    EXPECT_FALSE(ray_cast_mesh({{0, 0, 5}, {0, 0, -1}}, broken, glm::mat4(1.0f)));
}

TEST(RayCast, BoxTestAgreesWithTheTriangles) {
    // The box is flat in z, so its entry and exit distances coincide and the test has to accept
    // them as equal.
    const auto box = *square().compute_aabb();
    const glm::mat4 id(1.0f);
    EXPECT_TRUE(ray_hits_aabb({{0, 0, 5}, {0, 0, -1}}, box, id));
    EXPECT_FALSE(ray_hits_aabb({{1.5f, 0, 5}, {0, 0, -1}}, box, id));
    EXPECT_FALSE(ray_hits_aabb({{0, 0, 5}, {0, 0, 1}}, box, id));  // behind
    // Doubling the square brings 1.5 to 0.75 in its own space, inside the box that the same ray
    // missed above.
    EXPECT_TRUE(ray_hits_aabb({{1.5f, 0, 5}, {0, 0, -1}}, box, glm::scale(id, {2, 2, 2})));
}

}  // namespace
