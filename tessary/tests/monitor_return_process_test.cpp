// Monitors that go away and come back while the windowed program runs, as a monitor that
// sleeps, a replugged dock or a pulled cable makes them: the real program under its own Xvfb
// with two RandR monitors, LEFT (the program's window) and RIGHT (shown as a screen).

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "corvell/data/cli_args.hpp"
#include "corvell/json.hpp"
#include "desktop_picture.hpp"
#include "program_folder.hpp"
#include "running_program.hpp"
#include "two_monitors.hpp"

namespace {

using tessary_test::Area;
using tessary_test::kSoon;
using tessary_test::monitor_called;
using tessary_test::RunningProgram;

// The middle of the window on LEFT, where the one screen is.
constexpr Area kMiddle{460, 520, 40, 40};

bool shows(Area area, bool (*colour)(glm::ivec3)) {
    const tessary_test::DesktopPicture picture(area);
    return picture.ok() && picture.count(area, colour) == area.w * area.h;
}

bool blue(glm::ivec3 p) { return std::abs(p.r - 0x33) <= 8 && std::abs(p.g - 0x66) <= 8 && std::abs(p.b - 0xCC) <= 8; }

// A window of the test's own in one colour over an area of the desktop, there while the
// object lives (as another program's window would be).
class Cover {
public:
    Cover(Area area, unsigned long colour) : connection_(xlink::Connection::open()) {
        if (!connection_) return;
        Display* d = connection_->display();
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = colour;
        const ::Window w = XCreateWindow(d, DefaultRootWindow(d), area.x, area.y, static_cast<unsigned>(area.w),
                                         static_cast<unsigned>(area.h), 0, CopyFromParent, InputOutput, CopyFromParent,
                                         CWOverrideRedirect | CWBackPixel, &a);
        XMapWindow(d, w);
        ok_ = !connection_->sync_errors();
    }
    bool ok() const { return ok_; }

private:
    std::unique_ptr<xlink::Connection> connection_;
    bool ok_ = false;
};

// Both monitors go, something new is drawn where RIGHT was, and both come back under their
// names, at their places and sizes: RIGHT's screen shows the new picture and the window
// covers LEFT again, each with one line.
TEST(MonitorReturn, AMonitorThatComesBackIsShownAgainAndTheWindowFollowsItsOwn) {
    tessary_test::TwoMonitors desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    ASSERT_TRUE(tessary_test::whiten_desktop());
    const tessary_test::ProgramFolder folder("tmr-");
    corvell::data::CliArgs cli;
    cli.monitor = monitor_called("LEFT");
    cli.initial_rendering_monitors = {monitor_called("RIGHT")};
    RunningProgram program(TESSARY_BINARY, {"--json", *corvell::json::to_json(cli)},
                           tessary_test::program_env(folder, true));
    ASSERT_TRUE(program.wait_for_line("Pipelines is ready", tessary_test::kStartUp)) << program.out() << program.err();
    ASSERT_TRUE(RunningProgram::within(kSoon, [] { return shows(kMiddle, tessary_test::white); })) << program.out();

    desk.x.remove_monitor("RIGHT");
    desk.x.remove_monitor("LEFT");
    ASSERT_TRUE(program.wait_for_line("Monitor RIGHT is gone: its screen keeps its last picture", kSoon))
        << program.out();
    ASSERT_TRUE(program.wait_for_line("The monitor of the window \"Morvane Tavrex\" is gone", kSoon)) << program.out();
    const Cover drawn({960, 0, 960, 1080}, 0x3366CC);
    ASSERT_TRUE(drawn.ok());

    desk.x.add_monitor("LEFT", {0, 0}, {960, 1080}, true);
    desk.x.add_monitor("RIGHT", {960, 0}, {960, 1080});
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunningProgram::within(kSoon, [] { return shows(kMiddle, blue); })) << program.out();
    const auto shown = std::chrono::steady_clock::now() - back;
    RecordProperty("shown_again_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(shown).count()));
    EXPECT_TRUE(program.wait_for_line("Monitor RIGHT is back: its screen shows it again", kSoon)) << program.out();
    EXPECT_TRUE(
        program.wait_for_line("The window \"Morvane Tavrex\" follows its monitor LEFT to 960x1080 at 0,0", kSoon))
        << program.out();
    EXPECT_FALSE(program.exited()) << program.out() << program.err();

    ASSERT_TRUE(desk.x.request_close("Morvane Tavrex"));
    EXPECT_EQ(program.wait_exit(kSoon), 0) << program.out() << program.err();
    const auto lines = program.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Monitor RIGHT is back: its screen shows it again"), 1);
}

}  // namespace
