#include "tessary/ar_server.hpp"

#include <cstdio>

namespace tessary {

void run_ar_server(data::TavrexArgs /*args*/, std::optional<corvell::ArDeviceType> /*device*/) {
    // The glasses bridge and the server outputs are not part of this build yet; say so
    // instead of pretending to serve.
    std::puts("Server mode is not built yet");
    std::fflush(stdout);
}

}  // namespace tessary
