#pragma once
// Short forms for the record tests: the settings-file text of a value, its one-line form,
// and the outcome of reading a text as a type.

#include <string>
#include <string_view>

#include "corvell/json.hpp"
#include "helpers.hpp"

namespace record_json {

// The settings-file text and the one-line text of a value, or "error: ..." when the write is
// refused; "ok" or the reader's error text with its position.
using corvell_test::compact;
using corvell_test::pretty;
using corvell_test::read_error;

// Reads `text` and writes it back on one line, or "error: ..." when it does not read.
template <class T>
std::string rewritten(std::string_view text) {
    auto r = corvell::json::from_json<T>(text);
    return r ? compact(r.value()) : "error: " + r.error().to_string();
}

}  // namespace record_json
