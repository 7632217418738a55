// The entry of tessary: read the command line, answer the GPU check, then run the windowed
// application or, with a server subcommand, the server application.

#include <csignal>
#include <optional>
#include <utility>

#include "common/stop_signals.hpp"
#include "tessary/ar_server.hpp"
#include "tessary/data/tavrex_args.hpp"
#include "tessary/gpu_check.hpp"
#include "tessary/tavrex.hpp"

int main(int argc, char** argv) {
    // A reader of the output that goes away (a closed pipe) must not end the program: writes
    // to it fail instead, and tracking goes on.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl+C, `kill` and a closed terminal end the program by its own orderly path (settings
    // written, threads joined), whichever mode runs; caught before anything else starts.
    common::catch_stop_signals();
    tessary::data::TavrexArgs args = tessary::data::TavrexArgs::parse(argc, argv);

    // Before anything else starts (no logger, no engine, no glasses): the companion asks this
    // to decide how to start the program, and expects the report line alone.
    if (args.check_gpu) tessary::check_gpu_adapters();

    // A kind that does not read counts as absent: the bridge then opens any glasses it finds.
    std::optional<corvell::ArDeviceType> device;
    if (args.ar_device_type) {
        auto kind = tessary::data::parse_device_type(*args.ar_device_type);
        if (kind) device = std::move(kind).value();
    }

    if (!args.server_mode) {
        tessary::run_tavrex(std::move(args), std::move(device));
        // Whatever the application ended with, a run that got here ended normally.
        return 0;
    }
    return tessary::run_ar_server(std::move(args), std::move(device));
}
