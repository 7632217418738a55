/*
 * Casts world rays at triangle meshes and boxes by moving the ray into the mesh's own space, so no
 * vertex has to be transformed. to_local leaves the ray parameter t unchanged, which lets
 * ray_cast_mesh and ray_hits_aabb work on local data and still speak of the world ray. Of all
 * triangles the smallest t wins, and the normal is worked out for that winner alone. Distances are
 * world units as long as the ray's direction has unit length.
 */
#include <array>
#include <cmath>
#include <limits>

#include "ostrel/picking/picking.hpp"

namespace ostrel {

namespace {

struct LocalRay {
    glm::vec3 origin;
    glm::vec3 direction;  // not unit length: t stays the world distance
};

// The 1 in the fourth component lets translation move the origin; the 0 keeps it off the
// direction. With a scale of 3, an origin at z = 5 becomes 5/3 and a direction of -1 becomes -1/3,
// so the plane z = 0 is still met at t = 5. The model must be invertible.
LocalRay to_local(const Ray3d& ray, const glm::mat4& model) {
    const glm::mat4 inverse = glm::inverse(model);
    return {glm::vec3(inverse * glm::vec4(ray.origin, 1.0f)), glm::vec3(inverse * glm::vec4(ray.direction, 0.0f))};
}

// u and v are the weights of corners b and c; corner a has the rest, 1 - u - v.
struct TriangleHit {
    float t, u, v;
};

// Möller-Trumbore, without culling: a screen seen from behind is still in the way.
std::optional<TriangleHit> ray_triangle(const LocalRay& ray, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    constexpr float epsilon = 1e-9f;
    const glm::vec3 e1 = b - a, e2 = c - a;
    const glm::vec3 p = glm::cross(ray.direction, e2);
    const float det = glm::dot(e1, p);
    // A triangle without area also gives a zero determinant and leaves here, before the division.
    if (std::abs(det) < epsilon) return std::nullopt;  // parallel to the triangle's plane
    const float inv = 1.0f / det;
    const glm::vec3 s = ray.origin - a;
    const float u = glm::dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f) return std::nullopt;
    const glm::vec3 q = glm::cross(s, e1);
    const float v = glm::dot(ray.direction, q) * inv;
    // The sum matters as well: u = 0.6 and v = 0.6 are each in range, but 1.2 lies beyond the edge
    // from b to c. Points exactly on an edge count as hits.
    if (v < 0.0f || u + v > 1.0f) return std::nullopt;
    const float t = glm::dot(e2, q) * inv;
    if (t < 0.0f) return std::nullopt;  // behind the origin
    return TriangleHit{t, u, v};
}

}  // namespace

std::optional<MeshHit> ray_cast_mesh(const Ray3d& ray, const Mesh& mesh, const glm::mat4& model) {
    if (mesh.topology != PrimitiveTopology::TriangleList) return std::nullopt;
    const auto local = to_local(ray, model);
    const auto& pos = mesh.positions;
    const bool indexed = !mesh.indices.empty();
    const std::size_t count = indexed ? mesh.indices.size() : pos.size();
    // Normals are used only when there is one per position, so the index check in the loop covers
    // both arrays.
    const bool has_normals = mesh.normals.size() == pos.size();

    std::optional<TriangleHit> best;
    std::array<std::uint32_t, 3> best_tri{};
    // Written as i + 2 < count because count - 2 would wrap around on an empty mesh. One or two
    // leftover vertices are ignored.
    for (std::size_t i = 0; i + 2 < count; i += 3) {
        const std::array<std::uint32_t, 3> tri =
            indexed ? std::array<std::uint32_t, 3>{mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]}
                    : std::array<std::uint32_t, 3>{static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(i + 1),
                                                   static_cast<std::uint32_t>(i + 2)};
        // Indices past the end come from a broken mesh; skip the triangle, not the mesh.
        if (tri[0] >= pos.size() || tri[1] >= pos.size() || tri[2] >= pos.size()) continue;
        const auto hit = ray_triangle(local, pos[tri[0]], pos[tri[1]], pos[tri[2]]);
        if (hit && (!best || hit->t < best->t)) {
            best = hit;
            best_tri = tri;
        }
    }
    if (!best) return std::nullopt;

    glm::vec3 local_normal;
    if (has_normals) {
        const float w = 1.0f - best->u - best->v;
        local_normal = mesh.normals[best_tri[0]] * w + mesh.normals[best_tri[1]] * best->u +
                       mesh.normals[best_tri[2]] * best->v;
    } else {
        // Without normals the face's own is used; its side follows the winding order of the
        // corners.
        local_normal = glm::cross(pos[best_tri[1]] - pos[best_tri[0]], pos[best_tri[2]] - pos[best_tri[0]]);
    }
    // The inverse transpose keeps normals perpendicular under uneven scale. Scaling x by 2 turns
    // the normal (1, 1, 0) into (0.5, 1, 0) and the surface direction (1, -1, 0) into (2, -1, 0):
    // their dot product is still 0.
    const glm::mat3 normal_matrix = glm::transpose(glm::inverse(glm::mat3(model)));
    glm::vec3 normal = normal_matrix * local_normal;
    const float len = glm::length(normal);
    // Vertex normals that cancel out give a zero vector here instead of a division by zero.
    normal = len > 0.0f ? normal / len : glm::vec3(0.0f);
    return MeshHit{best->t, ray.origin + ray.direction * best->t, normal};
}

bool ray_hits_aabb(const Ray3d& ray, const Aabb& box, const glm::mat4& model) {
    const auto local = to_local(ray, model);
    const glm::vec3 lo = box.min(), hi = box.max();
    // Starting near at 0 rules out boxes behind the origin: a box spanning t = -6 to -4 ends with
    // far = -4, below near. A ray that starts inside the box hits.
    float near = 0.0f, far = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        const float o = local.origin[axis], d = local.direction[axis];
        // Running parallel to this pair of faces, the ray is either outside them for good or not
        // limited by them, and dividing by d would be meaningless.
        if (std::abs(d) < 1e-12f) {
            if (o < lo[axis] || o > hi[axis]) return false;
            continue;
        }
        float t0 = (lo[axis] - o) / d, t1 = (hi[axis] - o) / d;
        if (t0 > t1) std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
        // Equal values still pass, which flat boxes depend on: a square without thickness gives
        // near = far.
        if (near > far) return false;
    }
    return true;
}

std::optional<Ray3d> window_position_to_ray(const Camera& camera, const PerspectiveProjection& projection,
                                            const GlobalTransform& transform, glm::vec2 window_position) {
    // The renderer keeps a camera's viewport in the window's logical pixels, so a window
    // position is already a viewport position.
    return viewport_to_world(camera, projection, transform, window_position);
}

}  // namespace ostrel
