#include "tessary/ar_server_plugins/server_websocket_limits.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace tessary::server_websocket_handler {

ConnectionLimits connection_limits(std::uint64_t descriptor_limit) {
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max() / 2);
    const auto sockets = static_cast<std::size_t>(std::min(descriptor_limit, most + own_descriptors)) -
                         static_cast<std::size_t>(std::min(descriptor_limit, own_descriptors));
    // Handshakes and clients share what the closing connections leave, half each until the
    // handshakes have all their places.
    const std::size_t shared = sockets > closing_sockets ? sockets - closing_sockets : 0;
    const std::size_t handshakes = std::clamp<std::size_t>(shared / 2, 1, handshake_places);
    const std::size_t clients = std::clamp<std::size_t>(shared > handshakes ? shared - handshakes : 0, 1, most_clients);
    // With the tiniest limits, still room for a newcomer to replace a handshake.
    return {std::max(sockets, handshakes + clients + 1), handshakes, clients};
}

std::uint64_t process_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return limit.rlim_cur;
}

}  // namespace tessary::server_websocket_handler
