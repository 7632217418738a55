#pragma once
// Server mode's WebSocket output: a small server on the configured address that sends every
// remapped orientation to all connected clients as one 32-byte binary message (x, y, z, w as
// little-endian doubles). Threads of its own accept clients (one more per handshake under
// way, in a table of fixed size that always makes room for a newcomer: see
// server_websocket_handshakes.hpp) and broadcast, and one watches the seated clients for
// their end: a client that hangs up or sends a Close (answered with a Close, see
// server_websocket_client_frames.hpp) leaves at once, frames flowing or not. The engine side
// only offers frames to a 1024-slot channel and never waits. The clients, the handshakes and
// all the output's sockets are bounded so that they never take the descriptors the
// program's own files need (see server_websocket_limits.hpp); a client beyond the bound is
// answered "503 Service Unavailable". Failed handshakes and refused clients are logged as
// one line and then a count at most once a second.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "common/channel.hpp"
#include "ketterin/events.hpp"
#include "ostrel/ostrel.hpp"

namespace tessary {

struct ServerWebSocketHandler {
    std::string host = "127.0.0.1";
    std::uint16_t port = 4242;
    // How long a peer may take to send its handshake. Each handshake is read on a thread of
    // its own, so a slow or silent peer holds only itself up, and only this long.
    std::chrono::milliseconds handshake_timeout{5000};
    // The limit on open descriptors that the connections are measured against; the process's
    // own when absent.
    std::optional<std::uint64_t> descriptor_limit = std::nullopt;

    void build(ostrel::App& app);
};

using WebSocketFrame = std::vector<std::uint8_t>;

inline constexpr std::size_t websocket_frame_capacity = 1024;

namespace server_websocket_handler {

// The write end of a pipe; closing it tells the accept thread to end.
class StopHandle {
public:
    explicit StopHandle(int fd) : fd_(fd) {}
    StopHandle(const StopHandle&) = delete;
    StopHandle& operator=(const StopHandle&) = delete;
    ~StopHandle();

private:
    int fd_;
};

}  // namespace server_websocket_handler

// The engine's end of the output. When it goes away with the app, the threads end: the
// broadcast thread once the channel has no sender, the accept and watch threads on
// `accept_stop`.
struct WebSocketBroadcast {
    common::Sender<WebSocketFrame> frame_sender;
    std::shared_ptr<server_websocket_handler::StopHandle> accept_stop;
};

namespace server_websocket_handler {

// The 32 bytes of one orientation: x, y, z, w widened to double, little-endian.
WebSocketFrame websocket_frame(const glm::quat& orientation);

// Sending takes the channel's one engine-side sender, hence write access.
void web_socket_server_event_system(ostrel::MessageReader<ketterin::FusionEvent> events,
                                    ostrel::ResMut<WebSocketBroadcast> broadcast);

}  // namespace server_websocket_handler

}  // namespace tessary
