/*
 * Builds the screen as a grid of shared vertices, row by row, then joins each cell's four corners
 * into two triangles. The index arithmetic relies on that vertex order, so both loops must change
 * together.
 */
#include "tessary/data/screen_mesh.hpp"

#include <cstddef>
#include <cstdint>

#include "tessary/data/curved_screen.hpp"

namespace tessary::data {

ostrel::Mesh curved_screen_mesh(float width, float height, float curvature) {
    const CurvedScreen screen(width, height, curvature);
    const std::uint32_t rows = screen.rows();
    const std::uint32_t columns = screen.columns();

    ostrel::Mesh mesh;
    // Cells need one more vertex than their number each way: 2 rows of 4 columns take 15.
    const std::size_t count = std::size_t{rows + 1} * (columns + 1);
    mesh.positions.reserve(count);
    mesh.normals.reserve(count);
    mesh.uvs.reserve(count);
    for (std::uint32_t r = 0; r <= rows; ++r) {
        const float v = static_cast<float>(r) / static_cast<float>(rows);
        for (std::uint32_t k = 0; k <= columns; ++k) {
            const float u = static_cast<float>(k) / static_cast<float>(columns);
            mesh.positions.push_back(screen.point({u, v}));
            mesh.normals.push_back(screen.normal(u));
            mesh.uvs.emplace_back(u, v);
        }
    }
    mesh.indices.reserve(std::size_t{rows} * columns * 6);
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t k = 0; k < columns; ++k) {
            // With 4 columns, the cell at r = 1, k = 2 starts at i = 7 and gives triangles 7, 12,
            // 8 and 8, 12, 13.
            const std::uint32_t i = r * (columns + 1) + k;
            mesh.indices.insert(mesh.indices.end(),
                                {i, i + columns + 1, i + 1, i + 1, i + columns + 1, i + columns + 2});
        }
    }
    return mesh;
}

}  // namespace tessary::data
