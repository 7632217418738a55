#pragma once
// The keys of the global input hooks. A key is one of 145 named keys, a Windows virtual-key
// code without a name, or a platform's raw key code. The named keys carry the Windows
// virtual-key and scan codes that the hotkey files and the replay were built around; the
// order of the list is the order the first-match look-ups below depend on, so never insert
// in the middle.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// X(name, virtual-key code, scan code). `WENDLE_NO_CODE` marks a key without such a code; a
// scan code of the form 0xE0xx is an extended key, and 0 means the key is sent by its
// virtual-key code.
#define WENDLE_NO_CODE 0xFFFFFFFFu
// A table laid out by hand, several keys a line.
// clang-format off
#define WENDLE_HOOK_KEY_LIST(X)                                                                     \
    X(Alt, 0xA4, 0x38) X(AltGr, 0xA5, 0xE038) X(Backspace, 0x08, 0x0E) X(CapsLock, 0x14, 0x3A)         \
    X(ControlLeft, 0xA2, 0x1D) X(ControlRight, 0xA3, 0xE01D) X(Delete, 0x2E, 0xE053)                 \
    X(DownArrow, 0x28, 0xE050) X(End, 0x23, 0xE04F) X(Escape, 0x1B, 0x01) X(F1, 0x70, 0x3B)          \
    X(F10, 0x79, 0x44) X(F11, 0x7A, 0x57) X(F12, 0x7B, 0x58) X(F13, 0x7C, 0x64) X(F14, 0x7D, 0x65)   \
    X(F15, 0x7E, 0x66) X(F16, 0x7F, 0x67) X(F17, 0x80, 0x68) X(F18, 0x81, 0x69) X(F19, 0x82, 0x6A)   \
    X(F20, 0x83, 0x6B) X(F21, 0x84, 0x6C) X(F22, 0x85, 0x6D) X(F23, 0x86, 0x6E) X(F24, 0x87, 0x76)   \
    X(F2, 0x71, 0x3C) X(F3, 0x72, 0x3D) X(F4, 0x73, 0x3E) X(F5, 0x74, 0x3F) X(F6, 0x75, 0x40)        \
    X(F7, 0x76, 0x41) X(F8, 0x77, 0x42) X(F9, 0x78, 0x43) X(Home, 0x24, 0xE047)                      \
    X(LeftArrow, 0x25, 0xE04B) X(MetaLeft, 0x5B, 0xE05B) X(MetaRight, 0x5C, 0xE05C)                  \
    X(PageDown, 0x22, 0xE051) X(PageUp, 0x21, 0xE049) X(Return, 0x0D, 0x1C)                          \
    X(RightArrow, 0x27, 0xE04D) X(ShiftLeft, 0xA0, 0x2A) X(ShiftRight, 0xA1, 0x36)                   \
    X(Space, 0x20, 0x39) X(Tab, 0x09, 0x0F) X(UpArrow, 0x26, 0xE048) X(PrintScreen, 0x2C, 0xE037)    \
    X(ScrollLock, 0x91, 0x46) X(Pause, 0x13, 0x00) X(NumLock, 0x90, 0x45) X(BackQuote, 0xC0, 0x29)   \
    X(Num1, 0x31, 0x02) X(Num2, 0x32, 0x03) X(Num3, 0x33, 0x04) X(Num4, 0x34, 0x05)                  \
    X(Num5, 0x35, 0x06) X(Num6, 0x36, 0x07) X(Num7, 0x37, 0x08) X(Num8, 0x38, 0x09)                  \
    X(Num9, 0x39, 0x0A) X(Num0, 0x30, 0x0B) X(Minus, 0xBD, 0x0C) X(Equal, 0xBB, 0x0D)                \
    X(KeyQ, 0x51, 0x10) X(KeyW, 0x57, 0x11) X(KeyE, 0x45, 0x12) X(KeyR, 0x52, 0x13)                  \
    X(KeyT, 0x54, 0x14) X(KeyY, 0x59, 0x15) X(KeyU, 0x55, 0x16) X(KeyI, 0x49, 0x17)                  \
    X(KeyO, 0x4F, 0x18) X(KeyP, 0x50, 0x19) X(LeftBracket, 0xDB, 0x1A) X(RightBracket, 0xDD, 0x1B)   \
    X(KeyA, 0x41, 0x1E) X(KeyS, 0x53, 0x1F) X(KeyD, 0x44, 0x20) X(KeyF, 0x46, 0x21)                  \
    X(KeyG, 0x47, 0x22) X(KeyH, 0x48, 0x23) X(KeyJ, 0x4A, 0x24) X(KeyK, 0x4B, 0x25)                  \
    X(KeyL, 0x4C, 0x26) X(SemiColon, 0xBA, 0x27) X(Quote, 0xDE, 0x28) X(BackSlash, 0xDC, 0x2B)       \
    X(IntlBackslash, 0xE2, 0x56) X(IntlRo, 0xE2, 0x73) X(IntlYen, 0xDC, 0x7D)                        \
    X(KanaMode, 0x00, 0x70) X(KeyZ, 0x5A, 0x2C) X(KeyX, 0x58, 0x2D) X(KeyC, 0x43, 0x2E)              \
    X(KeyV, 0x56, 0x2F) X(KeyB, 0x42, 0x30) X(KeyN, 0x4E, 0x31) X(KeyM, 0x4D, 0x32)                  \
    X(Comma, 0xBC, 0x33) X(Dot, 0xBE, 0x34) X(Slash, 0xBF, 0x35) X(Insert, 0x2D, 0xE052)             \
    X(KpReturn, 0x0D, 0xE01C) X(KpMinus, 0x6D, 0x4A) X(KpPlus, 0x6B, 0x4E)                           \
    X(KpMultiply, 0x6A, 0x37) X(KpDivide, 0x6F, 0xE035) X(KpDecimal, 0x6E, 0x53)                     \
    X(KpEqual, 0x00, 0x59) X(KpComma, 0x00, 0x7E) X(Kp0, 0x60, 0x52) X(Kp1, 0x61, 0x4F)              \
    X(Kp2, 0x62, 0x50) X(Kp3, 0x63, 0x51) X(Kp4, 0x64, 0x4B) X(Kp5, 0x65, 0x4C) X(Kp6, 0x66, 0x4D)   \
    X(Kp7, 0x67, 0x47) X(Kp8, 0x68, 0x48) X(Kp9, 0x69, 0x49) X(VolumeUp, 0xAF, 0xE030)               \
    X(VolumeDown, 0xAE, 0xE02E) X(VolumeMute, 0xAD, 0xE020) X(Lang1, 0x1D, 0x7B)                     \
    X(Lang2, 0x1C, 0x79) X(Lang3, 0x00, 0x78) X(Lang4, 0x00, 0x77) X(Lang5, 0x00, 0x76)              \
    X(Function, WENDLE_NO_CODE, WENDLE_NO_CODE) X(Apps, 0x5D, 0xE05D) X(Cancel, 0x03, 0x00)          \
    X(Clear, 0x0C, 0x00) X(Kana, 0x15, 0x80) X(Hangul, WENDLE_NO_CODE, WENDLE_NO_CODE)               \
    X(Junja, 0x17, 0x00) X(Final, 0x18, 0x00) X(Hanja, 0x19, 0xF1)                                   \
    X(Hanji, WENDLE_NO_CODE, WENDLE_NO_CODE) X(Print, 0x2A, 0x00) X(Select, 0x29, 0x00)              \
    X(Execute, 0x2B, 0x00) X(Help, 0x2F, 0x00) X(Sleep, 0x5F, 0x00) X(Separator, 0x6C, 0x00)
