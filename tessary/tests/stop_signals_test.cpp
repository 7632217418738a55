// A caught stop signal as the application sees it: the same exit as the menu's, written first
// thing in the frame so that the frame's own systems (the menu's pending saves in Last) see
// it, and one line, once.

#include "tessary/ostrel_plugins/stop_signals.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include "common/print.hpp"

namespace {

// What a system in Last saw of the exit, frame by frame.
struct SeenInLast {
    std::vector<bool> exits;
};
void note_exit(ostrel::MessageReader<ostrel::AppExit> exits, ostrel::ResMut<SeenInLast> seen) {
    seen->exits.push_back(!exits.is_empty());
    exits.clear();
}

TEST(StopSignalsPlugin, ACaughtSignalEndsTheAppInOrderOnce) {
    std::optional<int> caught;
    ostrel::App app;
    app.add_plugins(tessary::StopSignalsPlugin{{[&] { return caught; }}});
    app.init_resource<SeenInLast>().add_systems(ostrel::Last, ostrel::fn<note_exit>);
    common::PrintedLines lines;

    app.update();
    EXPECT_FALSE(app.exit_requested().has_value());
    caught = SIGTERM;
    app.update();
    EXPECT_EQ(app.exit_requested(), ostrel::AppExit::success());
    caught = SIGINT;  // the app ends once, whatever the source reports next
    app.update();
    EXPECT_EQ(lines.lines(), std::vector<std::string>{"Ending on SIGTERM"});
    EXPECT_EQ(app.world().resource<SeenInLast>().exits, (std::vector<bool>{false, true, false}))
        << "Last sees the exit in the frame the signal was seen in";
}

}  // namespace
