#pragma once
// The signals that ask a program to stop: SIGINT (Ctrl+C), SIGTERM (`kill`, a service
// manager, a desktop session ending) and SIGHUP (the terminal went away).
//
//     common::catch_stop_signals();                      // first thing in main
//     ...
//     if (auto signal = common::caught_stop_signal())    // once a frame, say
//         end_in_order();
//
// Caught, the first such signal only leaves its number behind: the handler does nothing
// else, so it is safe whatever the interrupted thread was doing. The program reads the
// number when it suits it and ends by its own orderly path (settings written, threads
// joined). A SIGINT or SIGTERM after that ends the process at once, with status 128 plus
// the signal's number (130, 143), as command-line programs do: an orderly end that hangs
// (on a stopped X server, say) can always be cut short from the terminal. A later SIGHUP
// is recorded as nothing new.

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
