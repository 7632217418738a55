#pragma once
// What the tests of the windowed program as a process share: a desktop of two monitors on
// the test's own X server, the monitors as the program lists them, and the environment of a
// run in a folder of its own.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvell/monitors/monitor_handler.hpp"
#include "program_folder.hpp"
#include "running_program.hpp"
#include "xvfb.hpp"

namespace tessary_test {

// Deadlines for a loaded machine running the sanitized program under software OpenGL; the
// checks poll and pass as soon as the condition holds.
inline constexpr std::chrono::seconds kStartUp{90};
inline constexpr std::chrono::seconds kSoon{20};

// Two RandR monitors side by side, LEFT (the primary) and RIGHT, 960x1080 each. The pointer
// waits in RIGHT's far corner, away from everything captured, so that no cursor is drawn into
// a picture.
struct TwoMonitors {
    fixture::Xvfb x;
    TwoMonitors() {
        if (!x.ok()) return;
        x.add_left_and_right_monitors();
        x.move_pointer({1900, 1060});
    }
};

// Presses `keysym` with the pointer over the program's window on LEFT, again until `taken`
// says the program took the key (one pressed before the window has the focus is lost).
template <class Taken>
bool press_over_window(fixture::Xvfb& x, const std::string& keysym, Taken&& taken) {
    return RunningProgram::within(kSoon, [&] {
        x.move_pointer({480, 540});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        x.key(keysym, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        x.key(keysym, false);
        return taken();
    });
}

// The monitor of that name as the program lists it; a missing one fails the test.
inline corvell::RenderingWindow monitor_called(const std::string& name) {
    for (const auto& m : corvell::list_monitors()) {
        if (m.name == name) return m;
    }
    ADD_FAILURE() << "no monitor " << name;
    return {};
}

// Settings and the companion's socket in `folder`, and a meaningful leak check when sanitized;
// `quiet` turns the program's log lines off, leaving what it prints itself.
inline std::vector<std::string> program_env(const ProgramFolder& folder, bool quiet) {
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + folder.path.string(),
                                    "XDG_RUNTIME_DIR=" + folder.path.string()};
    if (quiet) env.push_back("SPDLOG_LEVEL=off");
    for (auto& entry : leak_check_env(folder)) env.push_back(std::move(entry));
    return env;
}

}  // namespace tessary_test
