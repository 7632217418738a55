#include "common/stop_signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace common {

namespace {

// A handler may only touch lock-free atomics and call async-signal-safe functions; this
// atomic and _exit are all it touches.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void on_stop_signal(int signal) {
    int none = 0;
    if (caught.compare_exchange_strong(none, signal)) return;
    // Asked again while the orderly end is under way, which a hung X server can hold up for
    // as long as it hangs: the person at the terminal (or a service manager) wants it over
    // now, as with any command-line program. Settings already written stay whole, as every
    // save replaces its file whole. A closing terminal may send SIGHUP more than once and
    // is no one asking twice, so SIGHUP never cuts the end short.
    if (signal == SIGINT || signal == SIGTERM) _exit(128 + signal);
}

}  // namespace

void catch_stop_signals() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        // Interrupted reads and waits carry on: the program looks at the signal in its own time.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (int s : stop_signals) sigaddset(&action.sa_mask, s);
        for (int s : stop_signals) sigaction(s, &action, nullptr);
    });
}

std::optional<int> caught_stop_signal() {
    const int signal = caught.load();
    if (signal == 0) return std::nullopt;
    return signal;
}

std::string stop_signal_name(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "signal " + std::to_string(signal);
    }
}

}  // namespace common
