#pragma once
// The line format on the companion socket: one compact JSON text and a line feed per message.
// Outgoing, a message becomes its line; incoming, the bytes of successive reads are cut into
// whole lines, each judged on its own.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lassock/messages.hpp"

namespace lassock {

// The line of one message: its JSON text and a line feed; absent when the message cannot be
// written as JSON (text that is not UTF-8).
std::optional<std::string> message_line(const ClientMessage& message);

// One received line, without its line feed. A line longer than `LineAssembler::max_line_bytes`
// is not kept: only its first bytes are, for the report, with its whole length.
struct ReceivedLine {
    std::string bytes;
    std::size_t length = 0;  // of the whole line; more than bytes.size() when it was too long

    bool too_long() const { return length > bytes.size(); }
    friend bool operator==(const ReceivedLine&, const ReceivedLine&) = default;
};

// Cuts what successive reads return into lines, empty lines left out. A line may arrive in
// several reads (a read takes at most 1024 bytes, and the companion may write faster than the
// thread reads), so the part after the last line feed waits for the rest of its line: only
// whole lines are judged, so the same bytes give the same lines however the reads cut them.
// At the end of the stream the part left without a line feed is the last line. A line that
// grows beyond `max_line_bytes` is not kept: the companion cannot fill memory with it.
class LineAssembler {
public:
    static constexpr std::size_t max_line_bytes = 64 * 1024;
    // How much of a line too long to keep is kept for its report.
    static constexpr std::size_t kept_of_too_long = 64;

    std::vector<ReceivedLine> feed(std::string_view bytes);
    // The end of the stream: the last line when it had no line feed.
    std::optional<ReceivedLine> finish();

private:
    void append(std::string_view part);
    std::optional<ReceivedLine> take_line();

    std::string partial_;
    std::size_t partial_length_ = 0;  // may pass partial_.size() once the line is too long
};

// "[104, 105]": how a line that is no message is shown. Only the first 64 bytes are listed;
// a longer line ends in ", ...]" and its length: "[123, 34, ..., ...] (1500 bytes)".
std::string byte_list(std::string_view bytes);
std::string byte_list(const ReceivedLine& line);

}  // namespace lassock
