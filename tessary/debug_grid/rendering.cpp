/*
 * Builds the grid's lines as pairs of points, packs the two materials' settings into the bytes
 * their shaders read, and works out the clipped shading on the CPU. The line builders take y as
 * the height and pass each point through `orient`, except `axis_lines`, which starts from world
 * axes. Packing and CPU shading share `ClippedLineUniform`, so a change to its fields touches
 * both, and the shader too.
 */
#include "tessary/debug_grid/rendering.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>

#include "tessary/shaders/clipped_line.hpp"
#include "tessary/shaders/simple_line.hpp"

namespace tessary::debug_grid {

namespace {

// Sub lines sit this far below the plane, so that where a sub line would cross a main line
// the main line wins the depth test.
constexpr float sub_line_drop = 0.001f;

// The shader's edges of the axis colour: full within LOW of an axis, gone by HIGH.
constexpr float axis_low = 0.001f;
constexpr float axis_high = 0.002f;

// As GLSL defines it.
float smoothstep(float edge0, float edge1, float x) {
    // Needs edge0 below edge1, as equal edges would divide by zero.
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

glm::vec4 mix(glm::vec4 a, glm::vec4 b, float t) { return a * (1.0f - t) + b * t; }

// The four segments at +d and -d on both in-plane axes, at height y.
void push_square_lines(std::vector<glm::vec3>& out, float d, float size, float y, GridAlignment alignment) {
    out.push_back(orient({d, y, size}, alignment));
    out.push_back(orient({d, y, -size}, alignment));
    out.push_back(orient({-d, y, size}, alignment));
    out.push_back(orient({-d, y, -size}, alignment));
    out.push_back(orient({size, y, d}, alignment));
    out.push_back(orient({-size, y, d}, alignment));
    out.push_back(orient({size, y, -d}, alignment));
    out.push_back(orient({-size, y, -d}, alignment));
}

template <std::size_t N>
std::array<std::byte, N> bytes_of(const void* data) {
    std::array<std::byte, N> out;
    std::memcpy(out.data(), data, N);
    return out;
}

}  // namespace

// ---- geometry -----------------------------------------------------------------------------

glm::vec3 orient(glm::vec3 p, GridAlignment alignment) {
    // Each case rotates the coordinates so that p.y, the height, lands on the normal: (5, -0.001,
    // 160) becomes (-0.001, 160, 5) for X and (160, 5, -0.001) for Z.
    switch (alignment) {
        case GridAlignment::X: return {p.y, p.z, p.x};
        case GridAlignment::Y: return p;
        case GridAlignment::Z: return {p.z, p.x, p.y};
    }
    return p;
}

std::vector<glm::vec3> main_grid_lines(const Grid& grid, GridAlignment alignment) {
    const float size = half_extent(grid);
    std::vector<glm::vec3> out;
    out.reserve(8 * grid.count);
    // Starts at 1 because d = 0 would put +d and -d on the same centre line; that line is left to
    // `grid_axis_mesher`.
    for (std::uint64_t k = 1; k <= grid.count; ++k) {
        push_square_lines(out, static_cast<float>(k) * grid.spacing, size, 0.0f, alignment);
    }
    return out;
}

std::vector<glm::vec3> tracked_main_grid_lines(const Grid& grid, GridAlignment alignment) {
    const float size = half_extent(grid);
    std::vector<glm::vec3> out;
    out.reserve(8 * grid.count + 4);
    for (std::uint64_t k = 1; k <= grid.count; ++k) {
        push_square_lines(out, static_cast<float>(k) * grid.spacing, size, 0.0f, alignment);
    }
    out.push_back(orient({size, 0.0f, 0.0f}, alignment));
    out.push_back(orient({-size, 0.0f, 0.0f}, alignment));
    out.push_back(orient({0.0f, 0.0f, size}, alignment));
    out.push_back(orient({0.0f, 0.0f, -size}, alignment));
    return out;
}

std::vector<glm::vec3> sub_grid_lines(const Grid& grid, std::uint64_t line_count, float sub_spacing, float size,
                                      GridAlignment alignment) {
    std::vector<glm::vec3> out;
    out.reserve(8 * grid.count * line_count);
    for (std::uint64_t i = 0; i < grid.count; ++i) {
        // Starts one sub step past the main line: with spacing 10, 9 lines and a sub step of 1,
        // cell 1 starts at 11 and its lines run from 11 to 19, clear of the main lines at 10 and
        // 20.
        const float cell_start = static_cast<float>(i) * grid.spacing + sub_spacing;
        for (std::uint64_t k = 1; k <= line_count; ++k) {
            // One rounding for the whole step, so the lines of a cell stay evenly spaced.
            const float d = std::fma(static_cast<float>(k - 1), sub_spacing, cell_start);
            push_square_lines(out, d, size, -sub_line_drop, alignment);
        }
    }
    return out;
}

std::vector<glm::vec3> axis_lines(float size, std::span<const GridAlignment> axes) {
    std::vector<glm::vec3> out;
    out.reserve(2 * axes.size());
    for (const auto axis : axes) {
        const glm::vec3 end = unit_vector(axis) * size;
        out.push_back(end);
        out.push_back(-end);
    }
    return out;
}

ostrel::Mesh line_mesh(std::vector<glm::vec3> positions) {
    ostrel::Mesh mesh;
    mesh.topology = ostrel::PrimitiveTopology::LineList;
    mesh.positions = std::move(positions);
    return mesh;
}

// ---- materials ----------------------------------------------------------------------------

std::string_view SimpleLineMaterial::fragment_shader() { return shaders::simple_line; }

ostrel::MaterialDesc SimpleLineMaterial::describe() const {
    ostrel::MaterialDesc desc;
    const auto bytes = simple_line_uniform_bytes(*this);
    desc.uniform.assign(bytes.begin(), bytes.end());
    desc.alpha_mode = alpha_mode;
    return desc;
}

std::string_view ClippedLineMaterial::fragment_shader() { return shaders::clipped_line; }

ostrel::MaterialDesc ClippedLineMaterial::describe() const {
    ostrel::MaterialDesc desc;
    const auto bytes = uniform_bytes(clipped_line_uniform(*this));
    desc.uniform.assign(bytes.begin(), bytes.end());
    desc.alpha_mode = alpha_mode;
    return desc;
}

ClippedLineUniform clipped_line_uniform(const ClippedLineMaterial& material) {
    // The values go in the struct's field order. For Y the mask is (1, 0, 1), which keeps the
    // in-plane coordinates when multiplied; the padding is set to zero so that every byte handed
    // over has a value.
    return ClippedLineUniform{material.color,        glm::vec3(1.0f) - unit_vector(material.alignment),
                              material.radius,       material.offset,
                              {0.0f, 0.0f, 0.0f},    material.x_axis_color,
                              material.y_axis_color, material.z_axis_color};
}

std::array<std::byte, 96> uniform_bytes(const ClippedLineUniform& uniform) { return bytes_of<96>(&uniform); }

std::array<std::byte, 16> simple_line_uniform_bytes(const SimpleLineMaterial& material) {
    return bytes_of<16>(&material.color);
}

std::optional<glm::vec4> shade_clipped_line(const ClippedLineUniform& u, glm::vec3 fragment, glm::vec3 camera) {
    const glm::vec3 normal_axis = glm::vec3(1.0f) - u.alignment;
    const glm::vec3 to_camera = camera - fragment;
    const glm::vec3 in_plane = to_camera * u.alignment;
    const float dist2 = glm::dot(in_plane, in_plane);
    const float r2 = u.radius * u.radius;
    if (dist2 > r2) return std::nullopt;

    // Takes the plane's offset out, so that the axis lines are looked for in the grid's plane. A
    // fragment is on the x axis when both y and z are near 0, hence the larger of the two.
    const glm::vec3 q = glm::abs(fragment - normal_axis * u.offset);
    const float xmix = smoothstep(axis_low, axis_high, std::max(q.y, q.z));
    const float ymix = smoothstep(axis_low, axis_high, std::max(q.x, q.z));
    const float zmix = smoothstep(axis_low, axis_high, std::max(q.x, q.y));
    // x is mixed outermost, so it wins where axes meet; with every mix at 1 the plain colour
    // remains.
    glm::vec4 shaded = mix(u.x_axis_color, mix(u.y_axis_color, mix(u.z_axis_color, u.color, zmix), ymix), xmix);

    const glm::vec3 n = glm::abs(glm::normalize(to_camera) * normal_axis);
    // n holds only the view's part along the normal. At 0.1 or more nothing fades; at 0.05 the
    // smoothstep is at its middle, 0.5; at 0 the view lies in the plane and the fade is full.
    const float normal_mix = smoothstep(0.9f, 1.0f, 1.0f - std::max({n.x, n.y, n.z}));
    // The fade runs on squared distance from 0.6 r2, so it begins at about 0.77 of the radius: 116
    // units for a radius of 150.
    const float dist_mix = smoothstep(0.6f * r2, r2, dist2);
    const float axis_mix = std::min({xmix, ymix, zmix});
    // axis_mix is 0 on an axis line, so the smaller value cancels the grazing fade there, while
    // the distance fade still applies.
    shaded.a *= 1.0f - std::max(dist_mix, std::min(axis_mix, normal_mix));
    return shaded;
}

}  // namespace tessary::debug_grid
