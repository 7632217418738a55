#pragma once
// Meshes: positions, optional normals and texture coordinates, optional u32 indices.

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "ostrel/render/assets.hpp"

namespace ostrel {

enum class PrimitiveTopology : std::uint8_t { TriangleList, LineList, LineStrip };

// Axis-aligned box in the mesh's own space.
struct Aabb {
    glm::vec3 center{0.0f};
    glm::vec3 half_extents{0.0f};
    glm::vec3 min() const { return center - half_extents; }
    glm::vec3 max() const { return center + half_extents; }
    static Aabb from_min_max(glm::vec3 lo, glm::vec3 hi) { return {(lo + hi) * 0.5f, (hi - lo) * 0.5f}; }
    friend bool operator==(const Aabb&, const Aabb&) = default;
};

struct Mesh {
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;      // empty, or one per position
    std::vector<glm::vec2> uvs;          // empty, or one per position
    std::vector<std::uint32_t> indices;  // empty: positions are drawn in order

    // The box around the positions; nothing for an empty mesh.
    std::optional<Aabb> compute_aabb() const;

    // A w x h rectangle in the XY plane facing +Z, uv (0,0) at the top-left corner.
    static Mesh rectangle(float w, float h);
};

// The mesh an entity shows.
struct Mesh3d {
    Handle<Mesh> handle;
};

}  // namespace ostrel
