#pragma once
// The WebSocket handshakes under way, one thread each, with a fixed number of places.
//
// Places are few so that a flood of idle connections cannot cost a thread each without end,
// yet a full table must never lock a good client out: a peer that re-opens its silent
// connections as fast as they are closed would otherwise keep every place taken for as long
// as it likes. So a newcomer always gets in, in the place of the oldest peer that has sent
// nothing yet (a good client sends its request at once), or, when every peer has sent
// something, of the one furthest behind: the fewest bytes of its request, the oldest of
// those. A peer whose request is complete is never dropped, whether its thread has read it
// yet or not (on a busy machine that thread may not have run): it is about to leave. When
// every place holds one, the newcomer takes a place beyond the others until they have left.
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
#include <span>
#include <string>
#include <utility>

namespace tessary::server_websocket_handler {

inline constexpr std::size_t handshake_places = 64;

class HandshakeTable {
public:
    // What the peer of a handshake has sent so far, read by its thread or waiting in the socket.
    struct Progress {
        std::size_t bytes = 0;
        bool complete = false;  // the whole request, up to the empty line that ends it
        bool closed = false;    // the peer has closed its side
    };

    class Entry {
    public:
        Entry(int socket_fd, std::string peer_text) : fd(socket_fd), peer(std::move(peer_text)) {}
        const int fd;
        const std::string peer;            // as the log lines show it
        std::atomic<bool> dropped{false};  // its place was given to a newcomer

        // The handshake's thread reports each read from the peer: `begin_read` before it
        // takes bytes out of the socket, `count_read` for what it took, `end_read` after.
        void begin_read() { reads_.fetch_add(1); }
        void count_read(std::span<const char> bytes);
        void end_read() { reads_.fetch_add(1); }

        // What the peer has sent so far; none while its thread is reading from it.
        std::optional<Progress> progress() const;

    private:
        std::atomic<std::uint64_t> reads_{0};  // odd while a read is under way
        std::atomic<std::size_t> read_bytes_{0};
        // How much of the request's end ("\r\n\r\n") the bytes read end with; 4: all of it.
        std::atomic<std::size_t> end_matched_{0};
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

    std::size_t places() const { return places_; }
    std::size_t size() const;

    // What the peer on `fd` has done, when nothing has been read from it yet.
    static Peer peer_of(int fd);

private:
    const std::size_t places_;
    mutable std::mutex mutex_;
    std::list<Ticket> entries_;  // oldest first; guarded by `mutex_`
};

}  // namespace tessary::server_websocket_handler
