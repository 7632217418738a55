#pragma once
// Server mode's OpenTrack output: every remapped orientation leaves as one 48-byte pose
// datagram for head-tracking consumers that speak OpenTrack's UDP input.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>

#include "common/expected.hpp"
#include "ketterin/events.hpp"
#include "ostrel/ostrel.hpp"
#include "tessary/data/server_option_values.hpp"

namespace tessary {

// Both outputs take their address as the command line checked it.
using data::parse_host_address;

// "127.0.0.1:4242", or "[::1]:4242" for IPv6.
std::string endpoint_text(const boost::asio::ip::address& address, std::uint16_t port);

struct ServerUdpHandler {
    std::string host = "127.0.0.1";
    std::uint16_t port = 4242;

    void build(ostrel::App& app);
};

// One UDP socket, closed when the last owner lets go.
class UdpSocket {
public:
    explicit UdpSocket(int fd) : fd_(fd) {}
    UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    ~UdpSocket();

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

struct UdpBroadcast {
    boost::asio::ip::udp::endpoint target;
    // Opened by the first orientation; kept for the rest of the run whatever the send errors.
    std::optional<UdpSocket> socket;
};

namespace server_udp_handler {

void udp_server_event_system(ostrel::MessageReader<ketterin::FusionEvent> events,
                             ostrel::ResMut<UdpBroadcast> broadcast);

}  // namespace server_udp_handler

}  // namespace tessary
