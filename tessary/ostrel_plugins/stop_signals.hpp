#pragma once
// Ends the application in order when a stop signal was caught (SIGINT, SIGTERM, SIGHUP;
// `common::catch_stop_signals`, installed by `main`): one line, then the same exit message
// the menu's Exit writes. It is written first thing in the frame, so that the rest of the
// frame sees it (the menu's pending saves are written in Last) and the runner ends after
// that frame; the world's resources then go in order (capture threads stopped and joined,
// the companion link closed). Both modes add it.

#include <functional>
#include <optional>

#include "common/stop_signals.hpp"
#include "ostrel/ostrel.hpp"

namespace tessary {

// Where a caught stop signal is read from: the process's own handlers, or a test's stand-in.
struct StopSignalSource {
    std::function<std::optional<int>()> caught = common::caught_stop_signal;
};

struct StopSignalsPlugin {
    StopSignalSource source;
    void build(ostrel::App& app);
};

// First in every frame: the exit, once, after a stop signal.
void exit_on_stop_signal(ostrel::Res<StopSignalSource> source, ostrel::Local<bool> ending,
                         ostrel::MessageWriter<ostrel::AppExit> exit);

}  // namespace tessary
