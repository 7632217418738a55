/*
 * Rearranges the desktop's monitors to match how the user's virtual screens stand in the scene. On
 * the trigger, the observer collects the x and y of each screen whose monitor is listed,
 * `group_rows` turns these into rows from top to bottom, and `plan_desktop_layout` turns the rows
 * into pixel positions, which are then written through the layout's backend. Scene y grows upwards
 * and desktop y downwards, so upper rows end up at negative y. Monitors without a screen keep
 * their place, and the rows start to the right of them.
 */
#include "tessary/ostrel_plugins/desktop_sync.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "common/print.hpp"
#include "corvell/json.hpp"

namespace tessary {

namespace {

// Orders that stay strict weak orders with a not-a-number among the values (it goes last),
// so a broken transform cannot break the sort.
bool ascending(float a, float b) {
    // Testing `a` first makes two not-a-numbers count as equal, which a strict weak order needs.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}
bool descending(float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

std::int32_t saturate(std::int64_t v) {
    // Clamping comes before the narrowing cast, so 3,000,000,000 becomes 2,147,483,647 instead of
    // wrapping to a negative position.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

const corvell::RenderingWindow* find_monitor(const std::vector<corvell::RenderingWindow>& monitors, std::uint32_t id) {
    // The result points into `monitors`, so it is valid only as long as that vector lives
    // unchanged.
    const auto it = std::find_if(monitors.begin(), monitors.end(),
                                 [&](const corvell::RenderingWindow& m) { return m.id == id; });
    return it == monitors.end() ? nullptr : &*it;
}

// Whether two monitors share desktop pixels.
bool overlap(const corvell::RenderingWindow& a, const corvell::RenderingWindow& b) {
    const auto apart = [](std::int64_t a_from, std::int64_t a_size, std::int64_t b_from, std::int64_t b_size) {
        // Edges that only touch count as apart: a monitor at 0 with width 1920 and one at 1920
        // share no pixel. The 64-bit parameters keep the sums from overflowing.
        return a_from + a_size <= b_from || b_from + b_size <= a_from;
    };
    return !apart(a.x, a.width, b.x, b.width) && !apart(a.y, a.height, b.y, b.height);
}

// A monitor without a screen that shares pixels with a synced one is the same part of the
// desktop, not a neighbour: on X, an output's own monitor beneath the virtual monitors that
// split it. Starting the rows past it would move them off every output (or past the largest
// screen X allows).
bool beneath_synced(const corvell::RenderingWindow& monitor, const std::set<std::uint32_t>& synced,
                    const std::vector<corvell::RenderingWindow>& monitors) {
    // This compares where the monitors stand now, not where the plan will put them.
    return std::any_of(monitors.begin(), monitors.end(), [&](const corvell::RenderingWindow& m) {
        return synced.count(m.id) != 0 && overlap(monitor, m);
    });
}

using Triple = std::tuple<std::uint32_t, float, float>;

std::vector<Triple> triples(const std::vector<ScenePosition>& row) {
    std::vector<Triple> out;
    out.reserve(row.size());
    for (const auto& p : row) out.emplace_back(p.id, p.x, p.y);
    return out;
}

}  // namespace

std::vector<std::vector<ScenePosition>> group_rows(const std::vector<ScenePosition>& positions) {
    std::vector<std::vector<ScenePosition>> rows;
    for (const auto& p : positions) {
        // Each screen is compared with the first one put in the row, so a row cannot drift. With
        // tolerance T, heights 0, 0.8T and 1.6T in that order give two rows, but starting from
        // 0.8T all three share one. A not-a-number y matches no row and gets its own.
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const std::vector<ScenePosition>& r) {
            return std::abs(r.front().y - p.y) < row_tolerance;
        });
        if (row != rows.end()) {
            row->push_back(p);
        } else {
            rows.push_back({p});
        }
    }
    for (auto& row : rows) {
        std::stable_sort(row.begin(), row.end(),
                         [](const ScenePosition& a, const ScenePosition& b) { return ascending(a.x, b.x); });
    }
    // This must follow the sort by x: `front()` is now the leftmost screen, and its y decides the
    // row's place.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return descending(a.front().y, b.front().y); });
    return rows;
}

DesktopLayout plan_desktop_layout(const std::vector<std::vector<ScenePosition>>& rows,
                                  const std::vector<corvell::RenderingWindow>& monitors) {
    DesktopLayout layout;
    std::set<std::uint32_t> synced;
    for (const auto& row : rows) {
        for (const auto& p : row) synced.insert(p.id);
    }
    // Right edge of the monitors that stay put, never below 0; with one at x 0 and width 1920, the
    // rows start at 1920.
    std::int64_t start = 0;
    for (const auto& m : monitors) {
        if (synced.count(m.id)) continue;
        layout.positions[corvell::DisplayFinder::from(m)] = {m.x, m.y};
        if (!beneath_synced(m, synced, monitors)) start = std::max(start, std::int64_t{m.x} + m.width);
    }

    // From the bottom row up: the bottom row's tops at 0, every other row standing on the
    // top of the tallest monitor below it.
    std::vector<std::vector<DesktopPlacement>> placed(rows.size());
    std::int64_t floor = 0;
    for (std::size_t n = rows.size(); n-- > 0;) {
        const bool bottom = n + 1 == rows.size();
        std::int64_t x = start;
        std::int64_t tallest = 0;
        for (const auto& p : rows[n]) {
            const auto* monitor = find_monitor(monitors, p.id);
            if (monitor == nullptr) continue;
            const std::int64_t height = monitor->height;
            // Bottoms line up on `floor`. Above the bottom row, a 1080-high monitor gets y -1080;
            // a 1440-high one in the next row up gets -1080 - 1440 = -2520.
            const std::int64_t y = bottom ? 0 : floor - height;
            placed[n].push_back({p, saturate(x), saturate(y)});
            layout.positions[corvell::DisplayFinder::from(*monitor)] = {saturate(x), saturate(y)};
            x += monitor->width;
            // The bottom row hangs down from 0, so it adds nothing and the row above it also
            // stands on 0.
            tallest = std::max(tallest, bottom ? 0 : height);
        }
        floor -= tallest;
    }
    // The rows were placed from the bottom up; this lists them from the top down, each from left
    // to right.
    for (auto& row : placed) {
        for (auto& p : row) layout.placements.push_back(p);
    }
    return layout;
}

void observe_sync_display_positions_trigger(
    ostrel::Trigger<data::SyncDisplayPositionsTrigger> /*trigger*/,
    ostrel::Query<const ostrel::Transform, const data::VideoRendererInfo> screens,
    ostrel::Res<data::MonitorList> monitors, ostrel::Res<data::DisplayLayout> layout) {
    using common::print_line;
    print_line("Syncing display positions");
    // One copy serves both the filter and the plan, so each collected id is still found when
    // planning.
    const auto list = monitors->list();
    std::vector<ScenePosition> positions;
    for (auto [entity, transform, info] : screens) {
        const auto id = info.rendering_window.id;
        if (find_monitor(list, id) == nullptr) {
            print_line("Failed to find display for entity: {}", id);
            continue;
        }
        positions.push_back({id, transform.translation.x, transform.translation.y});
    }
    // A single screen has no neighbour to be arranged against, so the desktop is left untouched.
    if (positions.size() < 2) {
        print_line("Not enoughTavrex positions to sync");
        return;
    }
    print_line("Tavrex positions: {}", corvell::json::to_debug(triples(positions)));
    const auto rows = group_rows(positions);
    std::vector<std::vector<Triple>> shown;
    for (const auto& row : rows) shown.push_back(triples(row));
    print_line("Grouped into {} rows: {}", rows.size(), corvell::json::to_debug(shown));

    const auto plan = plan_desktop_layout(rows, list);
    for (const auto& p : plan.placements) {
        print_line("Syncing display {} from Tavrex ({}, {}) to display position ({}, {})", p.from.id, p.from.x,
                   p.from.y, p.x, p.y);
    }
    print_line("Setting display positions: {}", corvell::debug_text(plan.positions));
    // Without a backend nothing is written and `written` is false.
    const bool written = layout->backend && corvell::set_display_positions(plan.positions, *layout->backend);
    print_line("Display positions set result: {}", written);
    // The list is fetched again, since `list` dates from before the write.
    for (const auto& m : monitors->list()) print_line("Display position: {} -> {}, {}", m.id, m.x, m.y);
}

}  // namespace tessary
