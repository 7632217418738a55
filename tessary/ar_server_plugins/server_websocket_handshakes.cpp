#include "tessary/ar_server_plugins/server_websocket_handshakes.hpp"

#include <sys/socket.h>

#include <array>
#include <string_view>
#include <utility>

namespace tessary::server_websocket_handler {

namespace {

// The empty line that ends a request's header.
constexpr std::string_view request_end = "\r\n\r\n";

// Enough to see a whole request the handshake would take (its reader's header limit).
constexpr std::size_t request_peek = 8192;

// How much of `request_end` the stream ends with after `bytes`, from `matched` before them.
std::size_t match_request_end(std::size_t matched, std::span<const char> bytes) {
    for (const char c : bytes) {
        if (matched == request_end.size()) break;
        matched = c == request_end[matched] ? matched + 1 : (c == '\r' ? 1 : 0);
    }
    return matched;
}

}  // namespace

void HandshakeTable::Entry::count_read(std::span<const char> bytes) {
    end_matched_ = match_request_end(end_matched_.load(), bytes);
    read_bytes_ += bytes.size();
}

std::optional<HandshakeTable::Progress> HandshakeTable::Entry::progress() const {
    const auto reads = reads_.load();
    if (reads % 2 != 0) return std::nullopt;
    const std::size_t read = read_bytes_.load();
    const std::size_t matched = end_matched_.load();
    // What the peer sent that its thread has not read yet (on a busy machine it may not have
    // run at all): a good client's whole request can be waiting here.
    std::array<char, request_peek> waiting{};
    const auto got = ::recv(fd, waiting.data(), waiting.size(), MSG_PEEK | MSG_DONTWAIT);
    // A read in between may have taken bytes this look missed.
    if (reads_.load() != reads) return std::nullopt;
    const std::size_t unread = got > 0 ? static_cast<std::size_t>(got) : 0;
    return Progress{
        .bytes = read + unread,
        .complete = match_request_end(matched, std::span(waiting.data(), unread)) == request_end.size(),
        .closed = got == 0,
    };
}

HandshakeTable::Peer HandshakeTable::peer_of(int fd) {
    char byte = 0;
    const auto waiting = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (waiting > 0) return Peer::Sent;
    return waiting == 0 ? Peer::Closed : Peer::Silent;
}

HandshakeTable::Ticket HandshakeTable::admit(int fd, std::string peer, std::optional<Dropped>& dropped) {
    auto ticket = std::make_shared<Entry>(fd, std::move(peer));
    std::lock_guard lock(mutex_);
    if (entries_.size() >= places_ && !entries_.empty()) {
        auto victim = entries_.end();
        Progress least;
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            const auto progress = (*it)->progress();
            // Being read right now, or all there: about to leave.
            if (!progress || progress->complete) continue;
            if (victim == entries_.end() || progress->bytes < least.bytes) {
                victim = it;
                least = *progress;
            }
            if (least.bytes == 0) break;  // the oldest that has said nothing
        }
        if (victim != entries_.end()) {
            (*victim)->dropped = true;
            // Under the lock: its thread cannot close the descriptor before it has left the table.
            ::shutdown((*victim)->fd, SHUT_RDWR);
            const Peer was = least.bytes > 0 ? Peer::Sent : (least.closed ? Peer::Closed : Peer::Silent);
            dropped = Dropped{(*victim)->peer, was};
            entries_.erase(victim);
        }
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
