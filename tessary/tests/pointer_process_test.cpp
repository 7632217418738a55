// The mouse on the screens of the real program under Xvfb: two monitors LEFT and RIGHT
// shown side by side as a fixed grid of one row, the program's window on LEFT. Clicks go in
// through XTest as a user's would; what is checked is where the X pointer ends up, the
// outline's pixels on the desktop, the events a picked window receives, and the program's
// lines for the desktop layout write.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <glm/glm.hpp>

#include "corvell/data/cli_args.hpp"
#include "corvell/json.hpp"
#include "corvell/monitors/monitor_handler.hpp"
#include "picked_window.hpp"
#include "program_folder.hpp"
#include "running_program.hpp"
#include "two_monitors.hpp"
#include "xvfb.hpp"

// Last: Xlib's macros (None, Bool, Status) would collide with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "desktop_picture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessary_test::kSoon;
using tessary_test::kStartUp;
using tessary_test::monitor_called;
using tessary_test::RunningProgram;

const std::string kProgram = TESSARY_BINARY;

struct Folder : tessary_test::ProgramFolder {
    Folder() : ProgramFolder("tvp-") {}
};

std::vector<std::string> env_for(const Folder& folder) { return tessary_test::program_env(folder, false); }

// The test's own view of the desktop: the pointer, and pixels.
class Desk : public tessary_test::TwoMonitors {
public:
    Desk() {
        if (!x.ok()) return;
        display_ = XOpenDisplay(nullptr);
    }
    ~Desk() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    glm::ivec2 pointer() { return tessary_test::pointer_position(display_); }

    // How many pixels of the box at `corner` of `size` are within 3 of the colour `rgb`.
    int count_colour(glm::ivec2 corner, glm::ivec2 size, glm::ivec3 rgb) {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), corner.x, corner.y,
                                  static_cast<unsigned>(size.x), static_cast<unsigned>(size.y), AllPlanes, ZPixmap);
        if (image == nullptr) return -1;
        int n = 0;
        for (int yy = 0; yy < size.y; ++yy) {
            for (int xx = 0; xx < size.x; ++xx) {
                const unsigned long p = XGetPixel(image, xx, yy);
                const glm::ivec3 got((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
                const auto d = glm::abs(got - rgb);
                if (d.x <= 3 && d.y <= 3 && d.z <= 3) ++n;
            }
        }
        XDestroyImage(image);
        return n;
    }

    // A short click of the left button at `at`, after the pointer has rested there a moment
    // so the program's window knows where it is.
    void click(glm::ivec2 at) {
        x.move_pointer(at);
        std::this_thread::sleep_for(300ms);
        x.button(1, true);
        x.button(1, false);
    }
    void tap(const std::string& key) {
        x.key(key, true);
        std::this_thread::sleep_for(50ms);
        x.key(key, false);
    }

    Display* display() { return display_; }

private:
    Display* display_ = nullptr;
};

bool near(glm::ivec2 a, glm::ivec2 b, int tolerance = 2) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}

// Clicks at `at` until the pointer lands near `target`: a frame that took long may have
// made one click too long to count.
bool click_moves_pointer(Desk& desk, glm::ivec2 at, glm::ivec2 target) {
    return RunningProgram::within(kSoon, [&] {
        desk.click(at);
        return RunningProgram::within(2s, [&] { return near(desk.pointer(), target); });
    });
}

std::string launch_record(const corvell::RenderingWindow& window_monitor, std::vector<corvell::RenderingWindow> screens,
                          std::optional<std::pair<std::int32_t, std::int32_t>> grid) {
    corvell::data::CliArgs cli;
    cli.monitor = window_monitor;
    cli.initial_rendering_monitors = std::move(screens);
    cli.fixed_row_column = grid;
    return *corvell::json::to_json(cli);
}

// LEFT and RIGHT as a grid of one row: the window on LEFT shows the two side by side.
std::vector<std::string> grid_of_two_args() {
    const auto left = monitor_called("LEFT"), right = monitor_called("RIGHT");
    return {"--json", launch_record(left, {left, right}, std::pair(1, 2))};
}

::testing::AssertionResult shows_the_grid(RunningProgram& program) {
    if (!program.wait_for_line("Pipelines is ready", kStartUp)) {
        return ::testing::AssertionFailure() << "not ready: " << program.out() << program.err();
    }
    if (!program.wait_for_line("Grid setup completed with 2 monitors", kSoon)) {
        return ::testing::AssertionFailure() << "no grid: " << program.out();
    }
    return ::testing::AssertionSuccess();
}

