#include "tessary/ar_server_plugins/server_websocket_handshakes.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

namespace tessary::server_websocket_handler {

HandshakeTable::Peer HandshakeTable::peer_of(int fd) {
    char byte = 0;
    const auto waiting = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (waiting > 0) return Peer::Sent;
    return waiting == 0 ? Peer::Closed : Peer::Silent;
}

HandshakeTable::Peer HandshakeTable::peer_of(const Entry& entry) {
    // Its thread may not have read yet what a good client sent with its connection.
    return entry.heard.load() ? Peer::Sent : peer_of(entry.fd);
}

HandshakeTable::Ticket HandshakeTable::admit(int fd, std::string peer, std::optional<Dropped>& dropped) {
    auto ticket = std::make_shared<Entry>(fd, std::move(peer));
    std::lock_guard lock(mutex_);
    if (entries_.size() >= places_ && !entries_.empty()) {
        auto was = Peer::Sent;
        auto victim = std::find_if(entries_.begin(), entries_.end(), [&](const Ticket& t) {
            was = peer_of(*t);
            return was != Peer::Sent;
        });
        if (victim == entries_.end()) victim = entries_.begin();
        (*victim)->dropped = true;
        // Under the lock: its thread cannot close the descriptor before it has left the table.
        ::shutdown((*victim)->fd, SHUT_RDWR);
        dropped = Dropped{(*victim)->peer, was};
        entries_.erase(victim);
    }
    entries_.push_back(ticket);
    return ticket;
}

void HandshakeTable::finish(const Ticket& ticket) {
    std::lock_guard lock(mutex_);
    entries_.remove(ticket);
}

std::size_t HandshakeTable::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace tessary::server_websocket_handler
