// How many connections the WebSocket output takes under a limit on open descriptors: the
// program's own share is never taken, and the fixed caps hold under large limits.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "tessary/ar_server_plugins/server_websocket_limits.hpp"

namespace {

using namespace tessary::server_websocket_handler;

TEST(ConnectionLimits, LeaveTheProgramItsOwnDescriptors) {
    struct Case {
        const char* why;
        std::uint64_t limit;
        std::size_t handshakes;
        std::size_t clients;
    };
    const Case cases[] = {
        {"the usual limit on Linux: all places for handshakes, the most clients", 1024, 64, most_clients},
        {"the lowest limit that gives the most clients", 400, 64, most_clients},
        {"one below it: a seat fewer", 399, 64, most_clients - 1},
        {"a low limit: handshakes and clients share what is left", 128, 24, 24},
        {"no limit at all: the caps", std::numeric_limits<std::uint64_t>::max(), 64, most_clients},
        {"less than the program's own share: still a place and a seat", 16, 1, 1},
    };
    EXPECT_EQ(descriptors_for_most_clients, 400u) << "as --help says";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto limits = connection_limits(c.limit);
        EXPECT_EQ(limits.handshakes, c.handshakes);
        EXPECT_EQ(limits.clients, c.clients);
        // Room for a newcomer to replace a handshake when every place and seat is taken.
        EXPECT_GT(limits.sockets, limits.handshakes + limits.clients);
        if (c.limit < 128) continue;
        // The program's own files are never needed for a connection.
        EXPECT_LE(limits.sockets + own_descriptors, c.limit);
        EXPECT_GE(limits.sockets, limits.handshakes + limits.clients + closing_sockets);
    }
}

}  // namespace
