// The mouse output's real simulator on a private X server: XTest moves the pointer relatively,
// and another connection reads where it went.

#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "tessary/ar_server_plugins/server_mouse_handler.hpp"
#include "tessary/tests/server_output_support.hpp"
#include "xvfb.hpp"

// Last: Xlib's macros (None, Bool) clash with the test framework's names.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using output_test::count_lines;
using output_test::orientation;
using output_test::OutputApp;
using output_test::yawed;

// Reads the pointer through a connection of its own, as any other program on the desktop would.
class PointerProbe {
public:
    PointerProbe() : display_(XOpenDisplay(nullptr)) {}
    ~PointerProbe() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    glm::ivec2 position() {
        Window root = 0;
        Window child = 0;
        int x = 0;
        int y = 0;
        int window_x = 0;
        int window_y = 0;
        unsigned mask = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &window_x, &window_y, &mask);
        return {x, y};
    }

    // The requests of two connections reach the server in no fixed order, so the move is
    // waited for rather than expected at once.
    bool becomes(glm::ivec2 expected) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (position() != expected) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

private:
    Display* display_;
};

TEST(XTestSimulator, MovesThePointerRelatively) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    PointerProbe probe;
    ASSERT_TRUE(probe.ok());
    x.move_pointer({500, 500});
    ASSERT_TRUE(probe.becomes({500, 500}));
    {
        auto simulator = tessary::create_xtest_simulator();
        ASSERT_TRUE(simulator.ok()) << simulator.error().text;
        EXPECT_TRUE(simulator.value()->move_relative(34, -7).ok());
        EXPECT_TRUE(probe.becomes({534, 493}));
        // Whole pixels, unaccelerated, in both directions.
        EXPECT_TRUE(simulator.value()->move_relative(-300, 200).ok());
        EXPECT_TRUE(probe.becomes({234, 693}));
    }
}

TEST(ServerMouseHandler, TurningTheHeadMovesTheRealPointer) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    PointerProbe probe;
    ASSERT_TRUE(probe.ok());
    x.move_pointer({800, 400});
    ASSERT_TRUE(probe.becomes({800, 400}));
    {
        OutputApp out(tessary::ServerMouseHandler{});
        out.step({orientation(yawed(0.0f))});
        out.step({orientation(yawed(1.0f)), orientation(output_test::turned(-1.0f, {1, 0, 0}))});
        // Left by 34 for the turn; then from yaw 1 to pitch -1 is right 34 and down 34.
        EXPECT_TRUE(probe.becomes({800, 434}));
    }
}

TEST(ServerMouseHandler, ALostDisplayStopsTheMovesAndTheAppRunsOn) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    OutputApp out(tessary::ServerMouseHandler{});
    out.step({orientation(yawed(0.0f)), orientation(yawed(1.0f))});
    ASSERT_NE(out.resource<tessary::MouseEventHandler>().simulator, nullptr);
    common::log::Capture log;

    x.kill_server();
    // Each step turns the head again; the first moves after the loss find the connection gone.
    for (int i = 2; i < 40 && out.resource<tessary::MouseEventHandler>().simulator; ++i) {
        out.step({orientation(yawed(static_cast<float>(i)))});
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(out.resource<tessary::MouseEventHandler>().simulator, nullptr);
    EXPECT_EQ(count_lines(log, "Mouse output stopped: the X display is gone"), 1u);
    out.step({orientation(yawed(50.0f))});  // and the app goes on
}

}  // namespace
