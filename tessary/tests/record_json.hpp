#pragma once
// Short forms for the record tests: the settings-file text of a value, its one-line form,
// and the outcome of reading a text as a type.

#include <string>
#include <string_view>

#include "corvell/json.hpp"

namespace record_json {

// The settings-file text, or "error: ..." when the write is refused.
template <class T>
std::string file_text(const T& value) {
    auto r = corvell::json::to_json(value, corvell::json::settings_file);
    return r ? r.value() : "error: " + r.error().to_string();
}

template <class T>
std::string line_text(const T& value) {
    auto r = corvell::json::to_json(value, corvell::json::message_line);
    return r ? r.value() : "error: " + r.error().to_string();
}

// "ok", or the reader's error text with its position.
template <class T>
std::string read_outcome(std::string_view text) {
    auto r = corvell::json::from_json<T>(text);
    return r ? std::string("ok") : r.error().to_string();
}

// Reads `text` and writes it back on one line, or "error: ..." when it does not read.
template <class T>
std::string rewritten(std::string_view text) {
    auto r = corvell::json::from_json<T>(text);
    return r ? line_text(r.value()) : "error: " + r.error().to_string();
}

}  // namespace record_json
