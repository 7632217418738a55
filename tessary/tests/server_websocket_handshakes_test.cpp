// The table of WebSocket handshakes under way: who makes room for a newcomer when every place
// is taken, judged on real connected sockets (peers that sent parts of a request or all of it,
// read by their threads or not, one that said nothing, one that hung up), and what the
// dropped peer sees.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <span>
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

// What one peer waiting in the table has done.
struct Waiting {
    const char* heard = "";    // sent, and read by its handshake's thread
    const char* waiting = "";  // sent after that, not read yet (its thread has not run)
    bool hangs_up = false;     // closed its end
    bool being_read = false;   // its thread is reading from it at this moment
};

// A short request, all there, and a longer part of one whose end has not come.
constexpr const char* whole = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
constexpr const char* long_part = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: trickling, one line at a time\r\n";

TEST(HandshakeTable, ANewcomerTakesThePlaceOfThePeerFurthestBehind) {
    struct Case {
        const char* why;
        std::vector<Waiting> waiting;  // oldest first, filling the table's places
        std::optional<std::size_t> dropped;
        Peer was = Peer::Silent;
        std::size_t free_places = 0;
    };
    const Case cases[] = {
        {"a free place: nobody goes", {{}, {}}, std::nullopt, Peer::Silent, 1},
        {"all silent: the oldest", {{}, {}, {}}, 0, Peer::Silent},
        {"the oldest was heard: the next silent one", {{.heard = "GET"}, {}, {}}, 1, Peer::Silent},
        {"bytes waiting unread count as said", {{.waiting = "GET"}, {.heard = "GET"}, {}}, 2, Peer::Silent},
        {"a peer that hung up is silent too", {{.heard = "GET"}, {.hangs_up = true}, {}}, 1, Peer::Closed},
        {"everyone sent a part: the one that sent the least, not the oldest",
         {{.waiting = long_part}, {.heard = "GET / HTTP/1.1\r\n"}, {.heard = "GET", .waiting = " / HT"}},
         2,
         Peer::Sent},
        {"as little from each: the oldest of them",
         {{.waiting = "GET "}, {.heard = "GET "}, {.waiting = "GET /"}},
         0,
         Peer::Sent},
        // A good client whose thread has not run yet on a busy machine: about to leave.
        {"a whole request waiting unread stays, however short and old",
         {{.waiting = whole}, {.waiting = long_part}},
         1,
         Peer::Sent},
        {"as does one its thread has read but not finished with",
         {{.heard = whole}, {.waiting = long_part}},
         1,
         Peer::Sent},
        {"and one whose end is split between read and unread",
         {{.heard = "GET / HTTP/1.1\r\n\r", .waiting = "\n"}, {.waiting = long_part}},
         1,
         Peer::Sent},
        {"a peer read at this moment keeps its place",
         {{.waiting = "GET", .being_read = true}, {.waiting = long_part}},
         1,
         Peer::Sent},
        {"every request whole: nobody goes, the newcomer takes a place beyond",
         {{.waiting = whole}, {.heard = whole}},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        HandshakeTable table(c.waiting.size() + c.free_places);
        std::vector<Connection> connections(c.waiting.size() + 1);
        std::vector<HandshakeTable::Ticket> tickets;
        for (std::size_t k = 0; k < c.waiting.size(); ++k) {
            const auto& peer = c.waiting[k];
            const auto& connection = connections[k];
            std::optional<HandshakeTable::Dropped> none;
            tickets.push_back(table.admit(connection.server, "peer " + std::to_string(k), none));
            ASSERT_FALSE(none);
            const std::string heard = peer.heard;
            if (!heard.empty()) {
                ASSERT_EQ(::send(connection.peer, heard.data(), heard.size(), 0), static_cast<ssize_t>(heard.size()));
                std::string read(heard.size(), '\0');
                ASSERT_EQ(::recv(connection.server, read.data(), read.size(), MSG_WAITALL),
                          static_cast<ssize_t>(read.size()));
                tickets.back()->begin_read();
                tickets.back()->count_read(read);
                tickets.back()->end_read();
            }
            const std::string waiting = peer.waiting;
            if (!waiting.empty()) {
                ASSERT_EQ(::send(connection.peer, waiting.data(), waiting.size(), 0),
                          static_cast<ssize_t>(waiting.size()));
            }
            if (peer.being_read) tickets.back()->begin_read();
            if (peer.hangs_up) ::shutdown(connection.peer, SHUT_WR);
        }

        std::optional<HandshakeTable::Dropped> dropped;
        const auto newcomer = table.admit(connections.back().server, "newcomer", dropped);
        EXPECT_FALSE(newcomer->dropped);
        ASSERT_EQ(dropped.has_value(), c.dropped.has_value());
        EXPECT_EQ(table.size(), c.waiting.size() + 1 - (c.dropped ? 1 : 0));
        for (std::size_t k = 0; k < c.waiting.size(); ++k) {
            const bool gone = c.dropped == k;
            EXPECT_EQ(tickets[k]->dropped.load(), gone) << k;
            // The dropped peer's connection is shut down; the others stay open.
            EXPECT_EQ(connections[k].peer_sees_end(), gone || c.waiting[k].hangs_up) << k;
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
