/*
 * Translates between key identities and the keycodes the X server uses, with a table of evdev
 * codes indexed by named key as the pivot. Incoming keycodes lose the offset of 8 and are searched
 * for in the table; outgoing keys are first reduced to a named key where needed, then looked up
 * and shifted back. Whatever has no X keycode comes out as an empty optional, so callers must
 * check before sending.
 */
#include "wendle/x11_keys.hpp"

#include <array>

namespace wendle {

namespace {

constexpr std::uint32_t none = WENDLE_NO_CODE;

// In the order of the named keys. Hangul and Hanja share their codes with Lang1 and Lang2,
// which come first, so an observed key reports the Lang name.
constexpr std::array<std::uint32_t, named_key_count> evdev_codes = {
    56,  100, 14,   58,  29,   97,   111,  108,  107, 1,                         // Alt .. Escape
    59,  68,  87,   88,  183,  184,  185,  186,  187, 188,  189, 190, 191, 192,  // F1, F10 .. F22
    193, 194, 60,   61,  62,   63,   64,   65,   66,  67,                        // F23, F24, F2 .. F9
    102, 105, 125,  126, 109,  104,  28,   106,  42,  54,   57,  15,  103,       // Home .. UpArrow
    99,  70,  119,  69,  41,                                                     // PrintScreen .. BackQuote
    2,   3,   4,    5,   6,    7,    8,    9,    10,  11,   12,  13,             // Num1 .. Equal
    16,  17,  18,   19,  20,   21,   22,   23,   24,  25,   26,  27,             // KeyQ .. RightBracket
    30,  31,  32,   33,  34,   35,   36,   37,   38,  39,   40,  43,             // KeyA .. BackSlash
    86,  89,  124,  93,                                                          // IntlBackslash .. KanaMode
    44,  45,  46,   47,  48,   49,   50,   51,   52,  53,   110,                 // KeyZ .. Insert
    96,  74,  78,   55,  98,   83,   117,  121,                                  // KpReturn .. KpComma
    82,  79,  80,   81,  75,   76,   77,   71,   72,  73,                        // Kp0 .. Kp9
    115, 114, 113,  122, 123,  90,   91,   85,                                   // VolumeUp .. Lang5
    464, 127, 223,  355, none, 122,  none, none, 123, none,                      // Function .. Hanji
    210, 353, none, 138, 142,  none,                                             // Print .. Separator
};

// An X keycode is the evdev code plus 8: Escape is evdev 1 and keycode 9.
constexpr std::uint32_t x_keycode_offset = 8;
constexpr std::uint32_t highest_x_keycode = 255;

// Passes an empty input through, so lookups can be chained. Evdev codes above 247 have no X
// keycode: 355 would become 363 and is refused.
std::optional<std::uint32_t> x_keycode(std::optional<std::uint32_t> evdev) {
    if (!evdev || *evdev + x_keycode_offset > highest_x_keycode) return std::nullopt;
    return *evdev + x_keycode_offset;
}

std::optional<std::uint32_t> in_x_range(std::uint32_t keycode) {
    if (keycode < x_keycode_offset || keycode > highest_x_keycode) return std::nullopt;
    return keycode;
}

std::optional<std::uint32_t> through_virtual_key(std::uint32_t code) {
    const HookKey key = hook_key_from_virtual_key(code);
    if (const auto* named = key.named()) return x_keycode(evdev_code_of(*named));
    return std::nullopt;
}

// The first named key with this scan code decides; if that one has no X keycode, later keys are
// not tried.
std::optional<std::uint32_t> through_scan_code(std::uint32_t scan) {
    for (std::size_t i = 0; i < named_key_count; ++i) {
        const auto key = static_cast<NamedKey>(i);
        if (scan_code_of(key) == scan) return x_keycode(evdev_code_of(key));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> evdev_code_of(NamedKey key) {
    const auto index = static_cast<std::size_t>(key);
    // The bounds check comes first, since a key cast from an arbitrary number could index past the
    // table.
    if (index >= evdev_codes.size() || evdev_codes[index] == none) return std::nullopt;
    return evdev_codes[index];
}

HookKey hook_key_from_x11_keycode(std::uint32_t keycode) {
    // Below 8 the unsigned subtraction would wrap, so such keycodes skip the search and stay raw.
    if (keycode >= x_keycode_offset) {
        for (std::size_t i = 0; i < evdev_codes.size(); ++i) {
            if (evdev_codes[i] == keycode - x_keycode_offset) return static_cast<NamedKey>(i);
        }
    }
    // Keeping the number unchanged lets x11_keycode_of give the same keycode back, if it lies
    // within 8 to 255.
    return HookKey::raw(RawKeyKind::LinuxXorgKeycode, keycode);
}

std::optional<std::uint32_t> x11_keycode_of(const HookKey& key) {
    if (const auto* named = key.named()) return x_keycode(evdev_code_of(*named));
    if (const auto* unknown = std::get_if<UnknownKey>(&key)) return through_virtual_key(unknown->code);
    const auto& raw = std::get<RawKey>(key);
    switch (raw.kind) {
        case RawKeyKind::ScanCode: return through_scan_code(raw.code);
        case RawKeyKind::WinVirtualKeycode: return through_virtual_key(raw.code);
        case RawKeyKind::LinuxXorgKeycode: return in_x_range(raw.code);
        case RawKeyKind::LinuxConsoleKeycode:
            // Console codes take the same offset, so 0 to 247 are accepted; 250 passes the first
            // test but becomes 258 and is refused by the range check.
            return raw.code > highest_x_keycode ? std::nullopt : in_x_range(raw.code + x_keycode_offset);
        case RawKeyKind::MacVirtualKeycode: return std::nullopt;
    }
    // Reached only by a kind value outside the listed ones.
    return std::nullopt;
}

}  // namespace wendle
