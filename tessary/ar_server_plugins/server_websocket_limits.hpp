#pragma once
// How many connections the WebSocket output takes at once, from the process's limit on open
// descriptors (`ulimit -n`, RLIMIT_NOFILE; 1024 by default on Linux). Every connection holds
// one, so without a bound a crowd of clients takes them all: the settings files can then no
// longer be written, a calibration is lost, and every newcomer waits unanswered.
//
// The output keeps `own_descriptors` for the rest of the program and takes the remainder:
// places for handshakes under way, seats for clients (the next client is answered "503
// Service Unavailable"), and `closing_sockets` for connections being let go. From a limit of
// `descriptors_for_most_clients` on, the seats stop at `most_clients`.

#include <cstddef>
#include <cstdint>

#include "tessary/ar_server_plugins/server_websocket_handshakes.hpp"

namespace tessary::server_websocket_handler {

// The program holds about a dozen descriptors while it runs (standard streams, the pose
// source's and the companion's sockets, the listener, its stop pipe and reactor, the client
// watch's wake-up), and a settings save opens two more for a moment (the staged file and its
// folder), on the engine and the bridge thread at once. 64 leaves ample room for these and for libraries' own files.
inline constexpr std::uint64_t own_descriptors = 64;

// A newcomer can take its place before the handshake it replaces has closed its socket, and a
// refused client holds one until its answer is written.
inline constexpr std::size_t closing_sockets = 16;

// Far more than the programs on one machine that read the head's orientation; each costs the
// broadcast thread one send per frame, at the rate the glasses report.
inline constexpr std::size_t most_clients = 256;

// The lowest limit that gives `most_clients` seats (400).
inline constexpr std::uint64_t descriptors_for_most_clients = own_descriptors + closing_sockets + handshake_places +
                                                              most_clients;

struct ConnectionLimits {
    std::size_t sockets = 0;     // the most the output holds open at once, whatever their state
    std::size_t handshakes = 0;  // places for handshakes under way
    std::size_t clients = 0;     // connected clients

    bool operator==(const ConnectionLimits&) const = default;
};

// The limits under `descriptor_limit` open descriptors. Even the tiniest limit leaves one place
// for a handshake and one seat.
ConnectionLimits connection_limits(std::uint64_t descriptor_limit);

// This process's limit on open descriptors (the soft one: the one opening a file runs into).
std::uint64_t process_descriptor_limit();

}  // namespace tessary::server_websocket_handler
