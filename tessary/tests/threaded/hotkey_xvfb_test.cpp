// Global hotkeys end to end on a private X server: keys and buttons injected by another
// client go through the hook thread and the channel and fire their events in the engine.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "ostrel/ostrel.hpp"
#include "tessary/ostrel_plugins/ostrel_hotkey.hpp"
#include "tessary/tests/input_test_support.hpp"
#include "xvfb.hpp"

namespace {

using namespace tessary;
using namespace tessary::data;
using namespace std::chrono_literals;

struct Fired {
    std::vector<HotKeyEvent> events;
};

void record(ostrel::MessageReader<HotKeyEvent> events, ostrel::ResMut<Fired> fired) {
    for (const HotKeyEvent e : events.read()) fired->events.push_back(e);
}

class HotkeyDesk {
public:
    HotkeyDesk() {
        app.insert_resource(tessary::testing::persistent(folder, "global_keybindings", GlobalHotKeys{}))
            .init_resource<Fired>()
            .add_plugins(HotkeyPlugin{})
            .add_systems(ostrel::Last, ostrel::fn<record>);
        ostrel::Window window;
        window.resolution = {640, 480};
        primary = app.world().spawn(window, ostrel::PrimaryWindow{});
        app.update();  // start-up: the hook thread
    }
    bool listening() { return app.world().resource<HookThread>().control().wait_until_listening(10s); }

    // Runs frames until `count` events fired; false when they never do.
    bool frames_until(std::size_t count) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (fired().size() < count) {
            if (std::chrono::steady_clock::now() > until) return false;
            app.update();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    const std::vector<HotKeyEvent>& fired() { return app.world().resource<Fired>().events; }

    fixture::Xvfb x;
    tessary::testing::TempFolder folder;
    ostrel::App app;
    ostrel::Entity primary;
};

TEST(HotkeysOnX11, SuperEAndTheMiddleButtonGoBackToTheWindow) {
    HotkeyDesk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    ASSERT_TRUE(desk.listening());

    desk.x.key("Super_L", true);
    desk.x.key("e", true);
    desk.x.key("e", false);
    desk.x.key("Super_L", false);
    ASSERT_TRUE(desk.frames_until(1));
    EXPECT_EQ(desk.app.world().get<ostrel::Window>(desk.primary)->pending_warp, glm::vec2(320, 240));

    desk.x.button(2, true);
    desk.x.button(2, false);
    ASSERT_TRUE(desk.frames_until(2));
    for (int i = 0; i < 20; ++i) desk.app.update();  // nothing else is on its way
    EXPECT_EQ(desk.fired(), (std::vector<HotKeyEvent>{HotKeyEvent::BackToTavrex, HotKeyEvent::BackToTavrex}));
}

TEST(HotkeysOnX11, ALostDisplayEndsTheListenerAndTheAppRunsOn) {
    HotkeyDesk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    ASSERT_TRUE(desk.listening());
    // The program says it once for all its connections; a connection's own note, when it
    // makes one (one that finds its server hung up before asking anything again makes none),
    // is a debug line.
    common::log::set_filter("info");
    common::log::Capture log;

    desk.x.kill_server();
    auto& control = desk.app.world().resource<HookThread>().control();
    ASSERT_TRUE(control.wait_until_finished(10s)) << "the hook thread still waits on a server that is gone";
    EXPECT_FALSE(log.contains("lost the connection to the X display"));
    for (int i = 0; i < 5; ++i) desk.app.update();  // frames go on without the hooks
    EXPECT_TRUE(desk.fired().empty());
}

}  // namespace