// clang-format on

namespace wendle {

enum class NamedKey : std::uint8_t {
#define WENDLE_NAMED_KEY_ENUMERATOR(name, vk, scan) name,
    WENDLE_HOOK_KEY_LIST(WENDLE_NAMED_KEY_ENUMERATOR)
#undef WENDLE_NAMED_KEY_ENUMERATOR
};

inline constexpr std::size_t named_key_count = 145;

std::string_view named_key_name(NamedKey key);

// A platform key code, by the platform it comes from.
enum class RawKeyKind : std::uint8_t {
    ScanCode,
    WinVirtualKeycode,
    LinuxXorgKeycode,
    LinuxConsoleKeycode,
    MacVirtualKeycode
};

struct RawKey {
    RawKeyKind kind = RawKeyKind::ScanCode;
    std::uint32_t code = 0;
    friend bool operator==(const RawKey&, const RawKey&) = default;
};

// A key without a name, by its Windows virtual-key code.
struct UnknownKey {
    std::uint32_t code = 0;
    friend bool operator==(const UnknownKey&, const UnknownKey&) = default;
};

struct HookKey : std::variant<NamedKey, UnknownKey, RawKey> {
    using variant::variant;

    static HookKey unknown(std::uint32_t code) { return UnknownKey{code}; }
    static HookKey raw(RawKeyKind kind, std::uint32_t code) { return RawKey{kind, code}; }

    const NamedKey* named() const { return std::get_if<NamedKey>(this); }
    bool is_raw() const { return std::holds_alternative<RawKey>(*this); }

    friend bool operator==(const HookKey& a, const HookKey& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

// "ScanCode(30)".
std::string debug_text(const RawKey& key);
// "KeyA", "Unknown(255)", "RawKey(ScanCode(30))".
std::string debug_text(const HookKey& key);

// The key's Windows virtual-key code: nothing for Function, Hangul, Hanji and every raw
// key; an unknown key gives its own code.
std::optional<std::uint32_t> virtual_key_of(const HookKey& key);
// The key's scan code, with the same exceptions.
std::optional<std::uint32_t> scan_code_of(const HookKey& key);
// The first named key (in list order) with this virtual-key code, for codes up to 0xE2;
// otherwise Unknown. So 0x0D is Return, never KpReturn: the hooks cannot tell them apart.
HookKey hook_key_from_virtual_key(std::uint32_t code);

}  // namespace wendle
