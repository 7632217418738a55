/*
 * Reads and writes keys, native key codes, mouse buttons and key combinations as JSON. A variant
 * without data is written as a bare string such as "Left"; one with data becomes an object whose
 * single member is named after the variant. Each variant reader gives `read_tagged` a list of
 * names and uses the index it gets back in the engine's array of the same enum, so list and array
 * must keep the same order. A false return means failure and is passed straight up to the caller.
 */
#include "tessary/data/input_json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvell::json {

namespace {

// The variant lists in the order the files and the reader's "expected one of" texts use;
// that order is the engine's enum order.
constexpr std::array<std::string_view, ostrel::key_code_count> key_names = {
#define TESSARY_KEY_CODE_NAME(name) #name,
    OSTREL_KEY_CODE_LIST(TESSARY_KEY_CODE_NAME)
#undef TESSARY_KEY_CODE_NAME
};
// The size comes from the engine's count: one name too many does not compile, but one too few
// leaves an empty name at the end.
constexpr std::array<std::string_view, ostrel::native_key_kind_count> native_kind_names = {"Unidentified", "Android",
                                                                                           "MacOS", "Windows", "Xkb"};
constexpr std::array<std::string_view, ostrel::mouse_button_kind_count> mouse_kind_names = {"Left", "Right",   "Middle",
                                                                                            "Back", "Forward", "Other"};

// For a variant that needs data but came as a plain string; callers return the result directly as
// their own failure.
bool refuse_bare_name(Parser& p) { return p.fail(invalid_type_message("unit variant", "newtype variant")); }

// The number of a variant with data, read at its own width so that the error names it
// ("invalid value: integer `70000`, expected u16").
template <class Int>
bool read_number_as(Parser& p, std::uint32_t& out) {
    // `Int` sets the accepted range, and `out` is written only after a successful read.
    Int n{};
    if (!Codec<Int>::read(p, n)) return false;
    out = n;
    return true;
}

// For "Xkb" and 38 this gives an object with the one member "Xkb" holding 38, the shape the
// readers take back.
void write_tagged_number(Writer& w, std::string_view name, std::uint32_t number) {
    w.begin_object();
    w.key(name);
    w.unsigned_integer(number);
    w.end_object();
}

}  // namespace

// ---- native key codes -----------------------------------------------------------------

bool Codec<ostrel::NativeKeyCode>::read(Parser& p, ostrel::NativeKeyCode& out) {
    return detail::read_tagged(p, native_kind_names, [&](std::size_t index, bool from_object) {
        const auto kind = ostrel::all_native_key_kinds[index];
        if (!ostrel::native_key_kind_carries_value(kind)) {
            // A name that came as an object's member still has a value behind it, which has to be
            // read before parsing can go on.
            if (from_object && !detail::read_unit_payload(p)) return false;
            // Every kind without a value ends up here as unidentified, so a second such kind would
            // need its own case.
            out = ostrel::NativeKeyCode::unidentified();
            return true;
        }
        if (!from_object) return refuse_bare_name(p);
        // Android and Xkb numbers are read as 32 bits, the rest as 16: 70000 is accepted under Xkb
        // but refused under Windows.
        const bool wide = kind == ostrel::NativeKeyKind::Android || kind == ostrel::NativeKeyKind::Xkb;
        std::uint32_t number = 0;
        if (!(wide ? read_number_as<std::uint32_t>(p, number) : read_number_as<std::uint16_t>(p, number))) return false;
        // Fits by construction: the number was read at the kind's own width.
        out = *ostrel::NativeKeyCode::with_value(kind, number);
        return true;
    });
}

bool Codec<ostrel::NativeKeyCode>::write(Writer& w, const ostrel::NativeKeyCode& v) {
    const auto name = ostrel::native_key_kind_name(v.kind());
    if (!ostrel::native_key_kind_carries_value(v.kind())) return w.string(name);
    write_tagged_number(w, name, v.value());
    return true;
}

void Codec<ostrel::NativeKeyCode>::debug(std::string& out, const ostrel::NativeKeyCode& v) {
    out.append(ostrel::debug_text(v));
}

// ---- keys -------------------------------------------------------------------------------

