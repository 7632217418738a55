/*
 * Plays the far end of a network connection for driver tests, using real sockets on the loopback
 * interface. A test creates a TcpPeer, gives its port to the driver, and after the driver has
 * connected calls accept before send or close_client. UdpSender needs no such order, as each
 * datagram names its target port.
 */
#pragma once
// Real peers on 127.0.0.1 for the network drivers' tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace net_peers {

// Port and address are stored in network byte order. Port 0 lets the kernel choose a free one.
inline sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

inline std::uint16_t port_of(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A TCP listener on a free port. The kernel completes a connection into the backlog, so the
// driver under test connects without this side calling accept first.
class TcpPeer {
public:
    TcpPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto address = loopback(0);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        // Must come after bind, since the kernel picks the port there.
        port_ = port_of(listener_);
    }
    ~TcpPeer() {
        if (client_ >= 0) ::close(client_);
        ::close(listener_);
    }
    // A copy would close the same descriptors twice.
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    std::uint16_t port() const { return port_; }

    // Blocks until a connection is waiting.
    void accept() { client_ = ::accept(listener_, nullptr, nullptr); }
    void send(const std::vector<std::uint8_t>& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // May take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a closed
            // connection into an error return instead of a SIGPIPE that would end the test
            // process.
            const auto n = ::send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            done += static_cast<std::size_t>(n);
        }
    }
    void close_client() {
        ::close(client_);
        // Keeps the destructor from closing the descriptor again.
        client_ = -1;
    }

private:
    int listener_ = -1;
    int client_ = -1;
    std::uint16_t port_ = 0;
};

// A UDP sender.
class UdpSender {
public:
    UdpSender() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~UdpSender() { ::close(fd_); }
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    void send_to(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
        auto address = loopback(port);
        if (::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
            throw std::runtime_error("sendto failed");
        }
    }

private:
    int fd_;
};

}  // namespace net_peers
