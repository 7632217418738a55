// The stop signals as a process meets them: raised at the process, each is caught and
// remembered instead of ending it, and the first one is what the program is told.

#include "common/stop_signals.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(StopSignals, EachIsCaughtAndTheFirstIsKept) {
    struct Case {
        int first;
        int second;
    };
    const Case cases[] = {
        {SIGTERM, SIGINT},  // `kill`, then Ctrl+C while the program ends: still the first
        {SIGINT, SIGINT},   // Ctrl+C pressed twice
        {SIGHUP, SIGTERM},  // the terminal closed, then a service manager's stop
    };
    for (const auto& c : cases) {
        const int status = in_child([&] {
            if (common::caught_stop_signal()) return 10;  // nothing before any signal
            common::catch_stop_signals();
            common::catch_stop_signals();  // a second call changes nothing
            ::raise(c.first);
            if (common::caught_stop_signal() != c.first) return 11;
            ::raise(c.second);
            if (common::caught_stop_signal() != c.first) return 12;
            return 0;
        });
        EXPECT_EQ(status, 0) << common::stop_signal_name(c.first) << " then " << common::stop_signal_name(c.second);
    }
}

TEST(StopSignals, NamesAsUsersKnowThem) {
    EXPECT_EQ(common::stop_signal_name(SIGINT), "SIGINT");
    EXPECT_EQ(common::stop_signal_name(SIGTERM), "SIGTERM");
    EXPECT_EQ(common::stop_signal_name(SIGHUP), "SIGHUP");
    EXPECT_EQ(common::stop_signal_name(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

}  // namespace
