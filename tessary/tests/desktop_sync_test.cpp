// The desktop layout from the scene: rows of screens, the desktop positions planned for
// monitors of equal and of mixed sizes, and the observer writing through a layout back end
// that keeps what it is given.

#include <algorithm>
#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "ostrel/ostrel.hpp"
#include "screen_support.hpp"
#include "tessary/ostrel_plugins/desktop_sync.hpp"
#include "tessary/ostrel_plugins/screen_arrangement.hpp"

namespace {

using namespace tessary;
using corvell::RenderingWindow;
using screen_test::monitor;

// Screens placed in the scene are turned into positions for the desktop's monitors, and these
// tests check that path in stages. Scene positions are first grouped into rows, the rows are then
// planned into pixel corners by the monitors' sizes, and last an observer does both and writes the
// result through a layout back end. The back end here is a fake sharing one list of monitors with
// the app, so an applied layout is visible in the next read of that list. The observer tests set
// up desktop and screens first, start capturing printed lines, and only then trigger the sync.
std::vector<std::uint32_t> ids(const std::vector<ScenePosition>& row) {
    std::vector<std::uint32_t> out;
    for (const auto& p : row) out.push_back(p.id);
    return out;
}

TEST(DesktopSyncRows, GroupedByHeightHighestFirstLeftToRight) {
    struct Case {
        const char* why;
        std::vector<ScenePosition> positions;
        std::vector<std::vector<std::uint32_t>> rows;
    };
    // A position is an id, x and y, and y points up in the scene, so the screen at 3.5 forms the
    // first row. A NaN compares false with everything, which would break the strict ordering that
    // a standard sort demands; it has to be ordered explicitly.
    const Case cases[] = {
        {"side by side, a little uneven", {{1, 0, 0}, {2, 6.2f, 0.05f}}, {{1, 2}}},
        {"one above the other", {{1, 0, 0}, {2, 0, 3.5f}}, {{2}, {1}}},
        // Within 0.1 of the row's first screen, not of its nearest.
        {"0, 0.09 and 0.18", {{1, 0, 0}, {2, 1, 0.09f}, {3, 2, 0.18f}}, {{3}, {1, 2}}},
        {"right to left in the scene's order", {{1, 12.4f, 0}, {2, 0, 0}, {3, 6.2f, 0}}, {{2, 3, 1}}},
        {"equal x keep their order", {{1, 0, 0}, {2, 0, 0}}, {{1, 2}}},
        {"a broken position goes last instead of breaking the sort", {{1, std::nanf(""), 0}, {2, 0, 0}}, {{2, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::vector<std::uint32_t>> got;
        for (const auto& row : group_rows(c.positions)) got.push_back(ids(row));
        EXPECT_EQ(got, c.rows);
    }
}

using Corner = std::pair<std::int32_t, std::int32_t>;

// Keyed by id alone, so a comparison does not depend on the order in which the plan lists its
// monitors.
std::map<std::uint32_t, Corner> corners(const DesktopLayout& layout) {
    std::map<std::uint32_t, Corner> out;
    for (const auto& [key, at] : layout.positions) out[key.id] = at;
    return out;
}

TEST(DesktopSyncPlan, EachMonitorBesideTheOneBeforeByItsOwnSize) {
    struct Case {
        const char* why;
        std::vector<RenderingWindow> monitors;
        std::vector<ScenePosition> screens;
        // Also holds the monitors that have no screen: the plan lists them with the position they
        // already have.
        std::map<std::uint32_t, Corner> expected;
    };
    // Desktop y grows downwards and the bottom row starts at 0, so rows above it get negative
    // corners. In the three-row case the middle row starts at -1440 and the top one at -1440 -
    // 1080 = -2520. Within a row the bottoms line up: over one monitor, heights of 1024 and 1440
    // start at -1024 and -1440. A monitor without a screen pushes the start to its right edge,
    // 3840 + 1280 = 5120, unless it overlaps the synced ones.
    const Case cases[] = {
        {"two equal monitors side by side",
         {monitor(1), monitor(2)},
         {{1, 0, 0}, {2, 6.2f, 0.05f}},
         {{1, {0, 0}}, {2, {1920, 0}}}},
        {"one above the other: the top one ends where the bottom one starts",
         {monitor(1, 2560, 1440), monitor(2)},
         {{1, 0, 0}, {2, 0, 3.5f}},
         {{1, {0, 0}}, {2, {0, -1080}}}},
        {"a monitor without a screen on the left stays, and so does the start",
         {monitor(1), monitor(2), monitor(3, 1280, 1024, -1280, 0)},
         {{1, 0, 0}, {2, 6.2f, 0}},
         {{1, {0, 0}}, {2, {1920, 0}}, {3, {-1280, 0}}}},
        {"one on the right: the synced ones start past it",
         {monitor(1), monitor(2), monitor(3, 1280, 1024, 3840, 0)},
         {{1, 0, 0}, {2, 6.2f, 0}},
         {{1, {5120, 0}}, {2, {5120 + 1920, 0}}, {3, {3840, 0}}}},
        // X lists an output's own monitor beside the virtual monitors that split it.
        {"the output beneath two virtual monitors stays, and the rows start where they were",
         {monitor(1, 960, 1080, 0, 0), monitor(2, 960, 1080, 960, 0), monitor(3, 1920, 1080, 0, 0)},
         {{1, 0, 0}, {2, 6.2f, 0}},
         {{1, {0, 0}}, {2, {960, 0}}, {3, {0, 0}}}},
        {"beneath one of them is enough; a monitor beside them still moves the start",
         {monitor(1, 960, 1080, 0, 0), monitor(2, 960, 1080, 960, 0), monitor(3, 1000, 500, 500, 500),
          monitor(4, 1280, 1024, 1920, 0)},
         {{1, 0, 0}, {2, 6.2f, 0}},
         {{1, {3200, 0}}, {2, {3200 + 960, 0}}, {3, {500, 500}}, {4, {1920, 0}}}},
        {"equal monitors in two rows of different lengths",
         {monitor(1), monitor(2), monitor(3), monitor(4)},
         {{1, 0, 3.5f}, {2, 0, 0}, {3, 6.2f, 0}, {4, 12.4f, 0}},
         {{1, {0, -1080}}, {2, {0, 0}}, {3, {1920, 0}}, {4, {3840, 0}}}},
        // Each row by its own widths: a narrow top row neither squeezes the bottom one into
        // overlaps nor stacks its third monitor onto its second.
        {"a bottom row of mixed widths under one monitor",
         {monitor(1), monitor(2, 2560, 1440), monitor(3, 1280, 1024), monitor(4, 800, 600)},
         {{1, 0, 3.5f}, {2, 0, 0}, {3, 6.2f, 0}, {4, 12.4f, 0}},
         {{1, {0, -1080}}, {2, {0, 0}}, {3, {2560, 0}}, {4, {2560 + 1280, 0}}}},
        {"a top row of mixed widths over one monitor",
         {monitor(1, 1280, 1024), monitor(2, 2560, 1440), monitor(3)},
         {{1, 0, 3.5f}, {2, 6.2f, 3.5f}, {3, 0, 0}},
         {{1, {0, -1024}}, {2, {1280, -1440}}, {3, {0, 0}}}},
        {"three rows of different heights stack without overlapping",
         {monitor(1), monitor(2, 2560, 1440), monitor(3)},
         {{1, 0, 7}, {2, 0, 3.5f}, {3, 0, 0}},
         {{1, {0, -1440 - 1080}}, {2, {0, -1440}}, {3, {0, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The rows come from group_rows and not from hand-written lists, so a case also depends on
        // its screens being grouped as intended.
        EXPECT_EQ(corners(plan_desktop_layout(group_rows(c.screens), c.monitors)), c.expected);
    }
}

// A layout back end that keeps what is staged and, once applied, moves the monitors of the
// fake desktop there.
class FakeLayout final : public corvell::DisplayLayoutBackend {
public:
    // The list is shared with the test and the app's MonitorList, which is how an applied move
    // becomes visible to them.
    explicit FakeLayout(std::shared_ptr<std::vector<RenderingWindow>> desktop) : desktop_(std::move(desktop)) {}

    std::vector<Device> attached_devices() override {
        std::vector<Device> out;
        for (const auto& m : *desktop_) out.push_back({static_cast<std::uint32_t>(out.size()), m.name, "fake"});
        // The size before the push serves as the device's index, so numbering starts at 0 and
        // follows the list.
        return out;
    }
    std::optional<corvell::DisplayPosition> read_current_settings(const std::string& device) override {
        for (const auto& m : *desktop_) {
            if (m.name == device) return corvell::DisplayPosition{m.x, m.y};
        }
        return std::nullopt;
    }
    std::int32_t stage_position(const std::string& device, std::int32_t x, std::int32_t y) override {
        // Only noted here; the monitors stay where they are until apply(). Staging a device twice
        // keeps the later position.
        staged[device] = {x, y};
        return 0;
    }
    std::int32_t apply() override {
        ++applied;
        for (auto& m : *desktop_) {
            // Matched by name; a monitor that was not staged keeps its position. The staged
            // entries are not cleared, so a test can still read them after the sync.
            if (auto it = staged.find(m.name); it != staged.end()) std::tie(m.x, m.y) = it->second;
        }
        return 0;
    }

    std::map<std::string, Corner> staged;
    // Counts the calls, which lets a test tell one write for the whole layout from none or
    // several.
    int applied = 0;

private:
    std::shared_ptr<std::vector<RenderingWindow>> desktop_;
};

class SyncApp {
public:
    SyncApp() {
        // The desktop list already exists here, because its member initialiser runs before the
        // constructor's body.
        backend = std::make_shared<FakeLayout>(desktop);
        // The lambda holds the shared pointer and copies the list on each call, so a read after
        // apply() returns the moved monitors.
        app.insert_resource(data::MonitorList{[d = desktop] { return *d; }})
            .insert_resource(data::DisplayLayout{backend})
            .add_observer(ostrel::fn<observe_sync_display_positions_trigger>);
    }
    void screen(RenderingWindow source, glm::vec3 at) {
        data::VideoRendererInfo info;
        // The screen's own record of its monitor, separate from the desktop's list; a screen may
        // name a monitor that the list does not have.
        info.rendering_window = std::move(source);
        app.world().spawn(ostrel::Transform{at, half_turn_about_x(), glm::vec3(1)}, std::move(info));
    }
    // The observer does its work within the trigger, so the tests look at the results without
    // running a frame.
    void sync() { app.world().trigger(data::SyncDisplayPositionsTrigger{}); }

    std::shared_ptr<std::vector<RenderingWindow>> desktop = std::make_shared<std::vector<RenderingWindow>>();
    std::shared_ptr<FakeLayout> backend;
    ostrel::App app;
};

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(DesktopSyncObserver, WritesTheScenesRowsThroughTheBackEndAndShowsTheResult) {
    // The desktop starts with monitor 1 to the right of monitor 2, the reverse of the scene, so
    // the sync has to swap them and cannot pass by leaving things alone.
    SyncApp s;
    *s.desktop = {monitor(1, 1920, 1080, 1920, 0), monitor(2, 1920, 1080, 0, 0)};
    s.screen(monitor(1), {0, 0, 0});
    // 0.05 above the first screen is within the 0.1 that still counts as the same row.
    s.screen(monitor(2), {6.2f, 0.05f, 0});
    common::PrintedLines lines;
    s.sync();
    EXPECT_EQ((s.backend->staged), (std::map<std::string, Corner>{{"M1", {0, 0}}, {"M2", {1920, 0}}}));
    // Both positions are staged first and then applied together.
    EXPECT_EQ(s.backend->applied, 1);
    const auto all = lines.lines();
    // The last two lines report the monitors as they stand after the layout was applied.
    for (const char* expected : {
             "Syncing display positions",
             "Tavrex positions: [(1, 0.0, 0.0), (2, 6.2, 0.05)]",
             "Grouped into 1 rows: [[(1, 0.0, 0.0), (2, 6.2, 0.05)]]",
             "Syncing display 1 from Tavrex (0, 0) to display position (0, 0)",
             "Syncing display 2 from Tavrex (6.2, 0.05) to display position (1920, 0)",
             "Display positions set result: true",
             "Display position: 1 -> 0, 0",
             "Display position: 2 -> 1920, 0",
         }) {
        EXPECT_TRUE(has_line(all, expected)) << expected << "\n" << lines.text();
    }
}

TEST(DesktopSyncObserver, ScreensWithoutAnAttachedMonitorTakeNoPart) {
    struct Case {
        const char* why;
        std::vector<RenderingWindow> screens;
        bool written;
        std::vector<std::string> printed;
    };
    // It has a rendering window like a monitor's screen does, but its id 77 is not on the desktop,
    // so no display is found for it.
    auto window = monitor(77, 400, 300);
    window.window_type = corvell::rendering_window_type::PickedTarget{true};
    // Two screens with attached monitors are the least that gets written. The picked window leaves
    // two and the sync goes on; the missing monitor 9 leaves one, so its case prints both messages
    // and applies nothing.
    const Case cases[] = {
        {"a picked window beside two monitors",
         {monitor(1), window, monitor(2)},
         true,
         {"Failed to find display for entity: 77"}},
        {"one monitor screen only", {monitor(1)}, false, {"Not enoughTavrex positions to sync"}},
        {"a monitor that went away",
         {monitor(1), monitor(9)},
         false,
         {"Failed to find display for entity: 9", "Not enoughTavrex positions to sync"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SyncApp s;
        *s.desktop = {monitor(1), monitor(2, 1920, 1080, 1920, 0)};
        // The screens are spaced 6.2 apart at the same height, so they form a single row in the
        // order listed.
        float x = 0;
        for (const auto& r : c.screens) {
            s.screen(r, {x, 0, 0});
            x += 6.2f;
        }
        common::PrintedLines lines;
        s.sync();
        // Checked on the back end's count and not on the printed text, so a sync that gives up
        // must not have reached apply() at all.
        EXPECT_EQ(s.backend->applied, c.written ? 1 : 0);
        for (const auto& line : c.printed) EXPECT_TRUE(has_line(lines.lines(), line)) << line << "\n" << lines.text();
    }
}

}  // namespace
