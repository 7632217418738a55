// The menu in the real program under Xvfb, as a person meets it: the collapsed "⚙" title bar,
// a click that expands it, the display actions, a drag remembered over a restart, popups
// from the companion, the system-info overlay and the exit button. Widgets are found where
// ImGui's default style puts them (15-point font: rows 21 pixels high, 4 apart), and seen
// as light text on the dark menu and scene.

#include <dlfcn.h>
#include <link.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "corvell/data/cli_args.hpp"
#include "corvell/json.hpp"
#include "corvell/monitors/monitor_handler.hpp"
#include "program_folder.hpp"
#include "running_program.hpp"
#include "tessary/data/app_state.hpp"
#include "threaded/test_companion.hpp"
#include "two_monitors.hpp"
#include "xlink/connection.hpp"
#include "xvfb.hpp"

// Last: Xlib's macros (None, Bool, Status) would collide with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessary_test::kSoon;
using tessary_test::kStartUp;
using tessary_test::monitor_called;
using tessary_test::RunningProgram;

struct Rect {
    int x, y, w, h;
};

// A temporary folder for the program's settings and its companion socket.
struct Folder : tessary_test::ProgramFolder {
    Folder() : ProgramFolder("tvm-") {}
};

// Pixels of light text (every channel above 180) in `r` of the desktop: labels, the collapse
// arrow and the popups are drawn light on the dark menu and scene.
int light_pixels(Rect r) {
    auto connection = xlink::Connection::open();
    if (!connection) return 0;
    Display* d = connection->display();
    XImage* image = XGetImage(d, DefaultRootWindow(d), r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    int count = 0;
    for (int y = 0; y < r.h; ++y) {
        for (int x = 0; x < r.w; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            if (((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) > 180 && (p & 0xFF) > 180) ++count;
        }
    }
    XDestroyImage(image);
    return count;
}

bool shows_text(Rect r) { return light_pixels(r) > 10; }

std::vector<std::string> env_for(const Folder& folder) { return tessary_test::program_env(folder, true); }

// The program's window covers LEFT; RIGHT is shown as its one screen.
struct Desktop : tessary_test::TwoMonitors {
    std::vector<std::string> args() {
        corvell::data::CliArgs cli;
        cli.monitor = monitor_called("LEFT");
        cli.initial_rendering_monitors = {monitor_called("RIGHT")};
        return {"--connect-ui", "--json", *corvell::json::to_json(cli)};
    }
    void click(glm::ivec2 at) {
        x.move_pointer(at);
        std::this_thread::sleep_for(100ms);
        x.button(1, true);
        std::this_thread::sleep_for(100ms);
        x.button(1, false);
        std::this_thread::sleep_for(300ms);
    }
};

// Waits for a line of the program's that ends with `tail`.
bool printed_line_ending(RunningProgram& program, const std::string& tail) {
    return RunningProgram::within(kSoon, [&] {
        for (const auto& line : program.lines()) {
            if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0) {
                return true;
            }
        }
        return false;
    });
}

// Waits for a line the program sent to the companion.
bool companion_got(link_test::TestCompanion& companion, const std::string& wanted) {
    while (auto line = companion.read_line(kSoon)) {
        if (*line == wanted) return true;
    }
    return false;
}

// The menu at its default place: title bar rows 50..71, then the body's rows from 79 on.
constexpr glm::ivec2 kCollapseArrow{57, 60};
constexpr Rect kTitleBarAt50{50, 50, 25, 21};
constexpr Rect kFirstRow{60, 80, 120, 19};    // "💻 Display"
constexpr Rect kSecondRow{60, 105, 160, 19};  // "💻 Manage Displays" once Display is open
constexpr glm::ivec2 kDisplayHeader{120, 89};
constexpr glm::ivec2 kManageHeader{120, 114};
constexpr Rect kBottomLeftBand{40, 990, 400, 60};  // popups: 50 px from the left and bottom edges
constexpr Rect kTopRight{660, 5, 295, 150};        // the overlay: 10 px from the top and right edges

TEST(MenuProcess, TheMenuAsAPersonUsesItAndItsPlaceOverARestart) {
    Desktop desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    Folder folder;
    {
        link_test::TestCompanion companion((folder.path / "morvane.sock").string());
        ASSERT_TRUE(companion.listening());
        RunningProgram program(TESSARY_BINARY, desk.args(), env_for(folder));
        ASSERT_TRUE(program.started());
        // The collapsed title bar shows at (50, 50) as soon as the window does.
        ASSERT_TRUE(RunningProgram::within(kStartUp, [&] { return shows_text(kTitleBarAt50); }))
            << program.out() << program.err();
        EXPECT_FALSE(shows_text(kFirstRow)) << "collapsed: no section shows";
        ASSERT_TRUE(companion.accept(kSoon));

        desk.click(kCollapseArrow);
        ASSERT_TRUE(RunningProgram::within(kSoon, [&] { return shows_text(kFirstRow); })) << "expanded";
        desk.click(kDisplayHeader);
        ASSERT_TRUE(RunningProgram::within(kSoon, [&] { return shows_text(kSecondRow); })) << "Display opened";
        desk.click(kManageHeader);
        // Manage Displays holds the screen's entry (row 3), the size row (4), then the add and
        // remove-all buttons (5); the rest of Display follows.
        std::this_thread::sleep_for(500ms);
        desk.click({190, 189});  // "🗑 Remove All"
        EXPECT_TRUE(companion_got(companion, "\"RemoveAllDisplays\""));
        desk.click({90, 387});  // "⌨ Reset Displays"
        EXPECT_TRUE(program.wait_for_line("Resetting displays", kSoon)) << program.out();

        // Two popups from the companion, one after the other, near the bottom-left corner.
        ASSERT_TRUE(companion.send("{\"ShowPopup\":\"first popup\"}\n{\"ShowPopup\":\"second popup\"}\n"));
        // The glasses' "not found" popup of the start may still be up: then the first one
        // follows it in place.
        EXPECT_TRUE(printed_line_ending(program, "popup: first popup")) << program.out();
        EXPECT_TRUE(RunningProgram::within(kSoon, [&] { return shows_text(kBottomLeftBand); }));
        EXPECT_TRUE(program.wait_for_line("Showing next popup: second popup", kSoon)) << program.out();
        EXPECT_TRUE(RunningProgram::within(kSoon, [&] { return !shows_text(kBottomLeftBand); }))
            << "gone after the last one";

        // A 30-pixel drag of the title bar, then "💻 Display" closed again so that the exit
        // row moves up, and "🚪 Exit".
        desk.x.move_pointer({200, 60});
        std::this_thread::sleep_for(100ms);
        desk.x.button(1, true);
        // The press is seen in a frame of its own before the pointer moves on.
        std::this_thread::sleep_for(500ms);
        for (int dx = 3; dx <= 30; dx += 3) {
            desk.x.move_pointer({200 + dx, 60});
            std::this_thread::sleep_for(50ms);
        }
        desk.x.button(1, false);
        std::this_thread::sleep_for(300ms);
        desk.click(kDisplayHeader + glm::ivec2(30, 0));
        desk.click({90 + 30, 239});  // "🚪 Exit"
        EXPECT_EQ(program.wait_exit(kSoon), 0) << program.out() << program.err();
    }
    std::string settings;
    {
        std::ifstream in(folder.settings());
        settings.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto saved = corvell::json::from_json<tessary::data::AppSettings>(settings);
    ASSERT_TRUE(static_cast<bool>(saved)) << settings;
    EXPECT_EQ(saved->menu_position, std::make_pair(80.0f, 50.0f)) << "moved 30 pixels to the right";

    // The next start: the menu where it was left, collapsed, and the overlay switched on.
    const std::string off = "\"show_system_info\": false";
    const auto switched = settings.find(off);
    ASSERT_NE(switched, std::string::npos) << settings;
    settings.replace(switched, off.size(), "\"show_system_info\": true");
    std::ofstream(folder.settings()) << settings;
    {
        link_test::TestCompanion companion((folder.path / "morvane.sock").string());
        RunningProgram program(TESSARY_BINARY, desk.args(), env_for(folder));
        EXPECT_TRUE(RunningProgram::within(kStartUp,
                                           [&] {
                                               return shows_text({80, 50, 25, 21});
                                           }))
            << program.out() << program.err();
        EXPECT_FALSE(shows_text({50, 50, 25, 21})) << "nothing left at the old place";
        EXPECT_FALSE(shows_text({90, 80, 120, 19})) << "collapsed again";
        EXPECT_TRUE(RunningProgram::within(kSoon, [&] { return shows_text(kTopRight); }))
            << "the system-info text at the top right";
        ASSERT_TRUE(companion.accept(kSoon));
        ASSERT_TRUE(companion.send("\"Exit\"\n"));
        EXPECT_EQ(program.wait_exit(kSoon), 0) << program.out() << program.err();
    }
}

}  // namespace
