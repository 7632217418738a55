#pragma once
// The engine's input vocabulary: physical key codes and mouse buttons.
//
// Key codes name a key by its position on a US layout (the W3C `code` names), so a binding
// such as KeyW keeps meaning "the key left of E" whatever layout the user types with. The
// settings files store these names, so both the names and the order of the lists are part
// of the file format and of the menus that list them: append nothing in the middle.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Every key code in declaration order. The enum, the name table and the list of all codes
// are generated from this one list so they cannot drift apart.
// A table laid out by hand, related codes on one line.
// clang-format off
#define OSTREL_KEY_CODE_LIST(X)                                                                  \
    X(Unidentified)                                                                              \
    X(Backquote) X(Backslash) X(BracketLeft) X(BracketRight) X(Comma)                            \
    X(Digit0) X(Digit1) X(Digit2) X(Digit3) X(Digit4)                                            \
    X(Digit5) X(Digit6) X(Digit7) X(Digit8) X(Digit9)                                            \
    X(Equal) X(IntlBackslash) X(IntlRo) X(IntlYen)                                               \
    X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) X(KeyG) X(KeyH) X(KeyI)                      \
    X(KeyJ) X(KeyK) X(KeyL) X(KeyM) X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR)                      \
    X(KeyS) X(KeyT) X(KeyU) X(KeyV) X(KeyW) X(KeyX) X(KeyY) X(KeyZ)                              \
    X(Minus) X(Period) X(Quote) X(Semicolon) X(Slash)                                            \
    X(AltLeft) X(AltRight) X(Backspace) X(CapsLock) X(ContextMenu) X(ControlLeft)                \
    X(ControlRight) X(Enter) X(SuperLeft) X(SuperRight) X(ShiftLeft) X(ShiftRight)               \
    X(Space) X(Tab)                                                                              \
    X(Convert) X(KanaMode) X(Lang1) X(Lang2) X(Lang3) X(Lang4) X(Lang5) X(NonConvert)            \
    X(Delete) X(End) X(Help) X(Home) X(Insert) X(PageDown) X(PageUp)                             \
    X(ArrowDown) X(ArrowLeft) X(ArrowRight) X(ArrowUp)                                           \
    X(NumLock)                                                                                   \
    X(Numpad0) X(Numpad1) X(Numpad2) X(Numpad3) X(Numpad4)                                       \
    X(Numpad5) X(Numpad6) X(Numpad7) X(Numpad8) X(Numpad9)                                       \
    X(NumpadAdd) X(NumpadBackspace) X(NumpadClear) X(NumpadClearEntry) X(NumpadComma)            \
    X(NumpadDecimal) X(NumpadDivide) X(NumpadEnter) X(NumpadEqual) X(NumpadHash)                 \
    X(NumpadMemoryAdd) X(NumpadMemoryClear) X(NumpadMemoryRecall) X(NumpadMemoryStore)           \
    X(NumpadMemorySubtract) X(NumpadMultiply) X(NumpadParenLeft) X(NumpadParenRight)             \
    X(NumpadStar) X(NumpadSubtract)                                                              \
    X(Escape) X(Fn) X(FnLock) X(PrintScreen) X(ScrollLock) X(Pause)                              \
    X(BrowserBack) X(BrowserFavorites) X(BrowserForward) X(BrowserHome) X(BrowserRefresh)        \
    X(BrowserSearch) X(BrowserStop)                                                              \
    X(Eject) X(LaunchApp1) X(LaunchApp2) X(LaunchMail) X(MediaPlayPause) X(MediaSelect)          \
    X(MediaStop) X(MediaTrackNext) X(MediaTrackPrevious) X(Power) X(Sleep)                       \
    X(AudioVolumeDown) X(AudioVolumeMute) X(AudioVolumeUp) X(WakeUp)                             \
    X(Meta) X(Hyper) X(Turbo) X(Abort) X(Resume) X(Suspend) X(Again) X(Copy) X(Cut) X(Find)      \
    X(Open) X(Paste) X(Props) X(Select) X(Undo) X(Hiragana) X(Katakana)                          \
    X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10)                                 \
    X(F11) X(F12) X(F13) X(F14) X(F15) X(F16) X(F17) X(F18) X(F19) X(F20)                        \
    X(F21) X(F22) X(F23) X(F24) X(F25) X(F26) X(F27) X(F28) X(F29) X(F30)                        \
    X(F31) X(F32) X(F33) X(F34) X(F35)
// clang-format on

