#pragma once
// The WebSocket handshakes under way, one thread each, with a fixed number of places.
//
// Places are few so that a flood of idle connections cannot cost a thread each without end,
// yet a full table must never lock a good client out: a peer that re-opens its silent
// connections as fast as they are closed would otherwise keep every place taken for as long
// as it likes. So a newcomer always gets in, in the place of the oldest peer that has sent
// nothing yet (a good client sends its request at once), or, when every peer has sent
// something, of the oldest one of all, the one that has had the longest to finish.
//
// The table knows each handshake's socket only by its descriptor, to close the connection of
// the one it drops. The handshake's own thread keeps the socket open until it has left the
// table, so a descriptor in the table always names that connection.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tessary::server_websocket_handler {

inline constexpr std::size_t handshake_places = 64;

class HandshakeTable {
public:
    struct Entry {
        Entry(int socket_fd, std::string peer_text) : fd(socket_fd), peer(std::move(peer_text)) {}
        const int fd;
        const std::string peer;  // as the log lines show it
        std::atomic<bool> heard{false};    // bytes have been read from the peer
        std::atomic<bool> dropped{false};  // its place was given to a newcomer
    };
    using Ticket = std::shared_ptr<Entry>;

    // What the peer of a handshake has done so far.
    enum class Peer {
        Sent,    // sent something, read or still waiting in the socket
        Silent,  // sent nothing, and the connection is open
        Closed,  // closed the connection without sending anything
    };

    // Who had to make room for a newcomer.
    struct Dropped {
        std::string peer;
        Peer was;
    };

    explicit HandshakeTable(std::size_t places = handshake_places) : places_(places) {}

    // Takes the connection on `fd` in. When every place is taken, the handshake chosen above
    // leaves first: its connection is shut down (its thread then ends quietly) and it is
    // named in `dropped`.
    Ticket admit(int fd, std::string peer, std::optional<Dropped>& dropped);

    // The handshake is over, whichever way: from now on its socket is its thread's alone.
    void finish(const Ticket& ticket);

    std::size_t size() const;

    // What the peer on `fd` has done, when nothing has been read from it yet.
    static Peer peer_of(int fd);

private:
    static Peer peer_of(const Entry& entry);

    const std::size_t places_;
    mutable std::mutex mutex_;
    std::list<Ticket> entries_;  // oldest first; guarded by `mutex_`
};

}  // namespace tessary::server_websocket_handler
