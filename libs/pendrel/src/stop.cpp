/*
 * Ends the process through abort, so no destructors or atexit handlers run after the message.
 */
#include "pendrel/stop.hpp"

#include <cstdio>
#include <cstdlib>

namespace pendrel {

void stop(std::string_view message) {
    std::fflush(stdout);
    std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace pendrel