std::size_t count_lines(const RunningProgram& program, const std::string& prefix) {
    const auto lines = program.lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// The window on LEFT (960 x 1080) looks at the two screens from the zoomed-out camera: each
// screen is 5.33 x 6 units, the second 5.43 right of the first, the camera 8 units in front
// of their middle. The first screen's centre is off the window; its top edge runs along
// y = 51 from the window's left edge to x = 472, where its right edge runs down.
constexpr glm::ivec2 kSecondScreenCentre{922, 540};
constexpr glm::ivec2 kOnFirstScreen{240, 540};
constexpr glm::ivec2 kFirstScreenTopEdge{150, 44};  // a box 180 x 15 around the edge
constexpr glm::ivec2 kEdgeBox{180, 15};
constexpr glm::ivec3 kGreen{0, 128, 0};
constexpr glm::ivec2 kWindowCentre{480, 540};

TEST(PointerProcess, ClicksMoveThePointerTheHighlightShowsWhileHeldAndKeysRecenterAndSync) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    Folder folder;
    const auto right = monitor_called("RIGHT");
    RunningProgram program(kProgram, grid_of_two_args(), env_for(folder));
    ASSERT_TRUE(shows_the_grid(program));
    // The window sits on LEFT before anything is clicked.
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] {
        const auto g = desk.x.window_geometry("Morvane Tavrex");
        return g && g->position == glm::ivec2(0, 0) && g->size == glm::ivec2(960, 1080);
    }));

    // Press and hold on the first screen: its outline is drawn in green; let go, and it goes.
    // (A press the program saw before its scene was ready is tried again.)
    const auto outlined = [&] { return desk.count_colour(kFirstScreenTopEdge, kEdgeBox, kGreen) > 20; };
    EXPECT_TRUE(RunningProgram::within(kSoon, [&] {
        desk.x.move_pointer(kOnFirstScreen);
        std::this_thread::sleep_for(300ms);
        desk.x.button(1, true);
        if (RunningProgram::within(3s, outlined)) return true;
        desk.x.button(1, false);
        return false;
    })) << "no outline along the first screen's top edge";
    desk.x.button(1, false);
    EXPECT_TRUE(RunningProgram::within(kSoon, [&] {
        return desk.count_colour(kFirstScreenTopEdge, kEdgeBox, kGreen) == 0;
    })) << "the outline stays after the release";

    // A click on the second screen's centre: the pointer goes to RIGHT's centre.
    EXPECT_TRUE(click_moves_pointer(desk, kSecondScreenCentre, {1440, 540})) << program.out();

    // The window's centre is the gap between the screens until "2" recenters on the second.
    desk.x.move_pointer(kWindowCentre);
    std::this_thread::sleep_for(300ms);
    desk.tap("2");
    EXPECT_TRUE(click_moves_pointer(desk, kWindowCentre, {1440, 540})) << program.out();

    // "1": the first screen fills the window; a click left of and above its middle lands on
    // the same point of LEFT: a third of its width in, a third of its height down.
    desk.x.move_pointer(kWindowCentre);
    std::this_thread::sleep_for(300ms);
    desk.tap("1");
    EXPECT_TRUE(click_moves_pointer(desk, {240, 270}, {314, 354}));

    // "P" writes the desktop layout through the layout back end: the screens stand LEFT then
    // RIGHT in one row, which is the desktop as it is. The screen's own output monitor, which
    // lies beneath the two, keeps its place without pushing them off it, so RandR takes the
    // layout (X would refuse a screen wider than 1920 here).
    const auto syncs = count_lines(program, "Syncing display positions");
    desk.x.move_pointer(kWindowCentre);
    std::this_thread::sleep_for(300ms);
    desk.tap("p");
    EXPECT_TRUE(
        RunningProgram::within(kSoon, [&] { return count_lines(program, "Syncing display positions") > syncs; }));
    ASSERT_TRUE(program.wait_for_line("Display positions set result: ", kSoon));
    const auto lines = program.lines();
    const auto last = [&](const std::string& prefix) {
        const auto it = std::find_if(lines.rbegin(), lines.rend(),
                                     [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        return it == lines.rend() ? std::string("<no line " + prefix + ">") : *it;
    };
    EXPECT_EQ(last("Display positions set result: "), "Display positions set result: true") << program.out();
    const auto setting = last("Setting display positions: ");
    EXPECT_NE(setting.find("name: \"LEFT\" }: (0, 0)"), std::string::npos) << setting;
    EXPECT_NE(setting.find("name: \"RIGHT\" }: (960, 0)"), std::string::npos) << setting;
    EXPECT_NE(setting.find("name: \"screen\" }: (0, 0)"), std::string::npos) << setting;
    EXPECT_EQ(last("Display position: " + std::to_string(right.id)),
              "Display position: " + std::to_string(right.id) + " -> 960, 0");
    EXPECT_TRUE(program.has_line_starting("Requested display positions: ")) << "not through the back end";
}

// A press sent together with the move before it lands in one frame of the program: the move
// must not drag the screen the press takes hold of. Where the held screen is shows in its
// outline: along the first screen's top edge while it stays, gone from there once dragged.
TEST(PointerProcess, AMoveAndAPressInOneFrameHoldTheScreenWhereItIs) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    Folder folder;
    RunningProgram program(kProgram, grid_of_two_args(), env_for(folder));
    ASSERT_TRUE(shows_the_grid(program));
    const auto outlined = [&] { return desk.count_colour(kFirstScreenTopEdge, kEdgeBox, kGreen) > 20; };
    const auto not_outlined = [&] { return desk.count_colour(kFirstScreenTopEdge, kEdgeBox, kGreen) == 0; };
    // A plain press first, until the program's scene takes it (one seen before that is lost).
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] {
        desk.x.move_pointer(kOnFirstScreen);
        std::this_thread::sleep_for(300ms);
        desk.x.button(1, true);
        const bool held = RunningProgram::within(3s, outlined);
        desk.x.button(1, false);
        return held && RunningProgram::within(3s, not_outlined);
    })) << "no outline along the first screen's top edge";

    // 100 pixels down and the press at once: the screen stays (dragged, it would go about
    // 330 pixels down). Three times, as the two might now and then reach the program apart.
    const glm::ivec2 above = kOnFirstScreen - glm::ivec2(0, 100);
    for (int i = 0; i < 3; ++i) {
        desk.x.move_pointer(above);
        std::this_thread::sleep_for(300ms);
        desk.x.send_together(
            {fixture::Xvfb::PointerInput::move(kOnFirstScreen), fixture::Xvfb::PointerInput::press(1)});
        ASSERT_TRUE(RunningProgram::within(kSoon, outlined))
            << "the held screen moved: green pixels in the window " << desk.count_colour({0, 0}, {960, 1080}, kGreen);
        desk.x.button(1, false);
        ASSERT_TRUE(RunningProgram::within(kSoon, not_outlined));
    }
    // A move while it is held does drag it away from there. (A short hold above was a click,
    // which sent the pointer elsewhere.)
    desk.x.move_pointer(kOnFirstScreen);
    std::this_thread::sleep_for(300ms);
    desk.x.button(1, true);
    ASSERT_TRUE(RunningProgram::within(kSoon, outlined));
    desk.x.move_pointer(kOnFirstScreen + glm::ivec2(0, 100));
    EXPECT_TRUE(RunningProgram::within(kSoon, not_outlined)) << "a drag did not move the held screen";
    desk.x.button(1, false);
}

