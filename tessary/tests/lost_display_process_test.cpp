// The X server killed while the windowed program is still starting: whatever it was doing
// then (opening its first connection, starting SDL, making its first window, making the GL
// context), it says so in one line and ends with status 0; never a crash, never Xlib's own
// end. The moments run side by side, each with its own X server and program.

#include <signal.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <string>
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

TEST(LostDisplayAtStartUp, EndsWithTheOneLineAndStatusZeroWhateverTheMoment) {
    // A time after the program started, or a line it printed.
    using Moment = std::variant<std::chrono::milliseconds, const char*>;
    struct Case {
        Moment when;
        const char* why;
    };
    const std::array<Case, 4> cases = {{
        {150ms, "before or while it opens its first connections and starts SDL"},
        {600ms, "while it builds the app and runs its first frames, before any window"},
        {1500ms, "around its first window and GL context on a loaded machine"},
        {"Selected Monitor", "the first window is about to be made on SDL's connection"},
    }};
    // Destroyed in reverse order, so that DISPLAY is given back as it was.
    std::array<fixture::Xvfb, cases.size()> servers;
    std::array<Folder, cases.size()> folders;
    std::array<std::unique_ptr<RunningProgram>, cases.size()> programs;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(servers[i].ok()) << servers[i].error();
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
    }
}

}  // namespace
