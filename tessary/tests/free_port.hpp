#pragma once
// A UDP port on loopback that was free a moment ago, for a program under test to bind.
//
// It is taken below the system's ephemeral range: a port the kernel handed out and released
// would soon be handed to someone else's socket (every test running beside this one opens
// some), and the program's bind would then fail. Below the range only another pick like this
// one can collide, and a pick is random.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>

namespace test_ports {

// True when the port can be bound on loopback: nothing holds it now.
inline bool can_bind(int type, std::uint16_t port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    int yes = 1;
    if (type == SOCK_STREAM) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound;
}

inline std::uint16_t free_udp_port() {
    int ephemeral_low = 32768;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeral_low;
    const int low = 10000;
    const int high = ephemeral_low > low + 1000 ? ephemeral_low - 1 : 65535;
    std::random_device seed;
    std::mt19937 pick(seed());
    std::uniform_int_distribution<int> port(low, high);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto candidate = static_cast<std::uint16_t>(port(pick));
        if (can_bind(SOCK_DGRAM, candidate)) return candidate;
    }
    return 0;
}

}  // namespace test_ports
