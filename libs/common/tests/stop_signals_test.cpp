// The stop signals as a process meets them: raised at the process, the first is caught and
// remembered instead of ending it, and a second Ctrl+C or `kill` ends the process at once.

#include "common/stop_signals.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

namespace {

// Runs `body` in a forked child and gives its exit status; -1 when a signal ended it.
template <class F>
int in_child(F body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StopSignals, TheFirstStartsTheOrderlyEndAndASecondSigintOrSigtermEndsAtOnce) {
    struct Case {
        std::vector<int> signals;  // raised one after the other
        int status;                // the child's exit: the signal caught when it lived on
        const char* why;
    };
    const Case cases[] = {
        {{SIGTERM}, SIGTERM, "the first is only kept: the program ends in its own order"},
        {{SIGHUP}, SIGHUP, "a closed terminal ends it in order too"},
        {{SIGTERM, SIGINT}, 128 + SIGINT, "Ctrl+C while the orderly end hangs: out at once"},
        {{SIGINT, SIGINT}, 128 + SIGINT, "Ctrl+C pressed twice"},
        {{SIGINT, SIGTERM}, 128 + SIGTERM, "`kill` while it ends: out at once"},
        {{SIGHUP, SIGTERM}, 128 + SIGTERM, "the terminal closed, then a service manager's stop"},
        {{SIGTERM, SIGHUP}, SIGTERM, "a closing terminal is no one asking twice: the end goes on"},
        {{SIGHUP, SIGHUP}, SIGHUP, "a terminal may say it closed more than once"},
    };
    for (const auto& c : cases) {
        const int status = in_child([&] {
            if (common::caught_stop_signal()) return 1;  // nothing before any signal
            common::catch_stop_signals();
            common::catch_stop_signals();  // a second call changes nothing
            for (const int signal : c.signals) ::raise(signal);
            return common::caught_stop_signal().value_or(2);
        });
        EXPECT_EQ(status, c.status) << c.why;
    }
}

TEST(StopSignals, NamesAsUsersKnowThem) {
    EXPECT_EQ(common::stop_signal_name(SIGINT), "SIGINT");
    EXPECT_EQ(common::stop_signal_name(SIGTERM), "SIGTERM");
    EXPECT_EQ(common::stop_signal_name(SIGHUP), "SIGHUP");
    EXPECT_EQ(common::stop_signal_name(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

}  // namespace
