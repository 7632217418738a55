#pragma once

#include <string>
#include <string_view>

#include "corvell/json.hpp"

namespace corvell_test {

// The error text of reading `text` as T, or "ok" when it reads.
template <class T>
std::string read_error(std::string_view text) {
    auto r = corvell::json::from_json<T>(text);
    return r ? std::string("ok") : r.error().to_string();
}

template <class T>
std::string compact(const T& value) {
    auto r = corvell::json::to_json(value, corvell::json::message_line);
    return r ? r.value() : "error: " + r.error().to_string();
}

template <class T>
std::string pretty(const T& value) {
    auto r = corvell::json::to_json(value, corvell::json::settings_file);
    return r ? r.value() : "error: " + r.error().to_string();
}

}  // namespace corvell_test
