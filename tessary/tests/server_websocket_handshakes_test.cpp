// The table of WebSocket handshakes under way: who makes room for a newcomer when every place
// is taken, judged on real connected sockets (a peer that sent bytes, one that said nothing,
// one that hung up), and what the dropped peer sees.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tessary/ar_server_plugins/server_websocket_handshakes.hpp"

namespace {

using tessary::server_websocket_handler::HandshakeTable;
using Peer = HandshakeTable::Peer;

// The two ends of one connection: the server's, which the table knows, and the peer's.
struct Connection {
    int server = -1;
    int peer = -1;
    Connection() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            server = ends[0];
            peer = ends[1];
        }
    }
    ~Connection() {
        if (server >= 0) ::close(server);
        if (peer >= 0) ::close(peer);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Whether the peer's end reads the end of the stream now.
    bool peer_sees_end() const {
        pollfd ready{peer, POLLIN, 0};
        char byte = 0;
        return ::poll(&ready, 1, 0) == 1 && ::recv(peer, &byte, 1, MSG_DONTWAIT) == 0;
    }
};

enum class Did {
    Nothing,   // connected and said nothing
    Sent,      // bytes wait unread: a good client whose thread has not read yet
    WasHeard,  // its thread has read bytes from it
    HungUp,    // closed its end without a word
};

TEST(HandshakeTable, ANewcomerTakesThePlaceOfTheOldestThatSaidNothing) {
    struct Case {
        const char* why;
        std::vector<Did> waiting;  // oldest first, filling the table's places
        std::optional<std::size_t> dropped;
        Peer was;
    };
    const Case cases[] = {
        {"a free place: nobody goes", {Did::Nothing, Did::Nothing}, std::nullopt, Peer::Silent},
        {"all silent: the oldest", {Did::Nothing, Did::Nothing, Did::Nothing}, 0, Peer::Silent},
        {"the oldest was heard: the next silent one", {Did::WasHeard, Did::Nothing, Did::Nothing}, 1, Peer::Silent},
        {"bytes waiting unread count as said", {Did::Sent, Did::WasHeard, Did::Nothing}, 2, Peer::Silent},
        {"a peer that hung up is silent too", {Did::WasHeard, Did::HungUp, Did::Nothing}, 1, Peer::Closed},
        {"everyone said something: the oldest of all", {Did::Sent, Did::WasHeard, Did::Sent}, 0, Peer::Sent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The first case leaves one place free.
        HandshakeTable table(c.dropped ? c.waiting.size() : c.waiting.size() + 1);
        std::vector<Connection> connections(c.waiting.size() + 1);
        std::vector<HandshakeTable::Ticket> tickets;
        for (std::size_t k = 0; k < c.waiting.size(); ++k) {
            const auto& connection = connections[k];
            std::optional<HandshakeTable::Dropped> none;
            tickets.push_back(table.admit(connection.server, "peer " + std::to_string(k), none));
            ASSERT_FALSE(none);
            if (c.waiting[k] == Did::Sent || c.waiting[k] == Did::WasHeard) {
                ASSERT_EQ(::send(connection.peer, "GET", 3, 0), 3);
            }
            if (c.waiting[k] == Did::WasHeard) tickets.back()->heard = true;
            if (c.waiting[k] == Did::HungUp) ::shutdown(connection.peer, SHUT_WR);
        }

        std::optional<HandshakeTable::Dropped> dropped;
        const auto newcomer = table.admit(connections.back().server, "newcomer", dropped);
        EXPECT_FALSE(newcomer->dropped);
        ASSERT_EQ(dropped.has_value(), c.dropped.has_value());
        EXPECT_EQ(table.size(), c.dropped ? c.waiting.size() : c.waiting.size() + 1);
        for (std::size_t k = 0; k < c.waiting.size(); ++k) {
            const bool gone = c.dropped == k;
            EXPECT_EQ(tickets[k]->dropped.load(), gone) << k;
            // The dropped peer's connection is shut down; the others stay open.
            EXPECT_EQ(connections[k].peer_sees_end(), gone || c.waiting[k] == Did::HungUp) << k;
        }
        if (!dropped) continue;
        EXPECT_EQ(dropped->peer, "peer " + std::to_string(*c.dropped));
        EXPECT_EQ(dropped->was, c.was);
        // The dropped handshake's thread leaving later changes nothing.
        table.finish(tickets[*c.dropped]);
        EXPECT_EQ(table.size(), c.waiting.size());
    }
}

TEST(HandshakeTable, AFinishedHandshakeFreesItsPlace) {
    HandshakeTable table(1);
    Connection first, second;
    std::optional<HandshakeTable::Dropped> dropped;
    const auto ticket = table.admit(first.server, "first", dropped);
    table.finish(ticket);
    EXPECT_EQ(table.size(), 0u);
    (void)table.admit(second.server, "second", dropped);
    EXPECT_FALSE(dropped);
    EXPECT_FALSE(first.peer_sees_end()) << "a finished handshake's socket is its thread's alone";
}

}  // namespace
