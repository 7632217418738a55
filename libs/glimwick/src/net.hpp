#pragma once
// The few socket operations the network drivers need, with errors as `IoFailure`.

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "glimwick/driver_context.hpp"
#include "glimwick/glasses_error.hpp"
#include "glimwick/owned_fd.hpp"

namespace glimwick::net {

// Connects within `timeout`; the stream is left blocking.
Expected<OwnedFd, IoFailure> connect_tcp(const LinkAddress& address, std::chrono::milliseconds timeout);

// Binds a UDP socket to "host:port" (or "[v6]:port"): each resolved address in turn, the
// first that binds wins.
Expected<OwnedFd, IoFailure> bind_udp(std::string_view address);

// True when the socket has something to read (or a pending error) within `timeout`.
Expected<bool, IoFailure> wait_readable(int fd, std::chrono::milliseconds timeout);

// "127.0.0.1:4242" or "[::1]:4242".
Expected<std::string, IoFailure> local_address(int fd);

}  // namespace glimwick::net
