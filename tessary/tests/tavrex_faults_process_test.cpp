// The windowed mode attacked from outside, as an unlucky or hostile desktop would: stop
// signals (a second one while a hung X server holds up the end), absurd sizes from the
// companion and the launch record, a burst of companion requests, a monitor that goes away
// while shown, and an X server that dies. Each test runs
// the real program under its own Xvfb with two RandR monitors, LEFT (the program's window)
// and RIGHT (shown as a screen).

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "corvell/data/cli_args.hpp"
#include "corvell/json.hpp"
#include "program_folder.hpp"
#include "running_program.hpp"
#include "tessary/data/app_state.hpp"
#include "threaded/test_companion.hpp"
#include "two_monitors.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessary_test::kSoon;
using tessary_test::kStartUp;
using tessary_test::monitor_called;
using tessary_test::RunningProgram;

struct Folder : tessary_test::ProgramFolder {
    Folder() : ProgramFolder("tvf-") {}
};

// From a stop signal to the end of the process: the orderly exit takes well under 2 s; a
// sanitized build adds its leak check at exit, which on a loaded machine takes seconds of
// its own.
constexpr auto kStopBound = 6s;

// A source no capture target matches, of the size given.
corvell::RenderingWindow unknown_source(std::uint32_t id, std::uint32_t width, std::uint32_t height) {
    corvell::RenderingWindow r;
    r.id = id;
    r.name = "Nowhere " + std::to_string(id);
    r.friendly_name = r.name;
    r.width = width;
    r.height = height;
    return r;
}

// The program's window on LEFT, showing `screens`.
std::vector<std::string> args_for(std::vector<corvell::RenderingWindow> screens, bool companion) {
    corvell::data::CliArgs cli;
    cli.monitor = monitor_called("LEFT");
    cli.initial_rendering_monitors = std::move(screens);
    std::vector<std::string> args = {"--json", *corvell::json::to_json(cli)};
    if (companion) args.insert(args.begin(), "--connect-ui");
    return args;
}

std::string activate(const corvell::RenderingWindow& r) {
    return "{\"Activate\":" + *corvell::json::to_json(r) + "}\n";
}
std::string deactivate(const corvell::RenderingWindow& r) {
    return "{\"Deactivate\":" + *corvell::json::to_json(r) + "}\n";
}

// Resident memory of the process in bytes, from the kernel's own count.
std::optional<std::uint64_t> resident_bytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return std::nullopt;
}

// Pings the companion's program and waits for the Pong; how long it took, or none.
std::optional<std::chrono::milliseconds> ping(link_test::TestCompanion& companion, std::chrono::milliseconds limit) {
    const auto sent = std::chrono::steady_clock::now();
    if (!companion.send("\"Ping\"\n")) return std::nullopt;
    const auto until = sent + limit;
    while (std::chrono::steady_clock::now() < until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until -
                                                                                std::chrono::steady_clock::now());
        const auto line = companion.read_line(left);
        if (!line) return std::nullopt;
        if (*line == "\"Pong\"") {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        }
    }
    return std::nullopt;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

class TavrexFaults : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(desk.x.ok()) << desk.x.error(); }
    std::vector<std::string> env() const { return tessary_test::program_env(folder, true); }

    // Waits for the end after `signal`; the status, and how long it took.
    std::pair<std::optional<int>, std::chrono::milliseconds> stop_with(RunningProgram& program, int signal) {
        const auto sent = std::chrono::steady_clock::now();
        program.signal(signal);
        const auto status = program.wait_exit(kSoon);
        return {status, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent)};
    }

    tessary_test::TwoMonitors desk;
    Folder folder;
};

