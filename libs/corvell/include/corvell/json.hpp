#pragma once
// The JSON layer of every settings record, launch record and companion message.
//
//   auto settings = corvell::json::from_json<AppSettings>(text);     // common::Expected<AppSettings, Error>
//   auto file = corvell::json::to_json(settings, corvell::json::settings_file);
//   auto line = corvell::json::to_json(message);                      // compact, null for NaN
//   std::string shown = corvell::json::to_debug(settings);
//
// Reading is strict: exactly one value, then only whitespace; a field given twice, a
// missing field, a value of the wrong kind or an integer out of range fails the whole
// value with one error ("missing field `x` at line 3 column 1"). Keys that name no field
// are skipped. See describe.hpp for declaring a type.

#include <string>
#include <string_view>

#include "corvell/json/codec.hpp"
#include "corvell/json/describe.hpp"
#include "corvell/json/error.hpp"
#include "corvell/json/parser.hpp"
#include "corvell/json/value.hpp"
#include "corvell/json/writer.hpp"

namespace corvell::json {

// Settings files: pretty, and a non-finite float fails the write instead of leaving a
// null that the next start would reject together with every other setting in the file.
inline constexpr WriteOptions settings_file{Layout::Pretty, NonFinite::Fail};
// Companion messages: one line, non-finite floats as null.
inline constexpr WriteOptions message_line{Layout::Compact, NonFinite::WriteNull};

// Reads one T from JSON text or raw bytes (strings are checked for UTF-8 as they are read).
template <class T>
common::Expected<T, Error> from_json(std::string_view bytes) {
    Parser p(bytes);
    T value{};
    if (!Codec<T>::read(p, value) || !p.finish()) return p.error();
    return value;
}

template <class T>
common::Expected<std::string, Error> to_json(const T& value, WriteOptions options = message_line) {
    Writer w(options);
    if (!Codec<T>::write(w, value)) return w.error();
    return w.take();
}

template <class T>
std::string to_debug(const T& value) {
    std::string out;
    Codec<T>::debug(out, value);
    return out;
}

// Lets a record keep a free-form member.
template <>
struct Codec<Value> {
    static bool read(Parser& p, Value& out) { return read_value(p, out); }
    static bool write(Writer& w, const Value& v) { return write_value(w, v); }
    static void debug(std::string& out, const Value& v) {
        Writer w;
        write_value(w, v);
        out += w.take();
    }
};

}  // namespace corvell::json