bool Codec<ostrel::Key>::read(Parser& p, ostrel::Key& out) {
    return detail::read_tagged(p, key_names, [&](std::size_t index, bool from_object) {
        const auto code = ostrel::all_key_codes[index];
        // Only Unidentified carries data, a native code nested under its name, as in
        // {"Unidentified": {"Xkb": 200}}; the bare name is refused.
        if (code != ostrel::KeyCode::Unidentified) {
            if (from_object && !detail::read_unit_payload(p)) return false;
            out = code;
            return true;
        }
        if (!from_object) return refuse_bare_name(p);
        ostrel::NativeKeyCode native;
        if (!Codec<ostrel::NativeKeyCode>::read(p, native)) return false;
        out = ostrel::Key::unidentified(native);
        return true;
    });
}

bool Codec<ostrel::Key>::write(Writer& w, const ostrel::Key& v) {
    const auto name = ostrel::key_code_name(v.code());
    // A value cast from outside the list has no name; writing "" would make the file
    // unreadable, so the write fails instead.
    if (name.empty()) return w.fail("key code " + std::to_string(static_cast<unsigned>(v.code())) + " has no name");
    if (v.code() != ostrel::KeyCode::Unidentified) return w.string(name);
    w.begin_object();
    w.key(name);
    if (!Codec<ostrel::NativeKeyCode>::write(w, v.native())) return false;
    w.end_object();
    return true;
}

void Codec<ostrel::Key>::debug(std::string& out, const ostrel::Key& v) { out.append(ostrel::debug_text(v)); }

// ---- mouse buttons ----------------------------------------------------------------------

bool Codec<ostrel::MouseButton>::read(Parser& p, ostrel::MouseButton& out) {
    return detail::read_tagged(p, mouse_kind_names, [&](std::size_t index, bool from_object) {
        const auto kind = ostrel::all_mouse_button_kinds[index];
        if (!ostrel::mouse_button_kind_carries_value(kind)) {
            if (from_object && !detail::read_unit_payload(p)) return false;
            out = kind;
            return true;
        }
        if (!from_object) return refuse_bare_name(p);
        std::uint16_t number = 0;
        if (!Codec<std::uint16_t>::read(p, number)) return false;
        out = ostrel::MouseButton::other(number);
        return true;
    });
}

bool Codec<ostrel::MouseButton>::write(Writer& w, const ostrel::MouseButton& v) {
    const auto name = ostrel::mouse_button_kind_name(v.kind());
    // As with keys, a kind from outside the list fails the write instead of leaving an empty name
    // in the file.
    if (name.empty()) return w.fail("mouse button " + std::to_string(static_cast<unsigned>(v.kind())) + " has no name");
    if (!ostrel::mouse_button_kind_carries_value(v.kind())) return w.string(name);
    write_tagged_number(w, name, v.number());
    return true;
}

void Codec<ostrel::MouseButton>::debug(std::string& out, const ostrel::MouseButton& v) {
    out.append(ostrel::debug_text(v));
}

// ---- key combinations -------------------------------------------------------------------

bool Codec<std::vector<ostrel::Key>>::read(Parser& p, std::vector<ostrel::Key>& out) {
    // Cleared first so that earlier keys do not mix with those read; after a failure it may hold
    // part of the list.
    out.clear();
    return detail::read_array(p, "a sequence", [&] {
        bool first = true;
        while (true) {
            const int has = p.next_element(first);
            // Zero ends the array successfully and a negative result is an error, so an empty
            // array reads as an empty combination.
            if (has <= 0) return has == 0;
            ostrel::Key key = ostrel::KeyCode::Unidentified;
            if (!Codec<ostrel::Key>::read(p, key)) return false;
            // Keys stay in file order, duplicates included.
            out.push_back(key);
        }
    });
}

bool Codec<std::vector<ostrel::Key>>::write(Writer& w, const std::vector<ostrel::Key>& v) {
    w.begin_array();
    for (const auto& key : v) {
        w.element();
        if (!Codec<ostrel::Key>::write(w, key)) return false;
    }
    w.end_array();
    return true;
}

void Codec<std::vector<ostrel::Key>>::debug(std::string& out, const std::vector<ostrel::Key>& v) {
    out.push_back('[');
    bool first = true;
    for (const auto& key : v) {
        // The separator goes before each key but the first, so an empty list gives "[]".
        if (!first) out.append(", ");
        first = false;
        out.append(ostrel::debug_text(key));
    }
    out.push_back(']');
}

}  // namespace corvell::json
