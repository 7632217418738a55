#pragma once
// Helpers shared by the visibility systems and the renderer.

#include <array>
#include <optional>

#include <glm/glm.hpp>

#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "ostrel/world.hpp"

namespace ostrel::detail {

inline std::optional<Entity> target_window(World& world, const Camera& camera) {
    return camera_target_window(world, camera);
}

struct Frustum {
    std::array<glm::vec4, 6> planes;

    static Frustum from(const glm::mat4& m) {
        // Rows of the clip matrix give the six planes: -w <= x, y, z <= w.
        const glm::vec4 r0{m[0][0], m[1][0], m[2][0], m[3][0]};
        const glm::vec4 r1{m[0][1], m[1][1], m[2][1], m[3][1]};
        const glm::vec4 r2{m[0][2], m[1][2], m[2][2], m[3][2]};
        const glm::vec4 r3{m[0][3], m[1][3], m[2][3], m[3][3]};
        return {{r3 + r0, r3 - r0, r3 + r1, r3 - r1, r3 + r2, r3 - r2}};
    }

    bool intersects(const Aabb& local, const glm::mat4& model) const {
        // The world box around the transformed box: centre moves, extents through |M|.
        const glm::vec3 c = glm::vec3(model * glm::vec4(local.center, 1.0f));
        const glm::mat3 m(model);
        const glm::mat3 abs_m(glm::abs(m[0]), glm::abs(m[1]), glm::abs(m[2]));
        const glm::vec3 e = abs_m * local.half_extents;
        for (const auto& p : planes) {
            const glm::vec3 n(p);
            const float r = glm::dot(e, glm::abs(n));
            if (glm::dot(n, c) + p.w + r < 0.0f) return false;
        }
        return true;
    }
};

}  // namespace ostrel::detail
