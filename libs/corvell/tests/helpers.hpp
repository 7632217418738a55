#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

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

// Written in both forms (a message line, a settings file), the value reads back equal.
template <class T>
void expect_round_trip(const T& value) {
    for (const auto& options : {corvell::json::message_line, corvell::json::settings_file}) {
        auto text = corvell::json::to_json(value, options);
        ASSERT_TRUE(text) << text.error().to_string();
        auto back = corvell::json::from_json<T>(*text);
        ASSERT_TRUE(back) << *text << "\n" << back.error().to_string();
        EXPECT_TRUE(*back == value) << *text;
    }
}

}  // namespace corvell_test