// A window of the test's own, told apart by its colour; it reports the buttons it is sent.
class ClickedWindow {
public:
    explicit ClickedWindow(Display* d) : d_(d) {
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 1100, 100, 400, 300, 0, 0, 0x33AA55);
        XStoreName(d_, w_, "tessary clicked window");
        XSelectInput(d_, w_, ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
        XMapWindow(d_, w_);
        for (XEvent ev;;) {
            XWindowEvent(d_, w_, StructureNotifyMask, &ev);
            if (ev.type == MapNotify) break;
        }
    }
    ~ClickedWindow() {
        XDestroyWindow(d_, w_);
        XSync(d_, False);
    }

    corvell::RenderingWindow record() const {
        return tessary_test::picked_window(static_cast<std::uint32_t>(w_), "tessary clicked window", 400, 300);
    }

    struct Button {
        bool press = false;
        glm::ivec2 at{0};
        bool synthetic = false;
    };
    // The button events that arrived so far, read as they come.
    std::vector<Button>& poll() {
        while (XPending(d_) > 0) {
            XEvent ev;
            XNextEvent(d_, &ev);
            if (ev.type == ButtonPress || ev.type == ButtonRelease) {
                got_.push_back({ev.type == ButtonPress, {ev.xbutton.x, ev.xbutton.y}, ev.xbutton.send_event != 0});
            }
        }
        return got_;
    }

private:
    Display* d_;
    ::Window w_ = 0;
    std::vector<Button> got_;
};

TEST(PointerProcess, AClickOnAPickedWindowsScreenReachesThatWindowAsPressAndRelease) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    Folder folder;
    ClickedWindow window(desk.display());
    const auto left = monitor_called("LEFT"), right = monitor_called("RIGHT");
    RunningProgram program(kProgram, {"--json", launch_record(left, {window.record(), right}, std::nullopt)},
                           env_for(folder));
    ASSERT_TRUE(program.wait_for_line("Pipelines is ready", kStartUp)) << program.out() << program.err();

    // "1" puts the window's screen in front, its centre at the window's centre.
    desk.x.move_pointer(kWindowCentre);
    std::this_thread::sleep_for(300ms);
    desk.tap("1");
    const bool reached = RunningProgram::within(kSoon, [&] {
        desk.click(kWindowCentre);
        return RunningProgram::within(2s, [&] { return window.poll().size() >= 2; });
    });
    ASSERT_TRUE(reached) << program.out() << program.err();
    const auto& got = window.poll();
    EXPECT_TRUE(got[0].press);
    EXPECT_FALSE(got[1].press);
    EXPECT_TRUE(near(got[0].at, {200, 150})) << got[0].at.x << "," << got[0].at.y;
    EXPECT_EQ(got[1].at, got[0].at);
    // Nothing covers the window there: a real click, which every program takes.
    EXPECT_FALSE(got[0].synthetic);
    EXPECT_FALSE(got[1].synthetic);
    EXPECT_TRUE(near(desk.pointer(), kWindowCentre, 0)) << "a window click leaves the pointer alone";
}

}  // namespace
