#include <gtest/gtest.h>

#include "common/print.hpp"

#include "corvell/monitors/monitor_handler.hpp"

namespace {

using corvell::DisplayFinder;
using corvell::DisplayPositions;

TEST(RenderingWindowFromMonitor, MapsEveryField) {
    trevolt::DisplayMonitor m;
    m.id = 240;
    m.name = "DP-1";
    m.friendly_name = "DELL U2720Q";
    m.x = -3840;
    m.y = 0;
    m.width = 3840;
    m.height = 2160;
    m.width_mm = 677;  // 144 dpi
    m.height_mm = 381;
    m.rotation = 90.0f;
    m.refresh_rate = 59.94f;
    m.is_primary = true;
    const auto w = corvell::rendering_window_from_monitor(m);
    EXPECT_EQ(w.id, 240u);
    EXPECT_EQ(w.name, "DP-1");
    EXPECT_EQ(w.friendly_name, "DELL U2720Q");
    EXPECT_EQ(w.x, -3840);
    EXPECT_EQ(w.width, 3840u);
    EXPECT_EQ(w.height, 2160u);
    EXPECT_EQ(w.scale_factor, 1.5);
    EXPECT_EQ(w.window_type, (corvell::RenderingWindowType{corvell::rendering_window_type::Display{90.0f, 59.94f, true}}));
    EXPECT_EQ(w.properties, corvell::RenderingWindowProperties{});

    // Without an EDID name and a physical size: the fallback name and a scale of 1.
    m.friendly_name.reset();
    m.width_mm = 0;
    const auto bare = corvell::rendering_window_from_monitor(m);
    EXPECT_EQ(bare.friendly_name, "Unknown Display 240");
    EXPECT_EQ(bare.scale_factor, 1.0);
}

TEST(DisplayFinderDebug, NamesIdThenName) {
    const DisplayPositions positions = {{{2, "B"}, {1920, 0}}, {{1, "A"}, {0, -1080}}};
    EXPECT_EQ(corvell::debug_text(positions),
              "{DisplayFinder { id: 1, name: \"A\" }: (0, -1080), DisplayFinder { id: 2, name: \"B\" }: (1920, 0)}");
    corvell::RenderingWindow w;
    w.id = 7;
    w.name = "LEFT";
    EXPECT_EQ(DisplayFinder::from(w), (DisplayFinder{7, "LEFT"}));
}

// A desktop whose answers each test sets, recording what was asked of it.
class FakeLayout final : public corvell::DisplayLayoutBackend {
public:
    std::vector<Device> attached_devices() override { return devices; }
    bool read_current_settings(const std::string& device) override { return device != unreadable; }
    std::int32_t stage_position(const std::string& device, std::int32_t x, std::int32_t y) override {
        if (auto it = codes.find(device); it != codes.end()) return it->second;
        staged.push_back(device + "@" + std::to_string(x) + "," + std::to_string(y));
        return 0;
    }
    std::int32_t apply() override {
        ++applies;
        return apply_code;
    }

    std::vector<Device> devices = {{0, "A", "Adapter"}, {2, "B", "Adapter"}};
    std::string unreadable;
    std::map<std::string, std::int32_t> codes;
    std::int32_t apply_code = 0;
    std::vector<std::string> staged;
    int applies = 0;
};

TEST(SetDisplayPositions, WritesMatchesByNameAndAppliesOnlyWhenAllSucceeded) {
    struct Case {
        const char* why;
        DisplayPositions positions;
        std::string unreadable;
        std::map<std::string, std::int32_t> codes;
        std::int32_t apply_code;
        bool result;
        int applies;
        std::string output;
    };
    const std::string header = "0: A - Adapter\n2: B - Adapter\nFound 2 active display devices\n";
    const Case cases[] = {
        {"one attached monitor", {{{1, "A"}, {0, 0}}}, "", {}, 0, true, 1,
         header + "Requested display positions: {DisplayFinder { id: 1, name: \"A\" }: (0, 0)}\n"
                  "Device Name: 'A'\nSuccessfully set position for display A to (0, 0)\nDevice Name: 'B'\n"
                  "Successfully applied all display position changes\n"},
        {"an empty map still applies", {}, "", {}, 0, true, 1,
         header + "Requested display positions: {}\nDevice Name: 'A'\nDevice Name: 'B'\n"
                  "Successfully applied all display position changes\n"},
        {"a stale id still matches by name; unknown names are ignored", {{{99, "B"}, {1920, 0}}, {{3, "Z"}, {5, 5}}},
         "", {}, 0, true, 1,
         header + "Requested display positions: {DisplayFinder { id: 3, name: \"Z\" }: (5, 5), "
                  "DisplayFinder { id: 99, name: \"B\" }: (1920, 0)}\n"
                  "Device Name: 'A'\nDevice Name: 'B'\nSuccessfully set position for display B to (1920, 0)\n"
                  "Successfully applied all display position changes\n"},
        {"a restart request counts as success", {{{1, "A"}, {0, 0}}}, "", {{"A", 1}}, 0, true, 1,
         header + "Requested display positions: {DisplayFinder { id: 1, name: \"A\" }: (0, 0)}\n"
                  "Device Name: 'A'\nSuccessfully set position for display A to (0, 0)\nDevice Name: 'B'\n"
                  "Successfully applied all display position changes\n"},
        {"one failing device: the other is still written, nothing applied",
         {{{1, "A"}, {0, 0}}, {{2, "B"}, {1920, 0}}}, "", {{"A", -5}}, 0, false, 0,
         header + "Requested display positions: {DisplayFinder { id: 1, name: \"A\" }: (0, 0), "
                  "DisplayFinder { id: 2, name: \"B\" }: (1920, 0)}\n"
                  "Device Name: 'A'\nFailed to set position for display A: DISP_CHANGE(-5)\n"
                  "Device Name: 'B'\nSuccessfully set position for display B to (1920, 0)\n"},
        {"unreadable settings", {{{1, "A"}, {0, 0}}}, "A", {}, 0, false, 0,
         header + "Requested display positions: {DisplayFinder { id: 1, name: \"A\" }: (0, 0)}\n"
                  "Device Name: 'A'\nFailed to get current settings for display A\nDevice Name: 'B'\n"},
        {"a refused apply", {{{1, "A"}, {0, 0}}}, "", {}, -1, false, 1,
         header + "Requested display positions: {DisplayFinder { id: 1, name: \"A\" }: (0, 0)}\n"
                  "Device Name: 'A'\nSuccessfully set position for display A to (0, 0)\nDevice Name: 'B'\n"
                  "Failed to apply display changes: DISP_CHANGE(-1)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FakeLayout layout;
        layout.unreadable = c.unreadable;
        layout.codes = c.codes;
        layout.apply_code = c.apply_code;
        common::PrintedLines printed;
        EXPECT_EQ(corvell::set_display_positions(c.positions, layout), c.result);
        EXPECT_EQ(layout.applies, c.applies);
        EXPECT_EQ(printed.text(), c.output);
    }
}

TEST(SetDisplayPositions, SkipsDevicesWithoutAName) {
    FakeLayout layout;
    layout.devices = {{0, "", "Ghost"}, {1, "A", "Adapter"}};
    common::PrintedLines printed;
    EXPECT_TRUE(corvell::set_display_positions({{{1, ""}, {0, 0}}}, layout));
    EXPECT_TRUE(layout.staged.empty());
}

}  // namespace
