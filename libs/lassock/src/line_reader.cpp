/*
 * Writes messages as JSON lines, cuts received bytes back into lines, and lists bytes as numbers
 * for reports. feed() passes each piece through append(), and both a line feed and finish() end a
 * line through take_line(), which clears the state for the next one. The size limit is applied in
 * append() alone: partial_length_ counts every byte, while partial_ may hold fewer.
 */
#include "lassock/line_reader.hpp"

#include <algorithm>
#include <utility>

namespace lassock {
namespace {

// Most lines are short; the buffer grows for the long ones.
constexpr std::size_t line_capacity = 128;
constexpr std::size_t listed_bytes = 64;

std::string listed(std::string_view bytes, std::size_t total) {
    std::string out = "[";
    const std::size_t shown = std::min(bytes.size(), listed_bytes);
    for (std::size_t k = 0; k < shown; ++k) {
        if (k != 0) out.append(", ");
        // Without the cast, byte 195 would print as -61 where char is signed.
        out.append(std::to_string(static_cast<unsigned char>(bytes[k])));
    }
    // `total` may exceed what was kept: a 70000-byte line arrives here as 64 bytes and ends in ",
    // ...] (70000 bytes)".
    if (total > shown) {
        out.append(shown != 0 ? ", ...] (" : "...] (");
        out.append(std::to_string(total));
        out.append(" bytes)");
    } else {
        out.push_back(']');
    }
    return out;
}

}  // namespace

std::optional<std::string> message_line(const ClientMessage& message) {
    auto json = message.serialize();
    if (!json) return std::nullopt;
    std::string line;
    line.reserve(std::max(line_capacity, json->size() + 1));
    line.append(json.value());
    line.push_back('\n');
    return line;
}

void LineAssembler::append(std::string_view part) {
    partial_length_ += part.size();
    if (partial_length_ <= max_line_bytes) {
        partial_.append(part);
    } else if (partial_.size() < kept_of_too_long) {
        // Past the limit only the start is kept, for the report.
        partial_.append(part.substr(0, kept_of_too_long - partial_.size()));
    }
    // Cuts back what was stored before the limit was passed: with 65530 bytes held, 10 more make
    // 65540, and 64 stay.
    if (partial_length_ > max_line_bytes && partial_.size() > kept_of_too_long) partial_.resize(kept_of_too_long);
}

std::optional<ReceivedLine> LineAssembler::take_line() {
    const std::size_t length = std::exchange(partial_length_, 0);
    std::string bytes = std::exchange(partial_, std::string());
    if (length == 0) return std::nullopt;  // blank lines are skipped
    return ReceivedLine{std::move(bytes), length};
}

std::vector<ReceivedLine> LineAssembler::feed(std::string_view bytes) {
    std::vector<ReceivedLine> lines;
    for (std::size_t end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n')) {
        append(bytes.substr(0, end));
        if (auto line = take_line()) lines.push_back(std::move(*line));
        bytes.remove_prefix(end + 1);
    }
    // The rest has no line feed yet, so it waits for the next feed() or finish().
    append(bytes);
    return lines;
}

std::optional<ReceivedLine> LineAssembler::finish() { return take_line(); }

std::string byte_list(std::string_view bytes) { return listed(bytes, bytes.size()); }

std::string byte_list(const ReceivedLine& line) { return listed(line.bytes, line.length); }

}  // namespace lassock
