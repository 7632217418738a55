#pragma once
// The signals that ask a program to stop: SIGINT (Ctrl+C), SIGTERM (`kill`, a service
// manager, a desktop session ending) and SIGHUP (the terminal went away).
//
//     common::catch_stop_signals();                      // first thing in main
//     ...
//     if (auto signal = common::caught_stop_signal())    // once a frame, say
//         end_in_order();
//
// Caught, such a signal only leaves its number behind: the handler does nothing else, so
// it is safe whatever the interrupted thread was doing. The program reads the number when
// it suits it and ends by its own orderly path (settings written, threads joined). Further
// stop signals while it does are recorded as nothing new; SIGKILL remains for a program
// that no longer ends.

#include <optional>
#include <string>

namespace common {

// Installs the handlers for the three signals, for the whole process. Calling it again
// changes nothing.
void catch_stop_signals();

// The first stop signal caught since the handlers were installed, if any.
std::optional<int> caught_stop_signal();

// "SIGINT", "SIGTERM", "SIGHUP"; "signal <n>" for any other.
std::string stop_signal_name(int signal);

}  // namespace common
