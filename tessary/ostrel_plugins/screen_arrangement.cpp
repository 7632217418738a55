/*
 * Works out where screens stand from their sizes, counts and order alone, keeping no state between
 * calls. Sizes become centres along an axis by adding half of each neighbour and a gap; the grid
 * does this once for its columns and once for its rows, then bends the result around the middle
 * column. Unless it continues from a screen already there, a layout counts from the centre of its
 * first screen or column, not from its own middle. Lists come back in the order of the input, so
 * callers can pair them by index.
 */
#include "tessary/ostrel_plugins/screen_arrangement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/gtc/quaternion.hpp>

namespace tessary {

namespace {

// A float made a signed 32-bit count; not a number is 0, out of range saturates.
std::int32_t to_i32(float v) {
    if (std::isnan(v)) return 0;
    // The nearest float to 2147483647 is 2147483648, so `>=` catches each value the cast below
    // could not represent; such a cast is undefined behaviour.
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Rows and columns a reset uses for up to 9 screens, by rows x columns.
constexpr std::pair<std::int32_t, std::int32_t> reset_table[9] = {
    {1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 3}, {2, 3}, {3, 3}, {3, 3}, {3, 3},
};

// Offsets of consecutive spans placed `gap` apart, the first centred on 0.
std::vector<float> centres(const std::vector<float>& extents, float gap) {
    std::vector<float> out;
    float at = 0.0f;
    for (std::size_t i = 0; i < extents.size(); ++i) {
        // Extents 2 and 4 with a gap of 0.1 give the centres 0 and 1 + 0.1 + 2 = 3.1.
        if (i > 0) at += extents[i - 1] * 0.5f + gap + extents[i] * 0.5f;
        out.push_back(at);
    }
    return out;
}

}  // namespace

glm::quat half_turn_about_x() {
    glm::quat q;
    // Set by component: the order of glm's quaternion constructor depends on its build flags.
    q.x = 1.0f;
    q.y = 0.0f;
    q.z = 0.0f;
    q.w = -4.371139e-8f;
    return q;
}

ostrel::Transform side_by_side_transform(float centre_x) {
    ostrel::Transform t;
    t.translation = {centre_x, 0.0f, 0.0f};
    t.rotation = half_turn_about_x();
    return t;
}

std::vector<float> side_by_side_centres(std::optional<std::pair<float, float>> rightmost,
                                        std::span<const float> widths) {
    std::vector<float> out;
    std::optional<float> right_edge;  // of the last screen, with the gap after it
    // The gap is already included, so the next centre is only half a width further: a rightmost
    // screen at 1, 2 wide, gives 2.2, and a new screen 4 wide is centred at 4.2.
    if (rightmost) right_edge = rightmost->first + rightmost->second * 0.5f + side_by_side_gap;
    for (const float w : widths) {
        const float centre = right_edge ? *right_edge + w * 0.5f : 0.0f;
        out.push_back(centre);
        right_edge = centre + w * 0.5f + side_by_side_gap;
    }
    return out;
}

std::int32_t grid_columns(std::size_t count, std::int32_t columns) {
    // The count is capped before the cast and compared in 64 bits, so a huge count cannot turn
    // negative. The lower bound of 1 also covers an empty list, which keeps the divisions in
    // `grid_transforms` away from zero.
    const auto n = static_cast<std::int64_t>(std::min<std::size_t>(count, std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(std::max<std::int64_t>(std::min<std::int64_t>(n, columns), 1));
}

std::vector<ostrel::Transform> grid_transforms(std::span<const glm::vec2> sizes, std::int32_t columns) {
    const auto c_count = static_cast<std::size_t>(grid_columns(sizes.size(), columns));
    const float columns_f = static_cast<float>(c_count);
    // A last row that is only partly filled still counts: 5 screens in 3 columns make 2 rows. No
    // screens make 0 rows, and the loops below then do nothing.
    const auto row_count = static_cast<std::size_t>(std::ceil(static_cast<float>(sizes.size()) / columns_f));
    const bool wrapped = c_count > 2 || row_count > 2;

    std::vector<float> column_widths(c_count, 0.0f), row_heights(row_count, 0.0f);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        column_widths[i % c_count] = std::max(column_widths[i % c_count], sizes[i].x);
        row_heights[i / c_count] = std::max(row_heights[i / c_count], sizes[i].y);
    }
    const auto xs = centres(column_widths, grid_gap_x);
    const auto ys = centres(row_heights, grid_gap_y);

    // The middle as a column index: 1 for 3 columns, 1.5 for 4, where no column stands exactly in
    // the middle.
    const float m = (columns_f - 1.0f) * 0.5f;
    std::vector<ostrel::Transform> out;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::size_t c = i % c_count, r = i / c_count;
        const float cf = static_cast<float>(c);
        const float w = sizes[i].x;
        float x = xs[c];
        const float y = -ys[r];
        float z = 0.0f;
        glm::quat rotation = half_turn_about_x();
        if (wrapped) {
            // Distance from the middle as a share, 0 in the middle and 1 at the edges. With 4
            // columns the inner two get 0.5 / 1.5 = 1/3 and a depth of about -1.67. A single
            // column has m = 0, which must not be divided by.
            const float d = m > 0.0f ? std::abs(cf - m) / m : 0.0f;
            z = m > 0.0f ? wrapped_grid_depth * (1.0f - d) : wrapped_grid_depth;
            float a = 0.0f;
            if (c_count > 2 && cf != m) a = (cf < m ? -1.0f : 1.0f) * d * wrapped_grid_turn;
            if (a != 0.0f) {
                const float k = std::cos(a);
                z += 0.1f * (1.0f - k);
                // A turned screen covers only w * cos(a) across, so it moves towards the middle by
                // half of what it lost. At 60 degrees, k = 0.5 and a screen 2 wide moves by 0.5.
                x += (a > 0.0f ? -1.0f : 1.0f) * w * 0.5f * (1.0f - k);
                // The product applies the right-hand turn first, about the mesh's own Y axis, and
                // the half turn after it; swapping the two would turn the screen the other way.
                rotation = half_turn_about_x() * glm::angleAxis(a, glm::vec3(0.0f, 1.0f, 0.0f));
            }
        }
        ostrel::Transform t;
        t.translation = {x, y, z};
        t.rotation = rotation;
        out.push_back(t);
    }
    return out;
}

std::pair<std::int32_t, std::int32_t> reset_grid_shape(std::size_t count,
                                                       std::optional<std::pair<std::int32_t, std::int32_t>> fixed) {
    if (fixed) return *fixed;
    const float n = static_cast<float>(count);
    const float rows_f = std::ceil(std::sqrt(n));
    std::int32_t rows = to_i32(rows_f);
    std::int32_t columns = to_i32(std::ceil(n / rows_f));
    const std::int64_t product = std::int64_t{rows} * columns;
    // The table is indexed by rows times columns, not by the count: 5 screens give 3 x 2, product
    // 6, and so the entry 2 x 3. No screens give 0 / 0, which `to_i32` makes 0, and the shape 0 x
    // 0 skips the table.
    if (product >= 1 && product <= 9) std::tie(rows, columns) = reset_table[product - 1];
    return {rows, columns};
}

std::vector<std::optional<std::size_t>> pick_setup_monitors(std::span<const corvell::ArDisplaySetupState> stored,
                                                            std::span<const corvell::RenderingWindow> monitors) {
    std::vector<std::size_t> remaining;
    for (std::size_t i = 0; i < monitors.size(); ++i) remaining.push_back(i);
    std::vector<std::optional<std::size_t>> out;
    for (const auto& screen : stored) {
        if (remaining.empty()) {
            // An empty entry keeps the result as long as `stored`, index for index.
            out.push_back(std::nullopt);
            continue;
        }
        auto it = std::find_if(remaining.begin(), remaining.end(), [&](std::size_t i) {
            return monitors[i].width == screen.rendering_window.width &&
                   monitors[i].height == screen.rendering_window.height;
        });
        if (it == remaining.end()) it = std::prev(remaining.end());
        out.push_back(*it);
        remaining.erase(it);
    }
    return out;
}

std::optional<glm::vec3> zoom_out_position(std::span<const glm::vec3> screens) {
    if (screens.empty()) return std::nullopt;
    glm::vec3 sum(0.0f);
    for (const auto& p : screens) sum += p;
    const glm::vec3 mean = sum / static_cast<float>(screens.size());
    return mean + glm::vec3(0.0f, 0.0f, zoom_out_distance);
}

}  // namespace tessary
