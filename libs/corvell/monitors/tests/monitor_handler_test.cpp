/*
 * Checks the monitor conversion, the debug text and the all-or-nothing layout write without
 * needing an X server. The conversion tests fill a DisplayMonitor by hand, while the write tests
 * run set_display_positions against FakeLayout, an in-memory desktop with scripted answers.
 * Captured print lines are compared too, so the wording and order of the messages are part of what
 * is fixed here. Each table case builds its own FakeLayout, because codes, pending moves and the
 * desktop change as calls are made.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/print.hpp"

#include "corvell/monitors/monitor_handler.hpp"

namespace {

using corvell::DisplayFinder;
using corvell::DisplayPositions;

// Uses distinct values for most fields, so a mix-up such as width for height would show. The scale
// 1.5 is exact in single precision and therefore passes the narrowing unchanged.
TEST(RenderingWindowFromMonitor, MapsEveryField) {
    trevolt::DisplayMonitor m;
    m.id = 240;
    m.name = "DP-1";
    m.friendly_name = "DELL U2720Q";
    m.x = -3840;
    m.y = 0;
    m.width = 3840;
    m.height = 2160;
    m.width_mm = 597;  // a 27-inch 4K monitor: 163 dots per inch
    m.height_mm = 336;
    m.rotation = 90.0f;
    m.refresh_rate = 59.94f;
    m.is_primary = true;
    const auto w = corvell::rendering_window_from_monitor(m, 1.5);
    EXPECT_EQ(w.id, 240u);
    EXPECT_EQ(w.name, "DP-1");
    EXPECT_EQ(w.friendly_name, "DELL U2720Q");
    EXPECT_EQ(w.x, -3840);
    EXPECT_EQ(w.width, 3840u);
    EXPECT_EQ(w.height, 2160u);
    EXPECT_EQ(w.scale_factor, 1.5);
    EXPECT_EQ(w.window_type,
              (corvell::RenderingWindowType{corvell::rendering_window_type::Display{90.0f, 59.94f, true}}));
    EXPECT_EQ(w.properties, corvell::RenderingWindowProperties{});

    // Without an EDID name: the fallback name.
    m.friendly_name.reset();
    // Called without a scale, which falls back to the default argument; only the name matters
    // here.
    EXPECT_EQ(corvell::rendering_window_from_monitor(m).friendly_name, "Unknown Display 240");
}

TEST(RenderingWindowFromMonitor, ScaleIsTheDesktopsNotThePhysicalSize) {
    struct Case {
        const char* why;
        std::uint32_t width, height, width_mm;
        double desktop;
        double expected;
    };
    // The widths in millimetres would suggest other scales in the first three rows, so a
    // conversion that looked at them would fail. In the last row 100/96 has no exact binary form:
    // the expected value goes through float as well, and would differ from the plain double.
    const Case cases[] = {
        {"a 24-inch 1080p monitor on an unscaled desktop", 1920, 1080, 531, 1.0, 1.0},  // 92 dpi would say 0.958
        {"a 27-inch 4K monitor on an unscaled desktop", 3840, 2160, 597, 1.0, 1.0},     // 163 dpi would say 1.698
        {"a 27-inch 4K monitor on a desktop at 150 %", 3840, 2160, 597, 1.5, 1.5},
        {"no physical size", 1920, 1080, 0, 1.25, 1.25},
        {"kept in single precision", 1920, 1080, 531, 100.0 / 96.0, double(float(100.0 / 96.0))},
    };
    for (const auto& c : cases) {
        trevolt::DisplayMonitor m;
        m.width = c.width;
        m.height = c.height;
        m.width_mm = c.width_mm;
        EXPECT_EQ(corvell::rendering_window_from_monitor(m, c.desktop).scale_factor, c.expected) << c.why;
    }
}

TEST(DisplayFinderDebug, NamesIdThenName) {
    // Listed with id 2 first, yet the expected text begins with id 1: the order comes from the
    // container's keys, not from insertion.
    const DisplayPositions positions = {{{2, "B"}, {1920, 0}}, {{1, "A"}, {0, -1080}}};
    EXPECT_EQ(corvell::debug_text(positions),
              "{DisplayFinder { id: 1, name: \"A\" }: (0, -1080), DisplayFinder { id: 2, name: \"B\" }: (1920, 0)}");
    corvell::RenderingWindow w;
    w.id = 7;
    w.name = "LEFT";
    EXPECT_EQ(DisplayFinder::from(w), (DisplayFinder{7, "LEFT"}));
}

// A desktop whose answers each test sets, recording what was asked of it. Staged corners
// wait until an apply; the first refused apply may have moved some of them already, as a
// system that gives up halfway does.
class FakeLayout final : public corvell::DisplayLayoutBackend {
public:
    std::vector<Device> attached_devices() override { return devices; }
    std::optional<corvell::DisplayPosition> read_current_settings(const std::string& device) override {
        if (device == unreadable) return std::nullopt;
        // Looks at the applied desktop only, so a pending move stays invisible until apply, as
        // with the RandR backend.
        auto it = desktop.find(device);
        if (it == desktop.end()) return std::nullopt;
        return it->second;
    }
    std::int32_t stage_position(const std::string& device, std::int32_t x, std::int32_t y) override {
        // A scripted code returns before anything is recorded, even a positive one. With {"A", 1}
        // the caller sees success, but A gets no entry in staged or pending.
        if (auto it = codes.find(device); it != codes.end()) return it->second;
        // A log in the form "A@100,0" that apply does not clear, unlike pending, so a test can
        // still inspect it after the write.
        staged.push_back(device + "@" + std::to_string(x) + "," + std::to_string(y));
        pending.emplace_back(device, corvell::DisplayPosition{x, y});
        return 0;
    }
    std::int32_t apply() override {
        ++applies;
        // Codes are used up from the front, one per apply: {-1, -2} refuses the write and then the
        // restore, and any later apply succeeds.
        const std::int32_t code = apply_codes.empty() ? 0 : apply_codes.front();
        if (!apply_codes.empty()) apply_codes.erase(apply_codes.begin());
        // A success carries out everything pending, a refusal at most moved_before_refusal
        // entries. With A and B pending, a limit of 1 and code -1, A moves and B stays.
        const std::size_t carried_out = code < 0 ? std::min(moved_before_refusal, pending.size()) : pending.size();
        if (code < 0) moved_before_refusal = 0;  // only the first refusal gives up halfway
        // Runs in staging order, so the last entry for a device wins: A to (100, 0) followed by A
        // to (0, 0) leaves A at (0, 0).
        for (std::size_t i = 0; i < carried_out; ++i) desktop[pending[i].first] = pending[i].second;
        pending.clear();
        return code;
    }

    // The indices 0 and 2 leave a gap, which shows that the printed number is the device's own and
    // not its place in the loop.
    std::vector<Device> devices = {{0, "A", "Adapter"}, {2, "B", "Adapter"}};
    std::map<std::string, corvell::DisplayPosition> desktop = {{"A", {0, 0}}, {"B", {1920, 0}}};
    std::string unreadable;
    std::map<std::string, std::int32_t> codes;
    std::vector<std::int32_t> apply_codes;  // one per apply, then 0
    std::size_t moved_before_refusal = 0;
    std::vector<std::string> staged;
    std::vector<std::pair<std::string, corvell::DisplayPosition>> pending;
    // Counts refused applies as well, so a restore shows up as a second one.
    int applies = 0;
};

// Compares the whole printed text, so an extra, missing or reordered line fails a case. Requested
// positions print in key order, whereas the staging lines follow the device order.
TEST(SetDisplayPositions, WritesMatchesByNameAndAppliesOnlyWhenAllSucceeded) {
    struct Case {
        const char* why;
        DisplayPositions positions;
        std::string unreadable;
        std::map<std::string, std::int32_t> codes;
        std::vector<std::int32_t> apply_codes;
        bool result;
        int applies;
        std::string output;
    };
    // Printed in every case before any position is looked at, so it is shared by all expected
    // outputs.
    const std::string header = "0: A - Adapter\n2: B - Adapter\nFound 2 active display devices\n";
    // One case a row, laid out by hand.
    // clang-format off
    const Case cases[] = {
        {"one attached monitor", {{{1, "A"}, {0, 0}}}, "", {}, {}, true, 1,
         header + "Requested display positions: {DisplayFinder { id: 1, name: \"A\" }: (0, 0)}\n"
                  "Device Name: 'A'\nSuccessfully set position for display A to (0, 0)\nDevice Name: 'B'\n"
                  "Successfully applied all display position changes\n"},
        {"an empty map still applies", {}, "", {}, {}, true, 1,
         header + "Requested display positions: {}\nDevice Name: 'A'\nDevice Name: 'B'\n"
                  "Successfully applied all display position changes\n"},
        {"a stale id still matches by name; unknown names are ignored", {{{99, "B"}, {1920, 0}}, {{3, "Z"}, {5, 5}}},
         "", {}, {}, true, 1,
         header + "Requested display positions: {DisplayFinder { id: 3, name: \"Z\" }: (5, 5), "
                  "DisplayFinder { id: 99, name: \"B\" }: (1920, 0)}\n"
                  "Device Name: 'A'\nDevice Name: 'B'\nSuccessfully set position for display B to (1920, 0)\n"
                  "Successfully applied all display position changes\n"},
        {"a restart request counts as success", {{{1, "A"}, {0, 0}}}, "", {{"A", 1}}, {}, true, 1,
         header + "Requested display positions: {DisplayFinder { id: 1, name: \"A\" }: (0, 0)}\n"
                  "Device Name: 'A'\nSuccessfully set position for display A to (0, 0)\nDevice Name: 'B'\n"
                  "Successfully applied all display position changes\n"},
        {"one failing device: the other is still written, nothing applied",
         {{{1, "A"}, {0, 0}}, {{2, "B"}, {1920, 0}}}, "", {{"A", -5}}, {}, false, 0,
         header + "Requested display positions: {DisplayFinder { id: 1, name: \"A\" }: (0, 0), "
                  "DisplayFinder { id: 2, name: \"B\" }: (1920, 0)}\n"
                  "Device Name: 'A'\nFailed to set position for display A: DISP_CHANGE(-5)\n"
                  "Device Name: 'B'\nSuccessfully set position for display B to (1920, 0)\n"},
        {"unreadable settings", {{{1, "A"}, {0, 0}}}, "A", {}, {}, false, 0,
         header + "Requested display positions: {DisplayFinder { id: 1, name: \"A\" }: (0, 0)}\n"
                  "Device Name: 'A'\nFailed to get current settings for display A\nDevice Name: 'B'\n"},
        // Nothing had moved yet: nothing to restore.
        {"a refused apply", {{{1, "A"}, {0, 0}}}, "", {}, {-1}, false, 1,
         header + "Requested display positions: {DisplayFinder { id: 1, name: \"A\" }: (0, 0)}\n"
                  "Device Name: 'A'\nSuccessfully set position for display A to (0, 0)\nDevice Name: 'B'\n"
                  "Failed to apply display changes: DISP_CHANGE(-1)\n"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FakeLayout layout;
        layout.unreadable = c.unreadable;
        layout.codes = c.codes;
        layout.apply_codes = c.apply_codes;
        // Has to exist before the call, since it collects what the call prints.
        common::PrintedLines printed;
        EXPECT_EQ(corvell::set_display_positions(c.positions, layout), c.result);
        // In the refused case moved_before_refusal is still 0, so the desktop is unchanged and no
        // restore follows: the count stays at 1. For a staging failure it is 0.
        EXPECT_EQ(layout.applies, c.applies);
        EXPECT_EQ(printed.text(), c.output);
    }
}

// Checks where the monitors end up, not only what is returned: each case must fail, and one more
// apply afterwards must not carry out a move that was given up.
TEST(SetDisplayPositions, AllOrNothing) {
    // Both monitors shift by 100, so either one left behind differs from its previous corner.
    const DisplayPositions to_the_right = {{{1, "A"}, {100, 0}}, {{2, "B"}, {2020, 0}}};
    const std::map<std::string, corvell::DisplayPosition> previous = {{"A", {0, 0}}, {"B", {1920, 0}}};
    struct Case {
        const char* why;
        std::string unreadable;
        std::map<std::string, std::int32_t> codes;
        std::vector<std::int32_t> apply_codes;
        const char* last_line;                                                 // "": the apply's own line
        std::map<std::string, corvell::DisplayPosition> left_pending_applied;  // after one more apply
    };
    // In the second case the first apply moves A to (100, 0) and returns -1. The restore finds B
    // unmoved and stages only A back, but its apply returns -2 and carries out nothing, so A
    // remains at (100, 0).
    const Case cases[] = {
        {"the apply moved A, then gave up: A goes back",
         "",
         {},
         {-1},
         "Restored the previous display positions",
         previous},
        {"and when putting it back fails too, that is said",
         "",
         {},
         {-1, -2},
         "Failed to restore the previous display positions: DISP_CHANGE(-2)",
         {{"A", {100, 0}}, {"B", {1920, 0}}}},
        // Nothing is applied, and what was staged before the refusal is staged back, so a
        // later apply does not carry it out after all.
        {"B refused: A's staged move is undone",
         "",
         {{"B", -5}},
         {},
         "Failed to set position for display B: DISP_CHANGE(-5)",
         previous},
        {"B unreadable: A's staged move is undone",
         "B",
         {},
         {},
         "Failed to get current settings for display B",
         previous},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FakeLayout layout;
        layout.unreadable = c.unreadable;
        layout.codes = c.codes;
        layout.apply_codes = c.apply_codes;
        // Lets a refused apply move the first pending entry, A. The cases that fail while staging
        // never reach such an apply, so there it has no effect.
        layout.moved_before_refusal = 1;
        common::PrintedLines printed;
        EXPECT_FALSE(corvell::set_display_positions(to_the_right, layout));
        // Must stop the test when nothing was printed, because back() on an empty list is
        // undefined.
        ASSERT_FALSE(printed.lines().empty());
        EXPECT_EQ(printed.lines().back(), c.last_line);
        (void)layout.apply();
        // After a staging failure the extra apply finds A pending twice, first to (100, 0) and
        // then to (0, 0), and so ends at the old corner. Without the staging back, A would land at
        // (100, 0).
        EXPECT_EQ(layout.desktop, c.left_pending_applied);
    }
}

// The requested key has the same empty name as the first device, so a comparison by name would
// match; the skip ahead of it is what prevents staging.
TEST(SetDisplayPositions, SkipsDevicesWithoutAName) {
    FakeLayout layout;
    layout.devices = {{0, "", "Ghost"}, {1, "A", "Adapter"}};
    common::PrintedLines printed;
    // Succeeds because nothing failed: A has no requested position, and the apply still runs with
    // no moves.
    EXPECT_TRUE(corvell::set_display_positions({{{1, ""}, {0, 0}}}, layout));
    EXPECT_TRUE(layout.staged.empty());
}

}  // namespace
