/*
 * Sends each orientation event as an OpenTrack datagram over a socket that is opened late.
 * ServerUdpHandler::build fixes the target and stores it in UdpBroadcast with no socket; the event
 * system opens one at the first UpdateImu event and reuses it from then on. Failures to open or
 * send are logged and cost only the current orientation, whereas a host that does not parse ends
 * the program at build.
 */
#include "tessary/ar_server_plugins/server_udp_handler.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <variant>

#include "common/fatal.hpp"
#include "common/log.hpp"
#include "ketterin/opentrack.hpp"

namespace tessary {

namespace {

constexpr std::string_view log_target = "tessary::ar_server_plugins::server_udp_handler";

// A send must not hold the engine's thread for long; a full socket buffer costs at most this.
constexpr timeval write_timeout{0, 100'000};

// Copies the text at once, since a later strerror call may overwrite the buffer it returns.
std::string errno_text(int error) { return std::strerror(error); }

// The socket family follows the target's: an IPv4 socket cannot reach an IPv6 address, and
// every send would fail.
common::Expected<UdpSocket, std::string> open_udp_socket(const boost::asio::ip::udp::endpoint& target,
                                                         std::shared_ptr<spdlog::logger>& log) {
    const bool v6 = target.address().is_v6();
    UdpSocket socket(::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // The descriptor already has an owner here, so each early return below closes it.
    if (socket.fd() < 0) {
        // errno is read before logging, because the logger's own calls may change it.
        const std::string error = errno_text(errno);
        log->error("Failed to bind UDP socket: {}", error);
        return error;
    }
    // The wildcard address with port 0 lets the system pick a free local port.
    const boost::asio::ip::udp::endpoint any(v6 ? boost::asio::ip::udp::v6() : boost::asio::ip::udp::v4(), 0);
    if (::bind(socket.fd(), any.data(), static_cast<socklen_t>(any.size())) != 0) {
        const std::string error = errno_text(errno);
        log->error("Failed to bind UDP socket: {}", error);
        return error;
    }
    // The timeout is 0 s plus 100,000 µs, so a blocked send gives up after 0.1 s.
    if (::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &write_timeout, sizeof write_timeout) != 0) {
        const std::string error = errno_text(errno);
        log->error("Failed to set UDP write timeout: {}", error);
        return error;
    }
    return socket;
}

}  // namespace

// Without the brackets, ::1 with port 4242 would give ::1:4242, which is itself a valid IPv6
// address.
std::string endpoint_text(const boost::asio::ip::address& address, std::uint16_t port) {
    const std::string text = address.to_string();
    return (address.is_v6() ? "[" + text + "]" : text) + ":" + std::to_string(port);
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    // On a self-move, going on would close the descriptor and then keep its stale number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UdpSocket::~UdpSocket() {
    // A moved-from socket holds -1 and closes nothing, so each descriptor is closed once.
    if (fd_ >= 0) ::close(fd_);
}

void ServerUdpHandler::build(ostrel::App& app) {
    auto address = parse_host_address(host);
    if (!address) common::fatal("Invalid host address: " + address.error());
    app.insert_resource(UdpBroadcast{boost::asio::ip::udp::endpoint(address.value(), port), std::nullopt});
    app.add_systems(ostrel::FixedPreUpdate, ostrel::fn<server_udp_handler::udp_server_event_system>);
}

namespace server_udp_handler {

void udp_server_event_system(ostrel::MessageReader<ketterin::FusionEvent> events,
                             ostrel::ResMut<UdpBroadcast> broadcast) {
    auto log = common::log::get(log_target);
    for (const ketterin::FusionEvent& event : events.read()) {
        const auto* update = std::get_if<ketterin::fusion_event::UpdateImu>(&event);
        if (update == nullptr) continue;
        // Opening the socket here does not mark the resource as changed.
        UdpBroadcast& out = broadcast.bypass_change_detection();
        if (!out.socket) {
            auto opened = open_udp_socket(out.target, log);
            if (!opened) continue;  // already logged; the next orientation tries again
            out.socket = std::move(opened).value();
            log->info("OpenTrack UDP initialized, target: {}", endpoint_text(out.target.address(), out.target.port()));
        }
        const ketterin::OpenTrackPacket packet = ketterin::opentrack_packet(update->orientation, update->position);
        // The socket is not connected, so the target goes with every datagram. A timed-out send
        // also returns a negative value and is logged; that orientation is not sent again.
        const auto sent = ::sendto(out.socket->fd(), packet.data(), packet.size(), MSG_NOSIGNAL, out.target.data(),
                                   static_cast<socklen_t>(out.target.size()));
        if (sent < 0) log->error("Failed to send OpenTrack data: {}", errno_text(errno));
    }
}

}  // namespace server_udp_handler

}  // namespace tessary
