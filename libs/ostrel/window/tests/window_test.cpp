/*
 * Runs an app against a private X server and checks that the two agree on monitors and windows.
 * Each test or table case builds a fresh desk, changes something on one side (a monitor, a window
 * entity, a close request), then runs frames until the other side shows it, because X answers
 * between frames and not inside the call. Geometry is read back from the server by window title,
 * so the expected numbers are what X holds and not what the component asked for. The close test
 * also shares a resource between its systems and the test body, which steers them through it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "common/print.hpp"
#include "frames.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/window/window.hpp"
#include "xvfb.hpp"

namespace {

using namespace ostrel;
using fixture::Geometry;
using ostrel::testing::frames_until;

// Gives nothing while there is no Monitor storage yet, so it can be polled from the first frame.
// If two monitors shared a name, the first in storage order would win.
std::optional<Entity> monitor_called(World& world, const std::string& name) {
    if (auto* s = world.storage<Monitor>()) {
        for (const auto e : s->entities()) {
            if (world.get<Monitor>(e)->name == name) return e;
        }
    }
    return std::nullopt;
}

// The server is declared before the app, so it is up first and outlives the app on destruction.
// The monitors are two halves side by side that meet at x = 960.
struct Desk {
    fixture::Xvfb x;
    App app;
    Desk() {
        x.add_monitor("LEFT", {0, 0}, {960, 1080});
        x.add_monitor("RIGHT", {960, 0}, {960, 1080});
        WindowPlugin plugin;
        // With no wait between polls, a monitor change can be noticed within the limited number of
        // frames a test runs.
        plugin.monitor_poll_interval = Duration{0};
        app.add_plugins(std::move(plugin));
    }
};

TEST(Monitors, AreEntitiesThatFollowTheDesktop) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    auto& world = desk.app.world();
    ASSERT_TRUE(frames_until(desk.app, [&] { return monitor_called(world, "RIGHT").has_value(); }));
    // Used only until the next frame runs; later checks look the component up again, since adding
    // or removing monitors may move it.
    const auto& right = *world.get<Monitor>(*monitor_called(world, "RIGHT"));
    EXPECT_EQ(right.physical_position, glm::ivec2(960, 0));
    EXPECT_EQ(right.physical_size, glm::uvec2(960, 1080));
    EXPECT_EQ(right.scale_factor, 1.0);

    // The desktop's scaling, not the monitor's physical size, and for every monitor.
    desk.x.set_resources("Xft.dpi:\t120\n");
    // 120 dpi over the usual 96 gives 1.25.
    ASSERT_TRUE(frames_until(
        desk.app, [&] { return world.get<Monitor>(*monitor_called(world, "RIGHT"))->scale_factor == 1.25; }));
    EXPECT_EQ(world.get<Monitor>(*monitor_called(world, "LEFT"))->scale_factor, 1.25);

    desk.x.add_monitor("EXTRA", {0, 1080}, {640, 480});
    ASSERT_TRUE(frames_until(desk.app, [&] { return monitor_called(world, "EXTRA").has_value(); }));
    desk.x.remove_monitor("RIGHT");
    ASSERT_TRUE(frames_until(desk.app, [&] { return !monitor_called(world, "RIGHT").has_value(); }));
    EXPECT_TRUE(monitor_called(world, "LEFT").has_value());
}

TEST(Windows, OpenWhereTheirSettingsPlaceThem) {
    struct Case {
        const char* monitor;
        WindowMode::Kind mode;
        Geometry expected;
    };
    // The windowed case centres 400x300 on a 960x1080 monitor: (960 - 400) / 2 = 280 from its left
    // edge and (1080 - 300) / 2 = 390 from its top. Both full-screen cases expect the monitor's
    // whole area although the window asks for 400x300.
    const Case cases[] = {
        {"RIGHT", WindowMode::Kind::BorderlessFullscreen, {{960, 0}, {960, 1080}}},  // the glasses' case
        {"LEFT", WindowMode::Kind::BorderlessFullscreen, {{0, 0}, {960, 1080}}},
        {"RIGHT", WindowMode::Kind::Windowed, {{960 + 280, 390}, {400, 300}}},  // centred on the monitor
    };
    for (const auto& c : cases) {
        Desk desk;
        ASSERT_TRUE(desk.x.ok()) << desk.x.error();
        auto& world = desk.app.world();
        // The selection below holds the monitor's entity, so that entity must exist before the
        // window is described.
        ASSERT_TRUE(frames_until(desk.app, [&] { return monitor_called(world, c.monitor).has_value(); }));
        const auto monitor = MonitorSelection::of(*monitor_called(world, c.monitor));
        Window w;
        w.title = "placement";
        w.resolution = {400, 300};
        w.decorations = false;
        w.resizable = false;
        w.window_level = WindowLevel::AlwaysOnTop;
        w.position = WindowPosition::centered(monitor);
        if (c.mode == WindowMode::Kind::BorderlessFullscreen) w.mode = WindowMode::borderless_fullscreen(monitor);
        const auto e = world.spawn(w, PrimaryWindow{});
        // Lives outside the lambda so that a failure can print the last geometry seen; -1 means no
        // window was found.
        std::optional<Geometry> g;
        const bool placed = frames_until(desk.app, [&] {
            g = desk.x.window_geometry("placement");
            return g && g->position == c.expected.position && g->size == c.expected.size;
        });
        ASSERT_TRUE(placed) << c.monitor << ": window at " << (g ? g->position.x : -1) << ","
                            << (g ? g->position.y : -1) << " size " << (g ? g->size.x : -1) << "x"
                            << (g ? g->size.y : -1);
        // The component must take on the size really given: 960x1080 in the full-screen cases, not
        // the 400x300 it was spawned with.
        EXPECT_EQ(world.get<Window>(e)->resolution, glm::uvec2(c.expected.size));
    }
}

// RandR changes the monitor under a borderless full-screen window: the window keeps covering
// it through a new mode, stays where it was, with one line, when the monitor is removed, and
// covers it again, with one line, when a monitor of that name is back.
TEST(Windows, AFullScreenWindowFollowsItsMonitorAndOutlivesIt) {
    struct Case {
        const char* monitor;
        std::function<void(Desk&)> change;
        Geometry expected;
        std::vector<std::string> lines;
    };
    const std::string gone = "The monitor of the window \"covering\" is gone: the window stays where it was";
    const Case cases[] = {
        {"screen",
         [](Desk& d) {
             ASSERT_TRUE(d.x.set_output_mode({1280, 720}));
         },
         {{0, 0}, {1280, 720}},
         {"The window \"covering\" follows its monitor screen to 1280x720 at 0,0"}},
        {"RIGHT", [](Desk& d) { d.x.remove_monitor("RIGHT"); }, {{960, 0}, {960, 1080}}, {gone}},
        // Unplugged, then plugged in again where the desktop now puts it.
        {"RIGHT",
         [](Desk& d) {
             d.x.remove_monitor("RIGHT");
             // The app must see the monitor missing before it returns. Otherwise removal and
             // return could fall between two polls, and the line about it being gone would never
             // be printed.
             ASSERT_TRUE(frames_until(d.app, [&] { return !monitor_called(d.app.world(), "RIGHT"); }));
             d.x.add_monitor("RIGHT", {480, 0}, {960, 1080});
         },
         {{480, 0}, {960, 1080}},
         {gone, "The window \"covering\" follows its monitor RIGHT to 960x1080 at 480,0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        Desk desk;
        ASSERT_TRUE(desk.x.ok()) << desk.x.error();
        auto& world = desk.app.world();
        ASSERT_TRUE(frames_until(desk.app, [&] { return monitor_called(world, c.monitor).has_value(); }));
        Window w;
        w.title = "covering";
        w.mode = WindowMode::borderless_fullscreen(MonitorSelection::of(*monitor_called(world, c.monitor)));
        world.spawn(w, PrimaryWindow{});
        ASSERT_TRUE(frames_until(desk.app, [&] { return desk.x.window_geometry("covering").has_value(); }));

        // Capturing starts once the window is open and before the change, so only lines caused by
        // the change are counted.
        common::PrintedLines printed;
        c.change(desk);
        std::optional<Geometry> g;
        // Geometry alone is not enough: in the plain removal case it already matches before
        // anything happens, so the wait also needs the expected number of lines.
        const bool placed = frames_until(desk.app, [&] {
            g = desk.x.window_geometry("covering");
            return g && g->position == c.expected.position && g->size == c.expected.size &&
                   printed.lines().size() == c.lines.size();
        });
        EXPECT_TRUE(placed) << (g ? g->position.x : -1) << "," << (g ? g->position.y : -1) << " "
                            << (g ? g->size.x : -1) << "x" << (g ? g->size.y : -1);
        // The condition never holds, so this simply runs ten frames; a message repeated every
        // frame would then show up in the comparison below.
        frames_until(
            desk.app, [] { return false; }, 10);  // more frames say nothing more
        EXPECT_EQ(printed.lines(), c.lines);
    }
}

// The first system fills the two lists; the test sets the flag that the second one reads.
struct CloseLog {
    std::vector<Entity> requested;
    std::vector<Entity> closed;
    bool exit_now = false;
};

void record_close(MessageReader<WindowCloseRequested> requests, MessageReader<WindowClosed> closed,
                  ResMut<CloseLog> log) {
    for (const WindowCloseRequested& r : requests.read()) log->requested.push_back(r.window);
    for (const WindowClosed& c : closed.read()) log->closed.push_back(c.window);
}

void exit_when_told(Res<CloseLog> log, MessageWriter<AppExit> exit) {
    if (log->exit_now) exit.write(AppExit::success());
}

TEST(Windows, CloseRequestClosesTheWindowButOnlyASystemEndsTheApp) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    auto& world = desk.app.world();
    desk.app.init_resource<CloseLog>().add_systems(Update, fn<record_close>, fn<exit_when_told>);
    Window w;
    w.title = "closing";
    const auto e = world.spawn(w, PrimaryWindow{});
    ASSERT_TRUE(frames_until(desk.app, [&] { return desk.x.window_geometry("closing").has_value(); }));

    ASSERT_TRUE(desk.x.request_close("closing"));
    ASSERT_TRUE(frames_until(desk.app, [&] { return !world.resource<CloseLog>().closed.empty(); }));
    // Comparing with a one-element list also proves that the request was reported once, not again
    // in later frames.
    EXPECT_EQ(world.resource<CloseLog>().requested, std::vector<Entity>{e});
    EXPECT_EQ(world.resource<CloseLog>().closed, std::vector<Entity>{e});
    EXPECT_FALSE(world.contains(e));
    // Expected to run out its 20 frames: the window goes, but no exit is requested. As a false
    // result does not tell which half failed to hold, the window is checked again on its own
    // below.
    EXPECT_FALSE(frames_until(
        desk.app,
        [&] { return !desk.x.window_geometry("closing").has_value() && desk.app.exit_requested().has_value(); }, 20));
    EXPECT_FALSE(desk.x.window_geometry("closing").has_value());

    // Set before the run, which drives the frames itself and ends through the exit message written
    // by the system.
    world.resource<CloseLog>().exit_now = true;
    EXPECT_EQ(desk.app.run(), AppExit::success());
}

}  // namespace
