// Crash signals to the running windowed program. With its X server there, a crash signal ends
// it by that signal at once, as it would without the guard the program keeps for its lost
// server (a user who asks a hung program for a core gets one the first time), and a
// sanitizer that handles the signal still reports it. A crash while the server is going, even
// while only some of the program's connections have found it gone, is the loss's: its one
// line and status 0. The cases run side by side, each with its own X server and program.

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "program_folder.hpp"
#include "running_program.hpp"
#include "two_monitors.hpp"
#include "xvfb.hpp"

namespace {

using tessary_test::kSoon;
using tessary_test::kStartUp;
using tessary_test::RunningProgram;

constexpr const char* kTitle = "Morvane Tavrex";

struct Folder : tessary_test::ProgramFolder {
    Folder() : ProgramFolder("tvc-") {}
};

// Programs started while one lives write no core file when a signal ends them.
class NoCoreFiles {
public:
    NoCoreFiles() {
        ::getrlimit(RLIMIT_CORE, &before_);
        rlimit none = before_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &none);
    }
    ~NoCoreFiles() { ::setrlimit(RLIMIT_CORE, &before_); }
    NoCoreFiles(const NoCoreFiles&) = delete;
    NoCoreFiles& operator=(const NoCoreFiles&) = delete;

private:
    rlimit before_{};
};

TEST(CrashSignals, EndTheProgramByTheSignalUnlessTheXServerIsGoing) {
    enum class Server { Up, Killed, SdlConnectionClosed };
    enum class End { BySignal, LostLine };
    struct Case {
        int signal;
        Server server;  // what happens to the X server just before the signal
        End end;
        const char* why;
    };
    const std::array<Case, 4> cases = {{
        {SIGABRT, Server::Up, End::BySignal, "asked for a core from outside: no sanitizer takes SIGABRT"},
        {SIGSEGV, Server::Up, End::BySignal, "a crash of the program's own: a sanitizer's report where one takes it"},
        {SIGSEGV, Server::Killed, End::LostLine, "the server gone: a driver's crash on the lost connection"},
        {SIGSEGV, Server::SdlConnectionClosed, End::LostLine,
         "the server's ends of the connections close one by one: the crash comes from the one that found its end"},
    }};
    const bool sanitized = !tessary_test::sanitizer_runtime().empty();
    // Destroyed in reverse order, so that DISPLAY is given back as it was.
    std::array<fixture::Xvfb, cases.size()> servers;
    std::array<Folder, cases.size()> folders;
    std::array<std::unique_ptr<RunningProgram>, cases.size()> programs;
    {
        const NoCoreFiles no_cores;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            ASSERT_TRUE(servers[i].ok()) << servers[i].error();
            auto env = tessary_test::program_env(folders[i], true);
            env.push_back("DISPLAY=" + servers[i].display_name());
            programs[i] = std::make_unique<RunningProgram>(TESSARY_BINARY, std::vector<std::string>{}, env);
            ASSERT_TRUE(programs[i]->started());
        }
    }
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        senders.emplace_back([&, i] {
            // Its window up: the guard is in place, and SDL's connection is there to close.
            if (!RunningProgram::within(kStartUp, [&] { return servers[i].window_geometry(kTitle).has_value(); })) {
                return;
            }
            // Held meanwhile, as a loaded machine holds it: the signal comes before the program
            // could read the end of a connection itself.
            programs[i]->signal(SIGSTOP);
            switch (cases[i].server) {
                case Server::Up: break;
                case Server::Killed: servers[i].kill_server(); break;
                case Server::SdlConnectionClosed: servers[i].kill_client(kTitle); break;
            }
            programs[i]->signal(cases[i].signal);
            programs[i]->signal(SIGCONT);
        });
    }
    for (auto& s : senders) s.join();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto& program = *programs[i];
        const auto status = program.wait_exit(kSoon);
        const std::string report = std::string(cases[i].why) + "\n" + program.out() + program.err();
        if (!status) {
            ADD_FAILURE() << "still running: " << report;
            continue;
        }
        const std::string line = "Lost the connection to the X display " + servers[i].display_name() + ": ending";
        const auto lines = program.lines();
        const auto told = std::count(lines.begin(), lines.end(), line);
        if (cases[i].end == End::LostLine) {
            EXPECT_EQ(*status, 0) << report;
            EXPECT_EQ(told, 1) << report;
            EXPECT_EQ(program.err().find("AddressSanitizer"), std::string::npos) << report;
            continue;
        }
        EXPECT_EQ(told, 0) << report;
        if (sanitized && cases[i].signal == SIGSEGV) {
            // The sanitizer takes SIGSEGV, reports it and ends the process itself.
            EXPECT_EQ(*status, 1) << report;
            EXPECT_NE(program.err().find("AddressSanitizer: SEGV"), std::string::npos) << report;
        } else {
            EXPECT_EQ(program.end_signal(), cases[i].signal) << report;
        }
    }
}

}  // namespace
