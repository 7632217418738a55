/*
 * Turns an SDL scancode into the engine's key value by searching a fixed compile-time table of
 * scancode and code rows. A scancode with a row gives that row's named code. One without gives an
 * unidentified key that still carries the number, so a lookup has no failure result for a caller
 * to test. The translation goes one way only: several codes are reached from more than one
 * scancode, so the table can't be read backwards to recover which key was pressed. Nothing here
 * changes at run time, so calls may come in any order and the same number gives the same key each
 * time.
 */
#include "sdl_keys.hpp"

#include <SDL.h>

namespace ostrel::detail {

namespace {

// One row of the table below. It stays a plain aggregate of two constants because the rows are
// written as bare brace pairs and the table is constexpr: the fields are filled by position,
// scancode first, so reordering them means rewriting every row, and a member that can't be built
// at compile time would stop the table from compiling.
struct Pair {
    // The search key. It names a place on the keyboard and not the character printed there: on a
    // French AZERTY board the key labelled A sits where a US board has Q, so it arrives as
    // SDL_SCANCODE_Q and comes out as KeyQ. Text entry therefore can't be built on these rows.
    SDL_Scancode scancode;
    // The result for that scancode, which need not be unique among the rows.
    // SDL_SCANCODE_BACKSLASH and SDL_SCANCODE_NONUSHASH both give Backslash,
    // SDL_SCANCODE_APPLICATION and SDL_SCANCODE_MENU both give ContextMenu, and SDL_SCANCODE_STOP
    // and SDL_SCANCODE_AC_STOP both give BrowserStop. Code that sees only the result can't tell
    // such keys apart.
    KeyCode code;
};

// SDL scancodes are USB HID usages, which name physical positions just as the W3C codes do,
// so each maps to one code.
// A table laid out by hand, several pairs a line.
// clang-format off
constexpr Pair pairs[] = {
    {SDL_SCANCODE_A, KeyCode::KeyA}, {SDL_SCANCODE_B, KeyCode::KeyB}, {SDL_SCANCODE_C, KeyCode::KeyC},
    {SDL_SCANCODE_D, KeyCode::KeyD}, {SDL_SCANCODE_E, KeyCode::KeyE}, {SDL_SCANCODE_F, KeyCode::KeyF},
    {SDL_SCANCODE_G, KeyCode::KeyG}, {SDL_SCANCODE_H, KeyCode::KeyH}, {SDL_SCANCODE_I, KeyCode::KeyI},
    {SDL_SCANCODE_J, KeyCode::KeyJ}, {SDL_SCANCODE_K, KeyCode::KeyK}, {SDL_SCANCODE_L, KeyCode::KeyL},
    {SDL_SCANCODE_M, KeyCode::KeyM}, {SDL_SCANCODE_N, KeyCode::KeyN}, {SDL_SCANCODE_O, KeyCode::KeyO},
    {SDL_SCANCODE_P, KeyCode::KeyP}, {SDL_SCANCODE_Q, KeyCode::KeyQ}, {SDL_SCANCODE_R, KeyCode::KeyR},
    {SDL_SCANCODE_S, KeyCode::KeyS}, {SDL_SCANCODE_T, KeyCode::KeyT}, {SDL_SCANCODE_U, KeyCode::KeyU},
    {SDL_SCANCODE_V, KeyCode::KeyV}, {SDL_SCANCODE_W, KeyCode::KeyW}, {SDL_SCANCODE_X, KeyCode::KeyX},
    {SDL_SCANCODE_Y, KeyCode::KeyY}, {SDL_SCANCODE_Z, KeyCode::KeyZ},
    {SDL_SCANCODE_1, KeyCode::Digit1}, {SDL_SCANCODE_2, KeyCode::Digit2}, {SDL_SCANCODE_3, KeyCode::Digit3},
    {SDL_SCANCODE_4, KeyCode::Digit4}, {SDL_SCANCODE_5, KeyCode::Digit5}, {SDL_SCANCODE_6, KeyCode::Digit6},
    {SDL_SCANCODE_7, KeyCode::Digit7}, {SDL_SCANCODE_8, KeyCode::Digit8}, {SDL_SCANCODE_9, KeyCode::Digit9},
    {SDL_SCANCODE_0, KeyCode::Digit0},
    {SDL_SCANCODE_RETURN, KeyCode::Enter}, {SDL_SCANCODE_ESCAPE, KeyCode::Escape},
    {SDL_SCANCODE_BACKSPACE, KeyCode::Backspace}, {SDL_SCANCODE_TAB, KeyCode::Tab},
    {SDL_SCANCODE_SPACE, KeyCode::Space}, {SDL_SCANCODE_MINUS, KeyCode::Minus},
    {SDL_SCANCODE_EQUALS, KeyCode::Equal}, {SDL_SCANCODE_LEFTBRACKET, KeyCode::BracketLeft},
    {SDL_SCANCODE_RIGHTBRACKET, KeyCode::BracketRight}, {SDL_SCANCODE_BACKSLASH, KeyCode::Backslash},
    {SDL_SCANCODE_NONUSHASH, KeyCode::Backslash}, {SDL_SCANCODE_SEMICOLON, KeyCode::Semicolon},
    {SDL_SCANCODE_APOSTROPHE, KeyCode::Quote}, {SDL_SCANCODE_GRAVE, KeyCode::Backquote},
    {SDL_SCANCODE_COMMA, KeyCode::Comma}, {SDL_SCANCODE_PERIOD, KeyCode::Period},
    {SDL_SCANCODE_SLASH, KeyCode::Slash}, {SDL_SCANCODE_CAPSLOCK, KeyCode::CapsLock},
    {SDL_SCANCODE_F1, KeyCode::F1}, {SDL_SCANCODE_F2, KeyCode::F2}, {SDL_SCANCODE_F3, KeyCode::F3},
    {SDL_SCANCODE_F4, KeyCode::F4}, {SDL_SCANCODE_F5, KeyCode::F5}, {SDL_SCANCODE_F6, KeyCode::F6},
    {SDL_SCANCODE_F7, KeyCode::F7}, {SDL_SCANCODE_F8, KeyCode::F8}, {SDL_SCANCODE_F9, KeyCode::F9},
    {SDL_SCANCODE_F10, KeyCode::F10}, {SDL_SCANCODE_F11, KeyCode::F11}, {SDL_SCANCODE_F12, KeyCode::F12},
    {SDL_SCANCODE_F13, KeyCode::F13}, {SDL_SCANCODE_F14, KeyCode::F14}, {SDL_SCANCODE_F15, KeyCode::F15},
    {SDL_SCANCODE_F16, KeyCode::F16}, {SDL_SCANCODE_F17, KeyCode::F17}, {SDL_SCANCODE_F18, KeyCode::F18},
    {SDL_SCANCODE_F19, KeyCode::F19}, {SDL_SCANCODE_F20, KeyCode::F20}, {SDL_SCANCODE_F21, KeyCode::F21},
    {SDL_SCANCODE_F22, KeyCode::F22}, {SDL_SCANCODE_F23, KeyCode::F23}, {SDL_SCANCODE_F24, KeyCode::F24},
    {SDL_SCANCODE_PRINTSCREEN, KeyCode::PrintScreen}, {SDL_SCANCODE_SCROLLLOCK, KeyCode::ScrollLock},
    {SDL_SCANCODE_PAUSE, KeyCode::Pause}, {SDL_SCANCODE_INSERT, KeyCode::Insert},
    {SDL_SCANCODE_HOME, KeyCode::Home}, {SDL_SCANCODE_PAGEUP, KeyCode::PageUp},
    {SDL_SCANCODE_DELETE, KeyCode::Delete}, {SDL_SCANCODE_END, KeyCode::End},
    {SDL_SCANCODE_PAGEDOWN, KeyCode::PageDown}, {SDL_SCANCODE_RIGHT, KeyCode::ArrowRight},
    {SDL_SCANCODE_LEFT, KeyCode::ArrowLeft}, {SDL_SCANCODE_DOWN, KeyCode::ArrowDown},
    {SDL_SCANCODE_UP, KeyCode::ArrowUp}, {SDL_SCANCODE_NUMLOCKCLEAR, KeyCode::NumLock},
    {SDL_SCANCODE_KP_DIVIDE, KeyCode::NumpadDivide}, {SDL_SCANCODE_KP_MULTIPLY, KeyCode::NumpadMultiply},
    {SDL_SCANCODE_KP_MINUS, KeyCode::NumpadSubtract}, {SDL_SCANCODE_KP_PLUS, KeyCode::NumpadAdd},
    {SDL_SCANCODE_KP_ENTER, KeyCode::NumpadEnter}, {SDL_SCANCODE_KP_1, KeyCode::Numpad1},
    {SDL_SCANCODE_KP_2, KeyCode::Numpad2}, {SDL_SCANCODE_KP_3, KeyCode::Numpad3},
    {SDL_SCANCODE_KP_4, KeyCode::Numpad4}, {SDL_SCANCODE_KP_5, KeyCode::Numpad5},
    {SDL_SCANCODE_KP_6, KeyCode::Numpad6}, {SDL_SCANCODE_KP_7, KeyCode::Numpad7},
    {SDL_SCANCODE_KP_8, KeyCode::Numpad8}, {SDL_SCANCODE_KP_9, KeyCode::Numpad9},
    {SDL_SCANCODE_KP_0, KeyCode::Numpad0}, {SDL_SCANCODE_KP_PERIOD, KeyCode::NumpadDecimal},
    {SDL_SCANCODE_NONUSBACKSLASH, KeyCode::IntlBackslash}, {SDL_SCANCODE_APPLICATION, KeyCode::ContextMenu},
    {SDL_SCANCODE_POWER, KeyCode::Power}, {SDL_SCANCODE_KP_EQUALS, KeyCode::NumpadEqual},
    {SDL_SCANCODE_HELP, KeyCode::Help}, {SDL_SCANCODE_MENU, KeyCode::ContextMenu},
    {SDL_SCANCODE_SELECT, KeyCode::Select}, {SDL_SCANCODE_STOP, KeyCode::BrowserStop},
    {SDL_SCANCODE_AGAIN, KeyCode::Again}, {SDL_SCANCODE_UNDO, KeyCode::Undo}, {SDL_SCANCODE_CUT, KeyCode::Cut},
    {SDL_SCANCODE_COPY, KeyCode::Copy}, {SDL_SCANCODE_PASTE, KeyCode::Paste}, {SDL_SCANCODE_FIND, KeyCode::Find},
    {SDL_SCANCODE_MUTE, KeyCode::AudioVolumeMute}, {SDL_SCANCODE_VOLUMEUP, KeyCode::AudioVolumeUp},
    {SDL_SCANCODE_VOLUMEDOWN, KeyCode::AudioVolumeDown}, {SDL_SCANCODE_KP_COMMA, KeyCode::NumpadComma},
    {SDL_SCANCODE_INTERNATIONAL1, KeyCode::IntlRo}, {SDL_SCANCODE_INTERNATIONAL2, KeyCode::KanaMode},
    {SDL_SCANCODE_INTERNATIONAL3, KeyCode::IntlYen}, {SDL_SCANCODE_INTERNATIONAL4, KeyCode::Convert},
    {SDL_SCANCODE_INTERNATIONAL5, KeyCode::NonConvert}, {SDL_SCANCODE_LANG1, KeyCode::Lang1},
    {SDL_SCANCODE_LANG2, KeyCode::Lang2}, {SDL_SCANCODE_LANG3, KeyCode::Lang3}, {SDL_SCANCODE_LANG4, KeyCode::Lang4},
    {SDL_SCANCODE_LANG5, KeyCode::Lang5}, {SDL_SCANCODE_KP_LEFTPAREN, KeyCode::NumpadParenLeft},
    {SDL_SCANCODE_KP_RIGHTPAREN, KeyCode::NumpadParenRight}, {SDL_SCANCODE_KP_BACKSPACE, KeyCode::NumpadBackspace},
    {SDL_SCANCODE_KP_MEMSTORE, KeyCode::NumpadMemoryStore}, {SDL_SCANCODE_KP_MEMRECALL, KeyCode::NumpadMemoryRecall},
    {SDL_SCANCODE_KP_MEMCLEAR, KeyCode::NumpadMemoryClear}, {SDL_SCANCODE_KP_MEMADD, KeyCode::NumpadMemoryAdd},
    {SDL_SCANCODE_KP_MEMSUBTRACT, KeyCode::NumpadMemorySubtract}, {SDL_SCANCODE_KP_CLEAR, KeyCode::NumpadClear},
    {SDL_SCANCODE_KP_CLEARENTRY, KeyCode::NumpadClearEntry}, {SDL_SCANCODE_KP_HASH, KeyCode::NumpadHash},
    {SDL_SCANCODE_LCTRL, KeyCode::ControlLeft}, {SDL_SCANCODE_LSHIFT, KeyCode::ShiftLeft},
    {SDL_SCANCODE_LALT, KeyCode::AltLeft}, {SDL_SCANCODE_LGUI, KeyCode::SuperLeft},
    {SDL_SCANCODE_RCTRL, KeyCode::ControlRight}, {SDL_SCANCODE_RSHIFT, KeyCode::ShiftRight},
    {SDL_SCANCODE_RALT, KeyCode::AltRight}, {SDL_SCANCODE_RGUI, KeyCode::SuperRight},
    {SDL_SCANCODE_AUDIONEXT, KeyCode::MediaTrackNext}, {SDL_SCANCODE_AUDIOPREV, KeyCode::MediaTrackPrevious},
    {SDL_SCANCODE_AUDIOSTOP, KeyCode::MediaStop}, {SDL_SCANCODE_AUDIOPLAY, KeyCode::MediaPlayPause},
    {SDL_SCANCODE_MEDIASELECT, KeyCode::MediaSelect}, {SDL_SCANCODE_MAIL, KeyCode::LaunchMail},
    {SDL_SCANCODE_CALCULATOR, KeyCode::LaunchApp2}, {SDL_SCANCODE_COMPUTER, KeyCode::LaunchApp1},
    {SDL_SCANCODE_AC_SEARCH, KeyCode::BrowserSearch}, {SDL_SCANCODE_AC_HOME, KeyCode::BrowserHome},
    {SDL_SCANCODE_AC_BACK, KeyCode::BrowserBack}, {SDL_SCANCODE_AC_FORWARD, KeyCode::BrowserForward},
    {SDL_SCANCODE_AC_STOP, KeyCode::BrowserStop}, {SDL_SCANCODE_AC_REFRESH, KeyCode::BrowserRefresh},
    {SDL_SCANCODE_AC_BOOKMARKS, KeyCode::BrowserFavorites}, {SDL_SCANCODE_EJECT, KeyCode::Eject},
    {SDL_SCANCODE_SLEEP, KeyCode::Sleep}, {SDL_SCANCODE_AUDIOPLAY, KeyCode::MediaPlayPause},
};
// clang-format on

}  // namespace

// Takes a plain int, so the header needs no SDL include and any value may be passed. For example,
// SDL_SCANCODE_RETURN (40) gives Enter while SDL_SCANCODE_KP_ENTER (88) gives NumpadEnter.
// SDL_SCANCODE_EXECUTE (116) has no row and comes back unidentified with 116, and
// SDL_SCANCODE_UNKNOWN (0) likewise with 0. A negative number matches no row either, and the cast
// to 32 unsigned bits wraps it, so -1 would be carried as 4294967295.
Key key_from_scancode(int scancode) {
    // A linear scan from the top, so the rows need no sorting and a new one may go anywhere. A key
    // without a row costs a pass over the whole table.
    for (const auto& p : pairs) {
        // The first matching row decides: if a scancode is listed twice, the later row is never
        // reached, so a changed mapping has to be made in the earlier one. The enum is compared as
        // an integer, which lets numbers SDL has no name for pass through without a match.
        if (p.scancode == scancode) return p.code;
    }
    // Keep unnamed keys apart by the platform's number; on this platform SDL's scancode
    // follows the XKB key code minus 8 for the keys it does not know.
    return Key::unidentified(NativeKeyCode::xkb(static_cast<std::uint32_t>(scancode)));
}

}  // namespace ostrel::detail
