#include "tessary/data/screen_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tessary::data {

namespace {

constexpr float pi = 3.1415927f;
constexpr float flat_angle = 1.1920929e-7f;  // below this the arc is a plane
constexpr float cells_per_unit = 10.0f;
constexpr std::uint32_t min_columns = 4;
constexpr std::uint32_t max_columns = 64;

// A float cut to a whole count: negative or not a number is 0, too large the largest.
std::uint32_t whole_count(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= static_cast<float>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(v);
}

}  // namespace

ostrel::Mesh curved_screen_mesh(float width, float height, float curvature) {
    const float c = curvature >= 0.0f ? std::min(curvature, 1.0f) : 0.0f;  // NaN is flat too
    const float theta = pi * c;
    const float radius = width / theta;
    // Rows follow the height so tall screens bend smoothly too; at least one row.
    const std::uint32_t rows = std::max<std::uint32_t>(whole_count(height * cells_per_unit), 1);
    // Columns follow the arc, a flat screen getting the fewest; capped so that a huge screen
    // does not cost thousands of triangles.
    const std::uint32_t columns =
        std::clamp(whole_count(std::max(c, 0.1f) * (width * cells_per_unit)), min_columns, max_columns);
    const bool flat = std::abs(theta) < flat_angle;

    ostrel::Mesh mesh;
    const std::size_t count = std::size_t{rows + 1} * (columns + 1);
    mesh.positions.reserve(count);
    mesh.normals.reserve(count);
    mesh.uvs.reserve(count);
    for (std::uint32_t r = 0; r <= rows; ++r) {
        const float v = static_cast<float>(r) / static_cast<float>(rows);
        const float y = (v - 0.5f) * height;
        for (std::uint32_t k = 0; k <= columns; ++k) {
            const float u = static_cast<float>(k) / static_cast<float>(columns);
            if (flat) {
                mesh.positions.emplace_back((u - 0.5f) * width, y, 0.0f);
                mesh.normals.emplace_back(0.0f, 0.0f, -1.0f);
            } else {
                const float phi = (u - 0.5f) * theta;
                mesh.positions.emplace_back(radius * std::sin(phi), y, -radius * (1.0f - std::cos(phi)));
                mesh.normals.emplace_back(std::sin(phi), 0.0f, -std::cos(phi));
            }
            mesh.uvs.emplace_back(u, v);
        }
    }
    mesh.indices.reserve(std::size_t{rows} * columns * 6);
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t k = 0; k < columns; ++k) {
            const std::uint32_t i = r * (columns + 1) + k;
            mesh.indices.insert(mesh.indices.end(),
                                {i, i + columns + 1, i + 1, i + 1, i + columns + 1, i + columns + 2});
        }
    }
    return mesh;
}

}  // namespace tessary::data
