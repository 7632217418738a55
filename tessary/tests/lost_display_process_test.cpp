// The X server killed while the windowed program is still starting: whatever it was doing
// then (opening its first connection, starting SDL, making its first window, making the GL
// context), it says so in one line and ends with status 0; never a crash, never Xlib's own
// end, and no line after it that tells of a failure the loss brought along. The moments run
// side by side, each with its own X server and program, on two cores kept busy besides: the
// server's connections then close one by one, and what the program does meanwhile stretches.

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "program_folder.hpp"
#include "running_program.hpp"
#include "two_monitors.hpp"
#include "xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using tessary_test::kSoon;
using tessary_test::kStartUp;
using tessary_test::RunningProgram;

struct Folder : tessary_test::ProgramFolder {
    Folder() : ProgramFolder("tvl-") {}
};

// How many of the lines say, in any case, that a connection to the X display was lost.
std::size_t lost_lines(const std::string& out) {
    std::string lower = out;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t n = 0;
    for (auto at = lower.find("lost the connection"); at != std::string::npos;
         at = lower.find("lost the connection", at + 1)) {
        ++n;
    }
    return n;
}

// While one lives, this process and what it starts from then on run on two of its cores;
// `load` puts a busy thread beside them on each, until `stop`.
class TwoBusyCores {
public:
    TwoBusyCores() {
        if (::sched_getaffinity(0, sizeof before_, &before_) != 0) return;
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int c = 0; c < CPU_SETSIZE && cores_.size() < 2; ++c) {
            if (CPU_ISSET(c, &before_)) cores_.push_back(c);
        }
        for (int c : cores_) CPU_SET(c, &two);
        pinned_ = ::sched_setaffinity(0, sizeof two, &two) == 0;
    }
    ~TwoBusyCores() {
        stop();
        if (pinned_) ::sched_setaffinity(0, sizeof before_, &before_);
    }
    TwoBusyCores(const TwoBusyCores&) = delete;
    TwoBusyCores& operator=(const TwoBusyCores&) = delete;

    void load() {
        for (int c : cores_) {
            busy_.emplace_back([this, c] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(c, &one);
                ::sched_setaffinity(0, sizeof one, &one);
                while (!stop_.load(std::memory_order_relaxed)) {}
            });
        }
    }
    void stop() {
        stop_.store(true);
        for (auto& t : busy_) {
            if (t.joinable()) t.join();
        }
    }

private:
    cpu_set_t before_{};
    bool pinned_ = false;
    std::vector<int> cores_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> busy_;
};

// A line that may follow the loss's one line: a log line at INFO or below, the orderly end's,
// or one of the program's ordinary way that the frame meeting the loss, or a thread already
// under way, prints all the same. Anything else (an error line, a warning, a failure the loss
// brought along) is a fault.
bool may_follow_the_loss(std::string_view line) {
    constexpr std::array<std::string_view, 15> allowed = {
        "INFO [",
        "DEBUG [",
        "TRACE [",
        "Stopping screen capture for monitor: ",     // the orderly end stops every capture
        "No monitor from arg, using first monitor",  // the frame's start-up steps
        "Selected Monitor: ",
        "Activating Monitor: ",
        "Output frame size: ",
        "VideoDecoderSize: ",
        "Setting borderless (",
        "Pipelines is ready",
        "Queueing popup: ",
        "Showing popup: ",
        "Started screen capture for monitor: ",  // a capture that started as the server went
        "Failed to open the glasses: ",          // the bridge's search, which finds none here
    };
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; });
}

// The lines after the loss's one line that may not follow it.
std::vector<std::string> after_the_loss(const std::vector<std::string>& lines, const std::string& loss) {
    std::vector<std::string> out;
    const auto at = std::find(lines.begin(), lines.end(), loss);
    if (at == lines.end()) return out;
    std::copy_if(std::next(at), lines.end(), std::back_inserter(out),
                 [](const std::string& l) { return !may_follow_the_loss(l); });
    return out;
}

