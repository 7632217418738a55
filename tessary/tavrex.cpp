#include "tessary/tavrex.hpp"

#include "common/print.hpp"

namespace tessary {

void run_tavrex(data::TavrexArgs /*args*/, std::optional<corvell::ArDeviceType> /*device*/) {
    // The windowed application needs the engine's renderer and window, which this build does
    // not have yet; say so instead of pretending to run.
    common::print_line("Windowed mode is not built yet");
}

}  // namespace tessary
