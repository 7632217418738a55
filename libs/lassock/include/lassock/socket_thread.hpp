#pragma once
// The socket thread of the companion link. One thread per connection attempt: it connects,
// writes the messages held back while there was no connection, then writes every message
// from its channel and reads the companion's lines, never blocking on the socket. It ends
// after a failed connection or a read error; a read error also queues `Exit`, so that the
// program ends instead of running on without its companion.
//
// The engine side shares two lists with it: the messages it received (drained once per
// frame) and the messages held back while disconnected (flushed once after connecting).

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/channel.hpp"
#include "common/expected.hpp"
#include "lassock/messages.hpp"
#include "lassock/socket_error.hpp"

namespace lassock {

struct ReceivedMessages {
    std::mutex mutex;
    std::vector<ServerMessage> messages;
};

// Never holds two equal messages.
struct PendingMessages {
    std::mutex mutex;
    std::vector<ClientMessage> messages;
};

// Held by the engine side for as long as the link exists. A socket thread that finds it
// gone ends without a word: nobody would read what it received.
struct LinkOwner {};

struct SocketThreadContext {
    std::shared_ptr<ReceivedMessages> received;
    std::shared_ptr<PendingMessages> pending;
    std::weak_ptr<const LinkOwner> owner;
    // Last, so that it goes first when the thread ends: once the thread lets go of the
    // lists, the channel is closed too and every later hand-over fails.
    common::Receiver<ClientMessage> outgoing;
};

// The thread's body; returns when the thread ends.
void ui_socket_thread(SocketThreadContext context);

// Starts `ui_socket_thread` on a detached thread; fails only when no thread can be started.
common::Expected<void, SocketError> start_ui_socket_thread(SocketThreadContext context);

// ---- the line format ---------------------------------------------------------------------

// The line of one message: its JSON text and a line feed; absent when the message cannot be
// written as JSON (text that is not UTF-8).
std::optional<std::string> message_line(const ClientMessage& message);

// Cuts what successive reads return into pieces, one per line, empty lines left out. A
// line may arrive in several reads (a read takes at most 1024 bytes, and the companion may
// write faster than the thread reads), so the part after the last line feed waits for the
// rest of its line, unless it already reads as a whole message: a companion that does not
// end its last line is still heard. A part that grows beyond `max_line_bytes` without a line
// feed is given up as one piece, so a companion that never ends a line cannot fill memory.
class LineAssembler {
public:
    static constexpr std::size_t max_line_bytes = 64 * 1024;

    std::vector<std::string> feed(std::string_view bytes);

private:
    std::string partial_;
};

// "[104, 105]": how a piece that is no message is shown.
std::string byte_list(std::string_view bytes);

}  // namespace lassock