namespace ostrel {

// ---- Key codes ----------------------------------------------------------------------------

// The value of each code is its position in the list, which is what `all_key_codes` and the
// name table rely on.
enum class KeyCode : std::uint16_t {
#define OSTREL_KEY_CODE_ENUMERATOR(name) name,
    OSTREL_KEY_CODE_LIST(OSTREL_KEY_CODE_ENUMERATOR)
#undef OSTREL_KEY_CODE_ENUMERATOR
};

inline constexpr std::size_t key_code_count = 195;

inline constexpr std::array<KeyCode, key_code_count> all_key_codes = {
#define OSTREL_KEY_CODE_ELEMENT(name) KeyCode::name,
    OSTREL_KEY_CODE_LIST(OSTREL_KEY_CODE_ELEMENT)
#undef OSTREL_KEY_CODE_ELEMENT
};

// The code's name, e.g. "KeyW"; empty only for a value cast from outside the list.
std::string_view key_code_name(KeyCode code);

// The code with exactly this name; names are case-sensitive, so "keyw" gives nothing.
std::optional<KeyCode> key_code_from_name(std::string_view name);

// ---- Native key codes ---------------------------------------------------------------------

// Which platform a native key code comes from, in the order the settings files know them.
enum class NativeKeyKind : std::uint8_t { Unidentified, Android, MacOS, Windows, Xkb };

inline constexpr std::size_t native_key_kind_count = 5;

inline constexpr std::array<NativeKeyKind, native_key_kind_count> all_native_key_kinds = {
    NativeKeyKind::Unidentified, NativeKeyKind::Android, NativeKeyKind::MacOS,
    NativeKeyKind::Windows,      NativeKeyKind::Xkb,
};

std::string_view native_key_kind_name(NativeKeyKind kind);
std::optional<NativeKeyKind> native_key_kind_from_name(std::string_view name);

// Every kind but Unidentified carries a number; a reader must not accept those bare.
constexpr bool native_key_kind_carries_value(NativeKeyKind kind) { return kind != NativeKeyKind::Unidentified; }

// The platform's own code for a key the engine has no name for. macOS and Windows codes are
// 16-bit, Android and XKB codes 32-bit; the factories take exactly those widths so a value
// out of range cannot be built.
class NativeKeyCode {
public:
    constexpr NativeKeyCode() = default;

    static constexpr NativeKeyCode unidentified() { return {}; }
    static constexpr NativeKeyCode android(std::uint32_t code) { return {NativeKeyKind::Android, code}; }
    static constexpr NativeKeyCode macos(std::uint16_t code) { return {NativeKeyKind::MacOS, code}; }
    static constexpr NativeKeyCode windows(std::uint16_t code) { return {NativeKeyKind::Windows, code}; }
    static constexpr NativeKeyCode xkb(std::uint32_t code) { return {NativeKeyKind::Xkb, code}; }

    // For readers that hold a kind and a number of unknown range: nothing when the number
    // does not fit the kind's width, or for Unidentified, which carries no number.
    static std::optional<NativeKeyCode> with_value(NativeKeyKind kind, std::uint64_t value);

    constexpr NativeKeyKind kind() const { return kind_; }
    // 0 for Unidentified.
    constexpr std::uint32_t value() const { return value_; }

    friend constexpr auto operator<=>(const NativeKeyCode&, const NativeKeyCode&) = default;

private:
    constexpr NativeKeyCode(NativeKeyKind kind, std::uint32_t value) : kind_(kind), value_(value) {}

    NativeKeyKind kind_ = NativeKeyKind::Unidentified;
    std::uint32_t value_ = 0;
};

// "Unidentified", or the kind with its number in parentheses, e.g. "Windows(91)".
std::string debug_text(NativeKeyCode native);

// ---- Keys ---------------------------------------------------------------------------------

// A key as the input layer reports and the settings store it: a named code, or Unidentified
// with the platform's code. Two keys are equal only when their native codes are equal too,
// so two different unnamed keys can be bound separately.
class Key {
public:
    // Implicit so that bindings read as lists of codes: {KeyCode::SuperLeft, KeyCode::KeyE}.
    constexpr Key(KeyCode code) : code_(code) {}

    static constexpr Key unidentified(NativeKeyCode native) { return Key(KeyCode::Unidentified, native); }

    constexpr KeyCode code() const { return code_; }
    // Meaningful only for Unidentified; a named key always holds the unidentified native code.
    constexpr NativeKeyCode native() const { return native_; }

    friend constexpr auto operator<=>(const Key&, const Key&) = default;

private:
    constexpr Key(KeyCode code, NativeKeyCode native) : code_(code), native_(native) {}

    KeyCode code_;
    NativeKeyCode native_;
};

// The name for a named key ("KeyW"); for an unidentified one the name with its native code,
// e.g. "Unidentified(Windows(91))", which is how key combinations show such keys.
std::string debug_text(Key key);

// ---- Mouse buttons ------------------------------------------------------------------------

enum class MouseButtonKind : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

inline constexpr std::size_t mouse_button_kind_count = 6;

inline constexpr std::array<MouseButtonKind, mouse_button_kind_count> all_mouse_button_kinds = {
    MouseButtonKind::Left, MouseButtonKind::Right,   MouseButtonKind::Middle,
    MouseButtonKind::Back, MouseButtonKind::Forward, MouseButtonKind::Other,
};

std::string_view mouse_button_kind_name(MouseButtonKind kind);
std::optional<MouseButtonKind> mouse_button_kind_from_name(std::string_view name);

// Only Other carries a number; a reader must not accept it bare.
constexpr bool mouse_button_kind_carries_value(MouseButtonKind kind) { return kind == MouseButtonKind::Other; }

// A mouse button: one of the five named ones, or Other with the platform's button number.
class MouseButton {
public:
    // Implicit so that settings read naturally: `grab_to_move = MouseButtonKind::Left`.
    constexpr MouseButton(MouseButtonKind kind) : kind_(kind) {}

    static constexpr MouseButton other(std::uint16_t number) { return MouseButton(MouseButtonKind::Other, number); }

    constexpr MouseButtonKind kind() const { return kind_; }
    // The button number of Other; 0 for the named buttons.
    constexpr std::uint16_t number() const { return number_; }

    friend constexpr auto operator<=>(const MouseButton&, const MouseButton&) = default;

private:
    constexpr MouseButton(MouseButtonKind kind, std::uint16_t number) : kind_(kind), number_(number) {}

    MouseButtonKind kind_;
    std::uint16_t number_ = 0;
};

// The kind's name, with the number in parentheses for Other, e.g. "Other(8)".
std::string debug_text(MouseButton button);

}  // namespace ostrel
