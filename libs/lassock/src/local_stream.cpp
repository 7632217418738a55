/*
 * Connects to a Unix stream socket, checks who listens there, and moves bytes over the descriptor
 * that a LocalStream alone owns. connect() hands out a stream only after the user check has
 * passed. The caller then calls set_nonblocking(), without which read() and write_all() would
 * block in the system call. Failures carry the text of errno, taken right after the call that set
 * it.
 */
#include "lassock/local_stream.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <utility>

namespace lassock {
namespace {

// How long one wait for room in the socket buffer lasts before `keep_waiting` is asked again.
constexpr int write_poll_ms = 100;

SocketError last_error() { return SocketError::from_errno(errno); }

// The listener's credentials are those it had when it called listen(); a later change of
// user by the listener does not make it this user's companion.
common::Expected<void, SocketError> check_peer_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return last_error();
    const uid_t own = ::geteuid();
    if (peer.uid != own) {
        return SocketError{"the socket's server runs as another user (uid " + std::to_string(peer.uid) +
                           ", this program runs as uid " + std::to_string(own) + ")"};
    }
    return {};
}

}  // namespace

common::Expected<LocalStream, SocketError> LocalStream::connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // One byte stays free for the closing zero, already there from the zeroed address: a 108-byte
    // sun_path takes at most 107 characters.
    if (path.size() >= sizeof address.sun_path) return SocketError{"the socket path " + path + " is too long"};
    std::memcpy(address.sun_path, path.data(), path.size());

    // The stream owns the descriptor from here, so each early return closes it; last_error() has
    // read errno before that close can change it.
    LocalStream stream(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (stream.fd_ < 0) return last_error();
    int rc = 0;
    do {
        rc = ::connect(stream.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return last_error();
    if (auto peer = check_peer_user(stream.fd_); !peer) return peer.error();
    return stream;
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
LocalStream::LocalStream(LocalStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

LocalStream& LocalStream::operator=(LocalStream&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

LocalStream::~LocalStream() {
    if (fd_ >= 0) ::close(fd_);
}

common::Expected<void, SocketError> LocalStream::set_nonblocking() {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return last_error();
    return {};
}

ReadResult LocalStream::read(std::span<char> buffer) {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    // Zero bytes mean the end of the stream, so the buffer must not be empty: that would give 0 as
    // well.
    if (n >= 0) return {ReadResult::Kind::Bytes, static_cast<std::size_t>(n), {}};
    // An interrupted read is simply tried again on the next poll.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {ReadResult::Kind::WouldBlock, 0, {}};
    return {ReadResult::Kind::Failed, 0, last_error()};
}

common::Expected<void, SocketError> LocalStream::write_all(std::string_view bytes,
                                                           const std::function<bool()>& keep_waiting) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            // send() may take only part: if 100 of 300 bytes went out, the loop goes on with the
            // other 200.
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return last_error();
        // Asked before each wait, and only when the buffer is full; a no may leave the first part
        // of `bytes` already sent.
        if (!keep_waiting()) return SocketError{"the link was shut down while the companion was not reading"};
        // The result of the wait is not needed: after room, a timeout or an error, the next send()
        // finds out how things stand.
        pollfd ready{fd_, POLLOUT, 0};
        (void)::poll(&ready, 1, write_poll_ms);
    }
    return {};
}

}  // namespace lassock
