#include "lassock/messages.hpp"

#include <cstddef>

namespace lassock {
namespace {

// Deepest nesting a received piece may hold, the outermost array or object counting as one.
constexpr int max_nesting = 127;

// The typed reader keeps this budget for what it reads, but skips the values of keys it does
// not know without counting their depth; a piece is refused for its depth wherever it lies.
bool nesting_within_budget(std::string_view bytes) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > max_nesting) return false;
                break;
            case ']':
            case '}':
                // Unbalanced closers are the parser's to refuse.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

}  // namespace

common::Expected<std::string, corvell::json::Error> ClientMessage::serialize() const {
    return corvell::json::to_json(*this, corvell::json::message_line);
}

common::Expected<ServerMessage, corvell::json::Error> ServerMessage::deserialize(std::string_view bytes) {
    if (!nesting_within_budget(bytes)) return corvell::json::Error{"recursion limit exceeded", 0, 0};
    return corvell::json::from_json<ServerMessage>(bytes);
}

std::string ServerMessage::debug_text() const { return corvell::json::to_debug(*this); }

}  // namespace lassock
