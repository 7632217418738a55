#pragma once
// JSON form of the engine's key codes and mouse buttons, as the key-binding and hotkey
// files store them. Both records include this header, so there is one form for both.
//
//   key without data        "KeyW"
//   unnamed key             {"Unidentified": {"Windows": 91}}
//   native code without it  "Unidentified" (only as the value inside the key above)
//   mouse button            "Left", or {"Other": 8}
//
// A name may also be given as {"KeyW": null}. A variant that carries a number refuses its
// bare name ("invalid type: unit variant, expected newtype variant"), and a number that
// does not fit the variant's width is refused: Windows and macOS codes and mouse button
// numbers are 16-bit, Android and XKB codes 32-bit.

#include <string>
#include <vector>

#include "corvell/json.hpp"
#include "ostrel/input_codes.hpp"

namespace corvell::json {

template <>
struct Codec<ostrel::NativeKeyCode> {
    static bool read(Parser& p, ostrel::NativeKeyCode& out);
    static bool write(Writer& w, const ostrel::NativeKeyCode& v);
    static void debug(std::string& out, const ostrel::NativeKeyCode& v);
};

template <>
struct Codec<ostrel::Key> {
    static bool read(Parser& p, ostrel::Key& out);
    static bool write(Writer& w, const ostrel::Key& v);
    static void debug(std::string& out, const ostrel::Key& v);
};

template <>
struct Codec<ostrel::MouseButton> {
    static bool read(Parser& p, ostrel::MouseButton& out);
    static bool write(Writer& w, const ostrel::MouseButton& v);
    static void debug(std::string& out, const ostrel::MouseButton& v);
};

// A key combination. Spelled out because a Key has no empty value for the general list
// reader to start each element from.
template <>
struct Codec<std::vector<ostrel::Key>> {
    static bool read(Parser& p, std::vector<ostrel::Key>& out);
    static bool write(Writer& w, const std::vector<ostrel::Key>& v);
    static void debug(std::string& out, const std::vector<ostrel::Key>& v);
};

}  // namespace corvell::json