// The menu's title bar is dragged and the signal comes while the drag still moves it: the
// place it was dragged to has not settled, yet it is on disk when the program has ended.
TEST_F(TavrexFaults, SigtermMidDragEndsInOrderWithTheDraggedMenuPlaceSaved) {
    RunningProgram program(TESSARY_BINARY, args_for({monitor_called("RIGHT")}, false), env());
    ASSERT_TRUE(program.wait_for_line("Pipelines is ready", kStartUp)) << program.out() << program.err();
    // The collapsed "⚙" title bar spans x 50..75 at y 50..71: held there and moved right.
    desk.x.move_pointer({70, 60});
    std::this_thread::sleep_for(200ms);
    desk.x.button(1, true);
    std::this_thread::sleep_for(500ms);  // the press is seen in a frame of its own
    int dx = 0;
    for (; dx < 200; ++dx) {
        desk.x.move_pointer({70 + dx, 60});
        std::this_thread::sleep_for(5ms);
    }
    // The drag goes on while the program ends.
    std::atomic<bool> dragging{true};
    std::thread drag([&] {
        for (; dragging && dx < 800; ++dx) {
            desk.x.move_pointer({70 + dx, 60});
            std::this_thread::sleep_for(5ms);
        }
    });
    const auto [status, took] = stop_with(program, SIGTERM);
    dragging = false;
    drag.join();
    desk.x.button(1, false);
    EXPECT_EQ(status, 0) << program.out() << program.err();
    EXPECT_LT(took, kStopBound);
    RecordProperty("stop_ms", static_cast<int>(took.count()));
    EXPECT_TRUE(program.has_line_starting("Ending on SIGTERM")) << program.out();

    const auto settings = read_file(folder.settings());
    const auto saved = corvell::json::from_json<tessary::data::AppSettings>(settings);
    ASSERT_TRUE(static_cast<bool>(saved)) << settings;
    EXPECT_GT(saved->menu_position.first, 100.0f) << "dragged to the right:\n" << settings;
    EXPECT_EQ(saved->menu_position.second, 50.0f) << settings;
}

// Whether the signal is still waiting to be handled by the process (/proc's ShdPnd mask).
bool pending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("ShdPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1u;
    }
    return false;
}

// The X server hangs (stopped), so the orderly end SIGTERM starts waits on it for as long as
// it hangs; Ctrl+C then ends the program at once, as it does any command-line program, and
// the settings written before are whole.
TEST_F(TavrexFaults, CtrlCWhileAStopWaitsOnAHungXServerEndsItAtOnce) {
    RunningProgram program(TESSARY_BINARY, args_for({monitor_called("RIGHT")}, false), env());
    ASSERT_TRUE(program.wait_for_line("Pipelines is ready", kStartUp)) << program.out() << program.err();
    desk.x.hang_server();
    program.signal(SIGTERM);
    // Handled before the second, which would otherwise be taken first (the lower number).
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] { return !pending(program.pid(), SIGTERM); }));
    program.signal(SIGINT);
    EXPECT_EQ(program.wait_exit(kSoon), 128 + SIGINT) << program.out() << program.err();
    desk.x.resume_server();
    const auto settings = read_file(folder.settings());
    EXPECT_TRUE(static_cast<bool>(corvell::json::from_json<tessary::data::AppSettings>(settings))) << settings;
}

// A launch record asks for a source 40000 pixels square that nothing captures, beside RIGHT
// and the output's own monitor "screen". The program starts, stays small and answers; when
// the output changes its mode and RIGHT and then the window's own LEFT are deleted, it
// follows, says so and goes on; Ctrl+C ends it in order.
TEST_F(TavrexFaults, AHugeLaunchRecordAndMonitorsThatChangeLeaveItRunning) {
    link_test::TestCompanion companion((folder.path / "morvane.sock").string());
    ASSERT_TRUE(companion.listening());
    const auto right = monitor_called("RIGHT");
    const auto whole = monitor_called("screen");
    RunningProgram program(TESSARY_BINARY, args_for({right, whole, unknown_source(4242, 40000, 40000)}, true), env());
    ASSERT_TRUE(program.wait_for_line("Pipelines is ready", kStartUp)) << program.out() << program.err();
    ASSERT_TRUE(companion.accept(kSoon));
    EXPECT_TRUE(ping(companion, kSoon)) << program.out();
    const auto resident = resident_bytes(program.pid()).value_or(0);
    EXPECT_LT(resident, 1ull << 30);
    RecordProperty("resident_mb", static_cast<int>(resident >> 20));
    EXPECT_TRUE(program.has_line_starting("Screen Nowhere 4242 (4242) is 40000 x 40000")) << program.out();
    ASSERT_TRUE(program.wait_for_line("Started screen capture for monitor: " + whole.friendly_name, kSoon))
        << program.out();

    // The output goes to 1280 x 720: the picture of its monitor's screen follows.
    ASSERT_TRUE(desk.x.set_output_mode({1280, 720}));
    EXPECT_TRUE(program.wait_for_line("Resized texture from 1920x1080 (8294400 bytes) to 1280x720", kSoon))
        << program.out();
    // RIGHT is deleted: one line, and the program goes on; so it does when the window's own
    // monitor goes.
    desk.x.remove_monitor("RIGHT");
    EXPECT_TRUE(program.wait_for_line("Monitor RIGHT is gone: its screen keeps its last picture", kSoon))
        << program.out();
    EXPECT_TRUE(ping(companion, kSoon)) << program.out();
    desk.x.remove_monitor("LEFT");
    EXPECT_TRUE(program.wait_for_line("The monitor of the window \"Morvane Tavrex\" is gone", kSoon)) << program.out();
    EXPECT_TRUE(ping(companion, kSoon)) << program.out();
    EXPECT_FALSE(program.exited());

    const auto [status, took] = stop_with(program, SIGINT);
    EXPECT_EQ(status, 0) << program.out() << program.err();
    EXPECT_LT(took, kStopBound);
    RecordProperty("stop_ms", static_cast<int>(took.count()));
}

