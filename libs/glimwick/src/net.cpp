/*
 * Opens TCP connections and bound UDP sockets, waits for input and reports a socket's own address.
 * connect_tcp and bind_udp both resolve a host into a list of candidate addresses, try them in the
 * resolver's order and return the first descriptor that works, or else the last failure.
 * Descriptors are held in OwnedFd from the moment they are created, so a rejected candidate is
 * closed when its attempt ends. System and resolver errors are returned as IoFailure.
 */
#include "net.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace glimwick {

// A negative value means no descriptor. Storing -1 after the close makes a second call harmless,
// where closing the old number again could hit a descriptor opened since.
void OwnedFd::reset() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

namespace net {

namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// AF_UNSPEC allows both IPv4 and IPv6 results. An empty host is passed as null, which getaddrinfo
// reads as the wildcard address when passive is set and as loopback when it is not.
Expected<AddrInfoList, IoFailure> resolve(const std::string& host, const std::string& port, int socktype,
                                          bool passive) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socktype;
    hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0) {
        // For EAI_SYSTEM the real cause is in errno; the other codes have their own texts from
        // gai_strerror.
        if (rc == EAI_SYSTEM) return IoFailure::from_errno(errno);
        return IoFailure::custom(IoErrorKind::InvalidInput, gai_strerror(rc));
    }
    return AddrInfoList(list);
}

// poll takes a negative timeout as an endless wait, so negative durations are raised to 0.
int poll_ms(std::chrono::milliseconds timeout) {
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, timeout.count()));
}

// The socket starts non-blocking so that poll, not the kernel's own connect timeout, limits the
// wait. Blocking mode is restored before the descriptor is handed out.
Expected<OwnedFd, IoFailure> connect_one(const addrinfo& ai, std::chrono::milliseconds timeout) {
    OwnedFd fd(::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol));
    if (!fd.valid()) return IoFailure::from_errno(errno);
    if (::connect(fd.get(), ai.ai_addr, ai.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return IoFailure::from_errno(errno);
        pollfd p{fd.get(), POLLOUT, 0};
        int rc = 0;
        do {
            rc = ::poll(&p, 1, poll_ms(timeout));
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) return IoFailure::from_errno(errno);
        if (rc == 0) return IoFailure::from_errno(ETIMEDOUT);
        // POLLOUT says that the attempt has finished, not that it succeeded. SO_ERROR holds the
        // outcome, for example ECONNREFUSED, and 0 means connected.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return IoFailure::from_errno(errno);
        if (error != 0) return IoFailure::from_errno(error);
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return IoFailure::from_errno(errno);
    return fd;
}

bool is_port(std::string_view text) {
    // At most five digits keeps value at or below 99999, so it cannot overflow before the final
    // comparison. "70000" passes this line and fails that one; signs and spaces fail in the loop.
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535;
}

// "host:port" with the host possibly in brackets. No port is an invalid address.
Expected<std::pair<std::string, std::string>, IoFailure> split_host_port(std::string_view address) {
    // Searching from the right leaves the colons of an IPv6 host alone: "[::1]:4242" splits into
    // "[::1]" and "4242", and the brackets are then removed. ":4242" yields an empty host.
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == address.size()) {
        return IoFailure::custom(IoErrorKind::InvalidInput, "invalid socket address");
    }
    std::string_view host = address.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // The resolver takes any number and keeps its low 16 bits (70000 would bind 4464): a port
    // is checked here, whole.
    const std::string_view port = address.substr(colon + 1);
    if (!is_port(port)) {
        return IoFailure::custom(IoErrorKind::InvalidInput, "invalid port " + std::string(port) + " in " +
                                                                std::string(address) +
                                                                ": a port is a number from 0 to 65535");
    }
    return std::pair{std::string(host), std::string(port)};
}

}  // namespace

// The timeout applies to each candidate address separately. The closing fallback text is for a
// list without entries, since any failed attempt sets last.
Expected<OwnedFd, IoFailure> connect_tcp(const LinkAddress& address, std::chrono::milliseconds timeout) {
    auto list = resolve(address.host, std::to_string(address.port), SOCK_STREAM, false);
    if (!list) return std::move(list).error();
    std::optional<IoFailure> last;
    for (const addrinfo* ai = list->get(); ai != nullptr; ai = ai->ai_next) {
        auto fd = connect_one(*ai, timeout);
        if (fd) return std::move(fd).value();
        last = std::move(fd).error();
    }
    return last ? *last : IoFailure::custom(IoErrorKind::InvalidInput, "could not resolve to any addresses");
}

Expected<OwnedFd, IoFailure> bind_udp(std::string_view address) {
    auto parts = split_host_port(address);
    if (!parts) return std::move(parts).error();
    auto list = resolve(parts->first, parts->second, SOCK_DGRAM, true);
    if (!list) return std::move(list).error();
    std::optional<IoFailure> last;
    for (const addrinfo* ai = list->get(); ai != nullptr; ai = ai->ai_next) {
        OwnedFd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol));
        if (!fd.valid()) {
            last = IoFailure::from_errno(errno);
            continue;
        }
        if (::bind(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
            // errno is saved before continue destroys fd, because the close may overwrite it.
            last = IoFailure::from_errno(errno);
            continue;
        }
        return fd;
    }
    return last ? *last : IoFailure::custom(IoErrorKind::InvalidInput, "could not resolve to any addresses");
}

// False means the time ran out. poll also reports errors and hang-ups that were not asked for, so
// true does not promise data; the next read tells.
Expected<bool, IoFailure> wait_readable(int fd, std::chrono::milliseconds timeout) {
    pollfd p{fd, POLLIN, 0};
    int rc = 0;
    do {
        rc = ::poll(&p, 1, poll_ms(timeout));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return IoFailure::from_errno(errno);
    return rc > 0;
}

// Shows the port the kernel picked when a socket was bound to port 0. Families other than AF_INET
// are read as IPv6, so fd has to be an IP socket.
Expected<std::string, IoFailure> local_address(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return IoFailure::from_errno(errno);
    char host[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        // Copying the bytes into a typed struct avoids reading storage through a pointer of
        // another type.
        sockaddr_in v4{};
        std::memcpy(&v4, &storage, sizeof v4);
        ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
        return fmt::format("{}:{}", host, ntohs(v4.sin_port));
    }
    sockaddr_in6 v6{};
    std::memcpy(&v6, &storage, sizeof v6);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    return fmt::format("[{}]:{}", host, ntohs(v6.sin6_port));
}

}  // namespace net
}  // namespace glimwick