TEST(LostDisplayAtStartUp, EndsWithTheOneLineAndStatusZeroWhateverTheMoment) {
    // A time after the program started, or a line it printed.
    using Moment = std::variant<std::chrono::milliseconds, const char*>;
    struct Case {
        Moment when;
        const char* why;
    };
    const std::array<Case, 7> cases = {{
        {150ms, "before or while it opens its first connections and starts SDL"},
        {400ms, "while it opens its connections and starts its threads"},
        {600ms, "while it builds the app and runs its first frames, before any window"},
        {1000ms, "while its threads (the input hooks, the bridge) open their connections"},
        {1500ms, "around its first window and GL context on a loaded machine"},
        {2000ms, "around its first window, its captures and its first drawing"},
        {"Selected Monitor", "the first window is about to be made on SDL's connection"},
    }};
    TwoBusyCores cores;
    // Destroyed in reverse order, so that DISPLAY is given back as it was.
    std::array<fixture::Xvfb, cases.size()> servers;
    std::array<Folder, cases.size()> folders;
    std::array<std::unique_ptr<RunningProgram>, cases.size()> programs;
    for (const auto& server : servers) ASSERT_TRUE(server.ok()) << server.error();
    cores.load();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto env = tessary_test::program_env(folders[i], false);  // the log on: no warning may add a line
        env.push_back("DISPLAY=" + servers[i].display_name());
        programs[i] = std::make_unique<RunningProgram>(TESSARY_BINARY, std::vector<std::string>{}, env);
        ASSERT_TRUE(programs[i]->started());
    }
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> killers;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        killers.emplace_back([&, i] {
            if (const auto* after = std::get_if<std::chrono::milliseconds>(&cases[i].when)) {
                std::this_thread::sleep_until(started + *after);
            } else {
                (void)programs[i]->wait_for_line(std::get<const char*>(cases[i].when), kStartUp);
            }
            servers[i].kill_server();
        });
    }
    // The busy cores for the timed moments; the programs stay on the two cores.
    std::chrono::milliseconds last_moment{0};
    for (const auto& c : cases) {
        if (const auto* after = std::get_if<std::chrono::milliseconds>(&c.when)) {
            last_moment = std::max(last_moment, *after);
        }
    }
    std::this_thread::sleep_until(started + last_moment);
    cores.stop();
    for (auto& k : killers) k.join();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto& program = *programs[i];
        const auto status = program.wait_exit(kSoon);
        const std::string report = std::string(cases[i].why) + "\n" + program.out() + program.err();
        ASSERT_TRUE(status.has_value()) << "still running: " << report;
        EXPECT_EQ(*status, 0) << "-1: ended by a signal; 1: Xlib's or the sanitizer's end: " << report;
        EXPECT_EQ(program.err().find("XIO"), std::string::npos) << report;
        EXPECT_EQ(program.err().find("AddressSanitizer"), std::string::npos) << report;
        const std::string line = "Lost the connection to the X display " + servers[i].display_name() + ": ending";
        const auto lines = program.lines();
        const bool told = std::count(lines.begin(), lines.end(), line) == 1 && lost_lines(program.out()) == 1;
        // Killed before the program's first connection: no display to lose.
        const bool never_had_it = program.has_line_starting("No X display: the windowed mode needs one") &&
                                  lost_lines(program.out()) == 0;
        EXPECT_TRUE(told || never_had_it) << report;
        // Nothing more after it: a monitor search cut short by the loss is not a missing monitor.
        EXPECT_EQ((program.out() + program.err()).find("No monitor found"), std::string::npos) << report;
        // Nor a failure of the hooks, a capture or the glasses that the loss brought along.
        EXPECT_EQ(after_the_loss(lines, line), std::vector<std::string>{}) << report;
    }
}

}  // namespace
