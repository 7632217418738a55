// A RandR monitor resized to another shape while the real program shows it: the screen takes
// the new shape, measured in the window's pixels read back from the X server, and a click on
// the picture still sends the X pointer to the pixel shown under it.
//
// The desktop is 3840 x 1080: a RandR monitor SHOWN on the left half (captured, shown as the
// only screen), and one called WIN on the right half that holds the program's window, so the
// picture never shows the program itself.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <glm/glm.hpp>

#include "corvell/data/cli_args.hpp"
#include "corvell/json.hpp"
#include "program_folder.hpp"
#include "running_program.hpp"
#include "two_monitors.hpp"
#include "xvfb.hpp"
// Last: they bring Xlib's macros (None, Bool, Status), which would collide with names above.
#include "desktop_picture.hpp"

#include <X11/extensions/Xrandr.h>

namespace {

using namespace std::chrono_literals;
using tessary_test::Area;
using tessary_test::DesktopPicture;
using tessary_test::kSoon;
using tessary_test::kStartUp;
using tessary_test::monitor_called;
using tessary_test::RunningProgram;

struct Folder : tessary_test::ProgramFolder {
    Folder() : ProgramFolder("tvs-") {}
};

constexpr Area kWindow{1920, 0, 1920, 1080};
// Left of this the window may hold the menu's collapsed title bar; the screen is well right of it.
constexpr int kMenuClear = 2100;
// A box of 2:1 on the captured monitor's white desktop, away from its centre.
constexpr Area kBox{200, 200, 512, 256};

bool blue(glm::ivec3 p) { return p.b > 150 && p.r < 120 && p.g < 120; }

// The smallest area of the window's pixels (right of the menu) that holds every pixel
// passing `test`; none when there is none.
template <class Test>
std::optional<Area> extent(const DesktopPicture& picture, Test&& test) {
    int x0 = kWindow.x + kWindow.w, y0 = kWindow.h, x1 = -1, y1 = -1;
    for (int y = kWindow.y; y < kWindow.y + kWindow.h; ++y) {
        for (int x = kMenuClear; x < kWindow.x + kWindow.w; ++x) {
            if (!test(picture.at(x, y))) continue;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return std::nullopt;
    return Area{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

double aspect(const Area& a) { return static_cast<double>(a.w) / a.h; }

// The screen (the white desktop it shows) and the box on it, as drawn in the window now.
struct Drawn {
    Area screen{}, box{};
};
std::optional<Drawn> drawn() {
    const DesktopPicture picture(kWindow);
    if (!picture.ok()) return std::nullopt;
    const auto screen = extent(picture, tessary_test::white), box = extent(picture, blue);
    if (!screen || !box) return std::nullopt;
    return Drawn{*screen, *box};
}

// Polls until the screen is drawn with the shape `screen` and the box as 2:1 (a picture
// stretched onto a screen of another shape draws it wider or narrower); the last look.
std::optional<Drawn> drawn_as(double screen) {
    std::optional<Drawn> seen;
    RunningProgram::within(kSoon, [&] {
        seen = drawn();
        return seen && std::abs(aspect(seen->screen) - screen) < 0.03 && std::abs(aspect(seen->box) - 2.0) < 0.08;
    });
    return seen;
}

std::string text(const std::optional<Drawn>& d) {
    if (!d) return "nothing drawn";
    const auto area = [](const Area& a) {
        return std::to_string(a.w) + "x" + std::to_string(a.h) + "+" + std::to_string(a.x) + "+" + std::to_string(a.y);
    };
    return "screen " + area(d->screen) + " (" + std::to_string(aspect(d->screen)) + "), box " + area(d->box) + " (" +
           std::to_string(aspect(d->box)) + ")";
}

// The test's own hand on the desktop: a window of one colour, as a program of the user's
// would stand on the captured monitor, the pointer, and the monitor's new size.
class Desk {
public:
    explicit Desk(Area box) {
        d_ = XOpenDisplay(nullptr);
        if (d_ == nullptr) return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0x2040E0;
        box_ = XCreateWindow(d_, DefaultRootWindow(d_), box.x, box.y, static_cast<unsigned>(box.w),
                             static_cast<unsigned>(box.h), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel, &attributes);
        XMapWindow(d_, box_);
        XSync(d_, False);
    }
    ~Desk() {
        if (d_ == nullptr) return;
        XDestroyWindow(d_, box_);
        XCloseDisplay(d_);
    }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    bool ok() const { return d_ != nullptr; }

    glm::ivec2 pointer() const {
        ::Window root = 0, child = 0;
        int rx = -1, ry = -1, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(d_, DefaultRootWindow(d_), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return {rx, ry};
    }

    // Gives the virtual monitor `name` the size `size` at the desktop's corner, as a user's
    // "xrandr --setmonitor" does. RandR makes a monitor anew for that; the server listens to
    // no one else meanwhile, so no client sees it missing. It lives as long as this object.
    void resize_monitor(const std::string& name, glm::ivec2 size) {
        const Atom atom = XInternAtom(d_, name.c_str(), False);
        XGrabServer(d_);
        XRRDeleteMonitor(d_, DefaultRootWindow(d_), atom);
        XRRMonitorInfo* m = XRRAllocateMonitor(d_, 0);
        m->name = atom;
        m->primary = True;
        m->automatic = False;
        m->width = size.x;
        m->height = size.y;
        m->mwidth = size.x * 254 / 960;
        m->mheight = size.y * 254 / 960;
        XRRSetMonitor(d_, DefaultRootWindow(d_), m);
        XRRFreeMonitors(m);
        XUngrabServer(d_);
        XSync(d_, False);
    }

private:
    Display* d_ = nullptr;
    ::Window box_ = 0;
};

TEST(ScreenShapeProcess, AMonitorResizedToAnotherShapeIsDrawnInThatShapeAndClicksLandRight) {
    fixture::Xvfb x({3840, 1080});
    ASSERT_TRUE(x.ok()) << x.error();
    x.add_monitor("SHOWN", {0, 0}, {1920, 1080}, true);
    x.add_monitor("WIN", {1920, 0}, {1920, 1080});
    ASSERT_TRUE(tessary_test::whiten_desktop());
    Desk desk(kBox);
    ASSERT_TRUE(desk.ok());
    x.move_pointer({3830, 1070});  // the window's corner: no cursor in the captured picture

    Folder folder;
    corvell::data::CliArgs cli;
    cli.monitor = monitor_called("WIN");
    const auto shown = monitor_called("SHOWN");
    ASSERT_EQ(glm::ivec2(shown.width, shown.height), glm::ivec2(1920, 1080));
    cli.initial_rendering_monitors = {shown};
    // A grid of one: the camera steps back to 8 units in front of the screen, which it then
    // sees whole in either shape.
    cli.fixed_row_column = std::pair(1, 1);
    RunningProgram program(TESSARY_BINARY, {"--json", *corvell::json::to_json(cli)},
                           tessary_test::program_env(folder, true));
    ASSERT_TRUE(program.wait_for_line("Pipelines is ready", kStartUp)) << program.out() << program.err();
    ASSERT_TRUE(program.wait_for_line("Started screen capture for monitor: " + shown.friendly_name, kSoon))
        << program.out();

    const auto wide = drawn_as(16.0 / 9.0);
    ASSERT_TRUE(wide && std::abs(aspect(wide->screen) - 16.0 / 9.0) < 0.03) << text(wide) << "\n" << program.out();
    RecordProperty("before", text(wide));

    // 5:4 now: the screen keeps its width and grows taller, the box stays 2:1.
    desk.resize_monitor("SHOWN", {1280, 1024});
    EXPECT_TRUE(program.wait_for_line("Resized texture from 1920x1080 (8294400 bytes) to 1280x1024", kSoon))
        << program.out();
    const auto square = drawn_as(1.25);
    ASSERT_TRUE(square.has_value()) << program.out();
    RecordProperty("after", text(square));
    EXPECT_NEAR(aspect(square->screen), 1.25, 0.03) << text(square);
    EXPECT_NEAR(aspect(square->box), 2.0, 0.08) << text(square);
    EXPECT_NEAR(square->screen.w, wide->screen.w, 3)
        << "the longer side stays: " << text(wide) << " -> " << text(square);

    // Clicks as drawn send the X pointer to the same point of the monitor: the box's middle,
    // and a point low on the screen's left, in the band the screen grew by. (A click that a
    // slow frame made too long to count is tried again.)
    const auto click_lands = [&](glm::ivec2 at, glm::ivec2 target) {
        const auto near = [&] {
            return glm::all(glm::lessThanEqual(glm::abs(desk.pointer() - target), glm::ivec2(4)));
        };
        const bool landed = RunningProgram::within(kSoon, [&] {
            x.move_pointer(at);
            std::this_thread::sleep_for(300ms);
            x.button(1, true);
            x.button(1, false);
            return RunningProgram::within(2s, near);
        });
        const auto got = desk.pointer();
        RecordProperty("click " + std::to_string(at.x) + "," + std::to_string(at.y),
                       std::to_string(got.x) + "," + std::to_string(got.y));
        EXPECT_TRUE(landed) << "clicked " << at.x << "," << at.y << ": pointer at " << got.x << "," << got.y << ", not "
                            << target.x << "," << target.y << "\n"
                            << program.out();
    };
    const Area& drawn_box = square->box;
    click_lands({drawn_box.x + drawn_box.w / 2, drawn_box.y + drawn_box.h / 2},
                {kBox.x + kBox.w / 2, kBox.y + kBox.h / 2});
    const Area& screen = square->screen;
    click_lands({screen.x + screen.w / 4, screen.y + screen.h * 9 / 10}, {1280 / 4, 1024 * 9 / 10});
}

}  // namespace
