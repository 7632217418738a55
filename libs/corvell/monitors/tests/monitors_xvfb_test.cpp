#include <gtest/gtest.h>

#include "common/print.hpp"

#include "corvell/monitors/monitor_handler.hpp"
#include "trevolt/targets.hpp"
#include "xvfb.hpp"

namespace {

struct Desk {
    fixture::Xvfb x;
    Desk() {
        if (!x.ok()) return;
        x.add_left_and_right_monitors();
    }
};

std::optional<corvell::RenderingWindow> monitor_called(const std::string& name) {
    for (auto& m : corvell::list_monitors()) {
        if (m.name == name) return m;
    }
    return std::nullopt;
}

TEST(MonitorHandler, ListsMonitorsWithTheCaptureTargetsIds) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    desk.x.add_monitor("EXTRA", {0, 0}, {640, 480});
    const auto monitors = corvell::list_monitors();
    auto targets = trevolt::list_targets();
    ASSERT_TRUE(targets.ok());
    ASSERT_EQ(monitors.size(), 4u);  // the screen's own output and three virtual monitors
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        EXPECT_EQ(monitors[i].id, (*targets)[i].info.target_id);
        EXPECT_EQ(monitors[i].name, (*targets)[i].info.title);
    }
    const auto right = monitor_called("RIGHT");
    ASSERT_TRUE(right);
    EXPECT_EQ(right->x, 960);
    EXPECT_EQ(right->width, 960u);
    EXPECT_EQ(right->scale_factor, 1.0);  // the fixture declares 96 dpi
    EXPECT_EQ(right->friendly_name, "Unknown Display " + std::to_string(right->id));
    EXPECT_EQ(right->window_type,
              (corvell::RenderingWindowType{corvell::rendering_window_type::Display{0.0f, 0.0f, false}}));
    ASSERT_TRUE(monitor_called("LEFT"));
    EXPECT_TRUE(std::get<corvell::rendering_window_type::Display>(monitor_called("LEFT")->window_type).is_primary);

    // The id survives a new listing.
    EXPECT_EQ(monitor_called("RIGHT")->id, right->id);
    EXPECT_EQ(corvell::monitor_by_index(0), monitors[0]);
    EXPECT_EQ(corvell::monitor_by_index(3), monitors[3]);
    EXPECT_EQ(corvell::monitor_by_index(4), std::nullopt);  // index equal to the count
}

TEST(MonitorHandler, ScaleFactorIsTheDesktopsForEveryMonitor) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    // A 27-inch 4K monitor: 163 dots per inch, which a scale from the physical size would
    // turn into 1.698.
    desk.x.add_monitor("BIG", {0, 1080}, {3840, 2160}, false, glm::ivec2{597, 336});
    struct Case {
        const char* resources;
        double expected;
    };
    const Case cases[] = {
        {"", 1.0},                                    // no desktop setting: unscaled
        {"Xft.dpi:\t144\nXft.antialias:\t1\n", 1.5},  // what a desktop at 150 % sets
        {"*dpi: 120\n", 1.25},                        // X's own matching of resource names
        {"Xft.dpi:\tlarge\n", 1.0},                   // not a number
        {"Xft.dpi:\t-96\n", 1.0},                     // not a positive one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resources);
        desk.x.set_resources(c.resources);
        const auto monitors = corvell::list_monitors();
        ASSERT_FALSE(monitors.empty());
        for (const auto& m : monitors) EXPECT_EQ(m.scale_factor, c.expected) << m.name;
        EXPECT_EQ(corvell::monitor_by_index(0)->scale_factor, c.expected);
    }
}

TEST(MonitorHandler, FindsTheMonitorAtAPoint) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    const auto right = monitor_called("RIGHT");
    ASSERT_TRUE(right);
    struct Case {
        int x, y;
        bool expected;
    };
    const Case cases[] = {
        {1000, 10, true},
        {960, 0, true},  // its top-left corner
        {959, 0, false},
        {5000, 10, false},  // no monitor there
    };
    for (const auto& c : cases) {
        // The screen's own monitor overlaps both; whichever comes first in the list holds
        // the point, so only RIGHT-or-not is asserted where RIGHT is first in the list.
        const auto monitors = corvell::list_monitors();
        const bool right_before_screen = std::find_if(monitors.begin(), monitors.end(),
                                                      [](auto& m) { return m.name == "RIGHT"; }) <
                                         std::find_if(
                                             monitors.begin(), monitors.end(),
                                             [](auto& m) { return m.name == "screen"; });
        const bool expected = c.expected && right_before_screen;
        EXPECT_EQ(corvell::is_monitor_at_point(*right, c.x, c.y), expected) << c.x << "," << c.y;
    }
    corvell::RenderingWindow stale = *right;
    stale.id = 1;
    EXPECT_FALSE(corvell::is_monitor_at_point(stale, 1000, 10));
}

TEST(SetDisplayPositions, WritesWhatRandrAllowsAndNothingWhenRefused) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    auto screen = monitor_called("screen");
    auto left = monitor_called("LEFT");
    ASSERT_TRUE(screen && left);
    auto backend = corvell::make_randr_layout_backend();
    struct Case {
        const char* why;
        corvell::DisplayPositions positions;
        bool result;
    };
    const Case cases[] = {
        {"the output monitor where it is", {{corvell::DisplayFinder::from(*screen), {0, 0}}}, true},
        {"past the largest screen Xvfb allows", {{corvell::DisplayFinder::from(*screen), {10, 0}}}, false},
        // Virtual monitors belong to the client that made them (the fixture here).
        {"another client's virtual monitor", {{corvell::DisplayFinder::from(*left), {100, 0}}}, false},
        // Nothing to set: a layout that matches the desktop is written, whoever made its
        // monitors (the desktop sync names every monitor, moved or not).
        {"another client's virtual monitors where they are, with the output beneath them",
         {{corvell::DisplayFinder::from(*left), {0, 0}},
          {corvell::DisplayFinder::from(*monitor_called("RIGHT")), {960, 0}},
          {corvell::DisplayFinder::from(*screen), {0, 0}}},
         true},
        // X has no negative coordinates: the layout is shifted right as a whole, which
        // would move the fixture's virtual monitors too, so nothing is written.
        {"a layout left of zero", {{corvell::DisplayFinder::from(*screen), {-50, 0}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        common::PrintedLines printed;
        EXPECT_EQ(corvell::set_display_positions(c.positions, *backend), c.result) << printed.text();
        EXPECT_EQ(monitor_called("screen")->x, 0);
        EXPECT_EQ(monitor_called("LEFT")->x, 0);
        EXPECT_EQ(monitor_called("RIGHT")->x, 960);
    }
}

}  // namespace
