/*
 * Translates key codes, native key kinds and mouse button kinds to names and back, and builds
 * debug text from them. Key names come from the key list macro, the other names from switches.
 * Each lookup by name scans the list of values and compares the result of the matching name
 * function, so both directions share one set of names. The debug texts build on these functions
 * and add the number for kinds that carry one.
 */
#include "ostrel/input_codes.hpp"

#include <algorithm>
#include <limits>

namespace ostrel {

namespace {

// The position of a name in the list is its index, so the list order must match the enum. A list
// longer than key_code_count does not compile, while a shorter one would leave empty names at the
// end.
constexpr std::array<std::string_view, key_code_count> key_code_names = {
#define OSTREL_KEY_CODE_NAME(name) #name,
    OSTREL_KEY_CODE_LIST(OSTREL_KEY_CODE_NAME)
#undef OSTREL_KEY_CODE_NAME
};

// The lookups below index by enum value, so every list must hold its values in order.
template <typename Enum, std::size_t N>
constexpr bool holds_values_in_order(const std::array<Enum, N>& values) {
    // A gap, a duplicate or a swap shows up as a position that differs from its value: 0, 2, 1
    // fails at index 1.
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(values[i]) != i) {
            return false;
        }
    }
    return true;
}

static_assert(holds_values_in_order(all_key_codes));
static_assert(holds_values_in_order(all_native_key_kinds));
static_assert(holds_values_in_order(all_mouse_button_kinds));
// The order check alone would accept a list that stops early, so the last element is pinned too.
// Whoever adds a value at the end must update the matching line here.
static_assert(all_key_codes.back() == KeyCode::F35, "key_code_count must match the list");
static_assert(all_native_key_kinds.back() == NativeKeyKind::Xkb);
static_assert(all_mouse_button_kinds.back() == MouseButtonKind::Other);

// A linear scan is enough: names are looked up only while a settings file is read, a few
// dozen at most.
template <typename Enum, std::size_t N, typename NameOf>
std::optional<Enum> find_by_name(const std::array<Enum, N>& values, NameOf name_of, std::string_view name) {
    // The match is exact, including case: "xkb" does not find Xkb.
    const auto found = std::find_if(values.begin(), values.end(), [&](Enum v) { return name_of(v) == name; });
    if (found == values.end()) {
        return std::nullopt;
    }
    return *found;
}

}  // namespace

// ---- Key codes ----------------------------------------------------------------------------

std::string_view key_code_name(KeyCode code) {
    const auto index = static_cast<std::size_t>(code);
    // An enum can hold a number outside its named values through a cast, so the index is checked,
    // and such a code gets an empty name.
    return index < key_code_names.size() ? key_code_names[index] : std::string_view{};
}

std::optional<KeyCode> key_code_from_name(std::string_view name) {
    return find_by_name(all_key_codes, key_code_name, name);
}

// ---- Native key codes ---------------------------------------------------------------------

std::string_view native_key_kind_name(NativeKeyKind kind) {
    // There is no default label, so compilers can warn when a new kind has no case. The return
    // after the switch serves values outside the enum.
    switch (kind) {
        case NativeKeyKind::Unidentified: return "Unidentified";
        case NativeKeyKind::Android: return "Android";
        case NativeKeyKind::MacOS: return "MacOS";
        case NativeKeyKind::Windows: return "Windows";
        case NativeKeyKind::Xkb: return "Xkb";
    }
    return {};
}

std::optional<NativeKeyKind> native_key_kind_from_name(std::string_view name) {
    return find_by_name(all_native_key_kinds, native_key_kind_name, name);
}

// Builds a native code from a kind and a plain 64-bit number. The range is checked before the
// cast, because narrowing would silently wrap: 65536 would become 0 for MacOS or Windows. Android
// and Xkb take values up to 4294967295. Unidentified gives no result whatever the value is.
std::optional<NativeKeyCode> NativeKeyCode::with_value(NativeKeyKind kind, std::uint64_t value) {
    constexpr auto u16_max = std::numeric_limits<std::uint16_t>::max();
    constexpr auto u32_max = std::numeric_limits<std::uint32_t>::max();
    switch (kind) {
        case NativeKeyKind::Unidentified: return std::nullopt;
        case NativeKeyKind::Android:
            if (value > u32_max) return std::nullopt;
            return android(static_cast<std::uint32_t>(value));
        case NativeKeyKind::MacOS:
            if (value > u16_max) return std::nullopt;
            return macos(static_cast<std::uint16_t>(value));
        case NativeKeyKind::Windows:
            if (value > u16_max) return std::nullopt;
            return windows(static_cast<std::uint16_t>(value));
        case NativeKeyKind::Xkb:
            if (value > u32_max) return std::nullopt;
            return xkb(static_cast<std::uint32_t>(value));
    }
    return std::nullopt;
}

// An Xkb code with value 38 reads "Xkb(38)"; a kind without a value gives its bare name.
std::string debug_text(NativeKeyCode native) {
    std::string text(native_key_kind_name(native.kind()));
    if (native_key_kind_carries_value(native.kind())) {
        text += '(' + std::to_string(native.value()) + ')';
    }
    return text;
}

// ---- Keys ---------------------------------------------------------------------------------

std::string debug_text(Key key) {
    std::string text(key_code_name(key.code()));
    // Only an unidentified key shows its native code, since that is all that tells it from other
    // such keys. The brackets nest, as in "Unidentified(Xkb(38))".
    if (key.code() == KeyCode::Unidentified) {
        text += '(' + debug_text(key.native()) + ')';
    }
    return text;
}

// ---- Mouse buttons ------------------------------------------------------------------------

std::string_view mouse_button_kind_name(MouseButtonKind kind) {
    switch (kind) {
        case MouseButtonKind::Left: return "Left";
        case MouseButtonKind::Right: return "Right";
        case MouseButtonKind::Middle: return "Middle";
        case MouseButtonKind::Back: return "Back";
        case MouseButtonKind::Forward: return "Forward";
        case MouseButtonKind::Other: return "Other";
    }
    return {};
}

std::optional<MouseButtonKind> mouse_button_kind_from_name(std::string_view name) {
    return find_by_name(all_mouse_button_kinds, mouse_button_kind_name, name);
}

std::string debug_text(MouseButton button) {
    std::string text(mouse_button_kind_name(button.kind()));
    // Kinds that carry no number give the name alone, so the number is not read for them.
    if (mouse_button_kind_carries_value(button.kind())) {
        text += '(' + std::to_string(button.number()) + ')';
    }
    return text;
}

}  // namespace ostrel