// The companion asks for a screen 100000 pixels square, then sends 500 pairs of activations
// and deactivations of LEFT in one write: the program stays small and a Ping after all of
// it is answered within a second.
TEST_F(TavrexFaults, HugeAndHastyCompanionRequestsLeaveItAnswering) {
    link_test::TestCompanion companion((folder.path / "morvane.sock").string());
    ASSERT_TRUE(companion.listening());
    RunningProgram program(TESSARY_BINARY, args_for({monitor_called("RIGHT")}, true), env());
    ASSERT_TRUE(program.wait_for_line("Pipelines is ready", kStartUp)) << program.out() << program.err();
    ASSERT_TRUE(companion.accept(kSoon));

    ASSERT_TRUE(companion.send(activate(unknown_source(4343, 100000, 100000))));
    EXPECT_TRUE(ping(companion, kSoon)) << program.out() << program.err();
    EXPECT_TRUE(program.has_line_starting("Screen Nowhere 4343 (4343) is 100000 x 100000")) << program.out();
    EXPECT_LT(resident_bytes(program.pid()).value_or(0), 1ull << 30);

    const auto left = monitor_called("LEFT");
    std::string burst;
    for (int i = 0; i < 500; ++i) burst += activate(left) + deactivate(left);
    ASSERT_TRUE(companion.send(burst));
    const auto answered = ping(companion, kSoon);
    ASSERT_TRUE(answered.has_value()) << program.out();
    EXPECT_LT(*answered, 1000ms);
    EXPECT_FALSE(program.exited()) << program.out() << program.err();
    const auto resident = resident_bytes(program.pid()).value_or(0);
    EXPECT_LT(resident, 1ull << 30);
    RecordProperty("pong_after_burst_ms", static_cast<int>(answered->count()));
    RecordProperty("resident_mb", static_cast<int>(resident >> 20));
}

// The X server dies under the program: one line says why, whichever of its connections (SDL's,
// the monitor list's, the capture's, the input hook's) finds it first, the program ends in
// order (the windowed mode's end is always status 0), the companion sees the link close, and
// the settings it had are whole.
TEST_F(TavrexFaults, ALostXServerEndsItWithOneLine) {
    link_test::TestCompanion companion((folder.path / "morvane.sock").string());
    ASSERT_TRUE(companion.listening());
    // The log on: no connection may add a warning of its own.
    RunningProgram program(TESSARY_BINARY, args_for({monitor_called("RIGHT")}, true),
                           tessary_test::program_env(folder, false));
    ASSERT_TRUE(program.wait_for_line("Pipelines is ready", kStartUp)) << program.out() << program.err();
    ASSERT_TRUE(companion.accept(kSoon));
    ASSERT_TRUE(ping(companion, kSoon));
    desk.x.kill_server();
    EXPECT_EQ(program.wait_exit(kSoon), 0) << program.out() << program.err();
    EXPECT_TRUE(program.has_line_starting("Lost the connection to the X display")) << program.out();
    const auto lines = program.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("ost the connection to the X display") != std::string::npos;
                            }),
              1)
        << program.out();
    EXPECT_EQ(program.err().find("XIO"), std::string::npos) << "not Xlib's own end:\n" << program.err();
    EXPECT_FALSE(companion.read_line(kSoon).has_value()) << "the link is closed";
    const auto settings = read_file(folder.settings());
    EXPECT_TRUE(static_cast<bool>(corvell::json::from_json<tessary::data::AppSettings>(settings))) << settings;
}

}  // namespace
