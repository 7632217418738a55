#pragma once
// Server mode: no window, no rendering; the glasses' orientation goes to other programs
// through the output that the subcommand chose (UDP, WebSocket or the system mouse).

#include <optional>

#include "corvell/kinds/ar_device_type.hpp"
#include "tessary/data/tavrex_args.hpp"

namespace tessary {

// Builds and runs the server application; returns when its run returns, or at once when no
// glasses are connected. `args.server_mode` is present. The process's exit status: 0, or 1
// when the server could not start (no settings folder, no display for the mouse output), said
// in one line.
int run_ar_server(data::TavrexArgs args, std::optional<corvell::ArDeviceType> device);

}  // namespace tessary
