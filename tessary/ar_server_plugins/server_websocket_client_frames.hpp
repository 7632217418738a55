#pragma once
// What a seated WebSocket client sends, read only to see it leave. The output acts on nothing
// a client says but its Close, which is answered with a Close before the connection ends;
// every other frame (data, pings, pongs) is read past, whatever its size, and nothing of it
// is kept. A client that sends what no WebSocket client may (an unmasked frame, a
// reserved bit or opcode, a control frame that is fragmented or longer than 125 bytes) is
// answered "protocol error" (1002) and let go.
//
// Client frames cannot be read through the connection's Beast stream: its reads wait for a
// whole frame, answer pings, and a close of its own waits for the peer; the seated clients
// are watched by one thread that must never wait on any of them.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessary::server_websocket_handler {

// What the client's bytes so far amount to.
enum class ClientSaid {
    Nothing,    // frames to skip, or part of one: go on reading
    Close,      // a Close frame: answer it and let the client go
    Violation,  // no WebSocket client sends this: answer "protocol error" and let it go
};

class ClientFrames {
public:
    // Takes the next bytes read from the client. Once it has said Close or Violation, that
    // stays its answer and later bytes are not looked at.
    ClientSaid take(std::span<const std::uint8_t> bytes);

    // The Close frame to send back once the client said Close or Violation: the client's
    // status code echoed, none when it gave none, or 1002 (protocol error) for a code that
    // no Close may carry and for a violation.
    std::vector<std::uint8_t> answer() const;

private:
    void header_complete();
    void frame_complete();

    ClientSaid said_ = ClientSaid::Nothing;
    // The frame header being read: two bytes, up to eight of extended length, four of mask.
    std::uint8_t header_[14] = {};
    std::size_t header_read_ = 0;
    std::size_t header_size_ = 2;  // known once the first two bytes are in
    bool in_payload_ = false;
    std::uint64_t payload_left_ = 0;
    bool is_close_ = false;
    // A Close's payload, unmasked: only its status code is kept.
    std::uint8_t close_code_[2] = {};
    std::size_t close_read_ = 0;
    std::uint64_t close_size_ = 0;
};

}  // namespace tessary::server_websocket_handler
