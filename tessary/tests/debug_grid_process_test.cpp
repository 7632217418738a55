// The debug floor grid as a user sees it: the real program started with
// `--show-debug-grid` under Xvfb, showing a white monitor twice, and the desktop's pixels
// read back through another connection, as a screenshot tool would read them.

#include <gtest/gtest.h>

#include "corvell/data/cli_args.hpp"
#include "corvell/json.hpp"
#include "desktop_picture.hpp"
#include "program_folder.hpp"
#include "running_program.hpp"
#include "two_monitors.hpp"

namespace {

using namespace std::chrono_literals;
using tessary_test::Area;
using tessary_test::DesktopPicture;
using tessary_test::kSoon;
using tessary_test::kStartUp;
using tessary_test::monitor_called;
using tessary_test::RunningProgram;

struct Folder : tessary_test::ProgramFolder {
    Folder() : ProgramFolder("tvg-") {}
};

// The program's window covers LEFT (960 x 1080); RIGHT, white, is shown on two screens side
// by side, with the camera stepped back to see both.
std::vector<std::string> args() {
    corvell::data::CliArgs cli;
    cli.monitor = monitor_called("LEFT");
    cli.initial_rendering_monitors = {monitor_called("RIGHT"), monitor_called("RIGHT")};
    return {"--show-debug-grid", "--json", *corvell::json::to_json(cli)};
}

// Where the two screens stand in the window: across the middle row, the white of the left
// one up to the gap, the gap, and the white of the right one from there; up and down the
// left one's middle column, its top and bottom rows.
struct Screens {
    int gap_start = -1, gap_end = -1;
    int top = -1, bottom = -1;
    bool found() const { return gap_start > 0 && gap_end > gap_start && top > 0 && bottom > top; }
};

Screens find_screens(const DesktopPicture& picture) {
    Screens s;
    for (int x = 0; x < 960; ++x) {
        const bool is_white = tessary_test::white(picture.at(x, 540));
        if (s.gap_start < 0 && !is_white && x > 0) s.gap_start = x;
        if (s.gap_start > 0 && s.gap_end < 0 && is_white) s.gap_end = x;
    }
    const int column = s.gap_start > 0 ? s.gap_start / 2 : 240;
    for (int y = 0; y < 1080; ++y) {
        if (!tessary_test::white(picture.at(column, y))) continue;
        if (s.top < 0) s.top = y;
        s.bottom = y;
    }
    return s;
}

TEST(DebugGridProcess, TheFloorShowsBelowTheScreensAndNothingOfItInsideThem) {
    tessary_test::TwoMonitors desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    ASSERT_TRUE(tessary_test::whiten_desktop());
    // The pointer over the program's own sky, off the captured monitor.
    desk.x.move_pointer({480, 5});
    Folder folder;
    RunningProgram program(TESSARY_BINARY, args(), tessary_test::program_env(folder, true));
    ASSERT_TRUE(program.wait_for_line("Pipelines is ready", kStartUp)) << program.out() << program.err();

    // The start's popup (no glasses) stands on the floor for two seconds: let it go.
    ASSERT_TRUE(program.wait_for_line("Showing popup: ", kSoon)) << program.out();
    std::this_thread::sleep_for(3s);
    Screens screens;
    std::optional<DesktopPicture> picture;
    ASSERT_TRUE(RunningProgram::within(kSoon,
                                       [&] {
                                           picture.emplace(Area{0, 0, 960, 1080});
                                           screens = find_screens(*picture);
                                           return screens.found();
                                       }))
        << screens.gap_start << " " << screens.gap_end << " " << screens.top << " " << screens.bottom;
    const glm::ivec3 sky = picture->at(480, 20);
    const auto floor_line = [&](glm::ivec3 p) { return p != sky && !tessary_test::white(p); };

    // Lines of the floor between the screens' bottom and the window's.
    const Area below{0, screens.bottom + 3, 960, 1080 - screens.bottom - 3};
    EXPECT_GT(picture->count(below, floor_line), 300) << "the floor below the screens";
    // Inside the screens only their white picture; the menu's title bar aside.
    const int inside_top = screens.top + 3, inside_height = screens.bottom - screens.top - 6;
    const auto not_white = [](glm::ivec3 p) { return !tessary_test::white(p); };
    const Area left_screen{0, inside_top, screens.gap_start - 3, inside_height};
    const Area right_screen{screens.gap_end + 3, inside_top, 960 - screens.gap_end - 3, inside_height};
    const Area title_bar{40, 40, 220, 40};
    const int menu = picture->count({title_bar.x, inside_top, title_bar.w, title_bar.y + title_bar.h - inside_top},
                                    not_white);
    EXPECT_EQ(picture->count(left_screen, not_white) - menu, 0) << "nothing drawn across the left screen";
    EXPECT_EQ(picture->count(right_screen, not_white), 0) << "nor across the right one";
    // Nothing of the floor above the eye.
    EXPECT_EQ(picture->count({260, 0, 700, screens.top - 3}, floor_line), 0);

    ASSERT_TRUE(desk.x.request_close("Morvane Tavrex"));
    EXPECT_EQ(program.wait_exit(kSoon), 0) << program.out() << program.err();
}

}  // namespace
