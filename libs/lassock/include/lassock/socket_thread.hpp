#pragma once
// The socket thread of the companion link. One thread per connection attempt: it connects,
// writes the messages held back while there was no connection, then writes every message
// from its channel and reads the companion's lines, never blocking on the socket.
//
// It ends after a failed attempt, or when the connection ends: the companion closed its end,
// reset it, or stopped taking what is written. An ended connection queues `Exit`, so that the
// program ends (and frees its ports for the instance a restarted companion starts) instead of
// running on without its companion. Whatever the thread was given and could not write goes
// back to the held-back messages: a later connection still sends it, nothing is lost.
//
// The engine side shares three things with it: the messages it received (drained once per
// frame), the messages held back while disconnected, and what the attempts have reported.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/channel.hpp"
#include "common/expected.hpp"
#include "lassock/line_reader.hpp"
#include "lassock/messages.hpp"
#include "lassock/pending_messages.hpp"
#include "lassock/socket_error.hpp"

namespace lassock {

struct ReceivedMessages {
    std::mutex mutex;
    std::vector<ServerMessage> messages;
};

// What the attempts have come to, shared by all of them. Attempts follow each other every
// 2 s while nobody listens; each failure is printed only when it differs from the one before,
// so that a companion that comes late does not cost a pair of lines every 2 s until then.
struct LinkStatus {
    std::mutex mutex;
    std::string last_failure;  // empty: no failure since the last connection (or ever)
    // A connection was made and has ended: the program is on its way out, and no new attempt
    // is made.
    bool connection_ended = false;
};

// Held by the engine side for as long as the link exists. A socket thread that finds it
// gone ends without a word: nobody would read what it received.
struct LinkOwner {};

struct SocketThreadContext {
    std::shared_ptr<ReceivedMessages> received;
    std::shared_ptr<PendingMessages> pending;
    std::shared_ptr<LinkStatus> status;
    std::weak_ptr<const LinkOwner> owner;
    // Closed by the thread before it ends, with what it still held handed back to `pending`;
    // from then on every hand-over fails and returns its message.
    common::Receiver<ClientMessage> outgoing;
};

// The thread's body; returns when the thread ends.
void ui_socket_thread(SocketThreadContext context);

// Starts `ui_socket_thread` on a detached thread; fails only when no thread can be started.
common::Expected<void, SocketError> start_ui_socket_thread(SocketThreadContext context);

}  // namespace lassock
