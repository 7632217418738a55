// The key tables of the hooks: Windows codes of the named keys, the first-match look-up
// from virtual-key codes, the physical X codes, and the debug texts.

#include <gtest/gtest.h>

#include "wendle/hook_key.hpp"
#include "wendle/input_event.hpp"
#include "wendle/x11_keys.hpp"

namespace {

using namespace wendle;
constexpr auto none = std::nullopt;

TEST(HookKey, NamedKeysCarryTheirWindowsCodes) {
    struct Case {
        HookKey key;
        std::optional<std::uint32_t> virtual_key;
        std::optional<std::uint32_t> scan;
    };
    const Case cases[] = {
        {NamedKey::Alt, 0xA4, 0x38},      // first of the list
        {NamedKey::AltGr, 0xA5, 0xE038},  // extended: E0 in the high byte
        {NamedKey::F24, 0x87, 0x76},      // the function keys are listed F1, F10.. F24, F2..
        {NamedKey::KeyA, 0x41, 0x1E},
        {NamedKey::Pause, 0x13, 0x00},     // sent by its virtual-key code
        {NamedKey::KanaMode, 0x00, 0x70},  // virtual-key code 0 is a code, not "none"
        {NamedKey::KpReturn, 0x0D, 0xE01C},
        {NamedKey::Function, none, none},  // no codes at all
        {NamedKey::Hangul, none, none},
        {NamedKey::Hanji, none, none},
        {NamedKey::Hanja, 0x19, 0xF1},
        {NamedKey::Separator, 0x6C, 0x00},                     // last of the list
        {HookKey::unknown(0xFF), 0xFF, 0xFF},                  // an unnamed key is its own code
        {HookKey::raw(RawKeyKind::ScanCode, 30), none, none},  // raw keys have neither
    };
    for (const auto& c : cases) {
        EXPECT_EQ(virtual_key_of(c.key), c.virtual_key) << debug_text(c.key);
        EXPECT_EQ(scan_code_of(c.key), c.scan) << debug_text(c.key);
    }
}

TEST(HookKey, VirtualKeyCodesFindTheFirstNamedKey) {
    struct Case {
        std::uint32_t code;
        HookKey key;
    };
    const Case cases[] = {
        {0x41, NamedKey::KeyA},
        {0x0D, NamedKey::Return},         // not KpReturn: the numeric Enter reports 0D too
        {0xDC, NamedKey::BackSlash},      // not IntlYen
        {0xE2, NamedKey::IntlBackslash},  // not IntlRo; the highest named code
        {0x00, NamedKey::KanaMode},       // 0 names a key
        {0x61, NamedKey::Kp1},            // a VK_PACKET of 'a' lands here
        {0x01, HookKey::unknown(0x01)},   // below E2 without a name
        {0xFF, HookKey::unknown(0xFF)},   // above E2
        {0x1000, HookKey::unknown(0x1000)},
    };
    for (const auto& c : cases) EXPECT_EQ(hook_key_from_virtual_key(c.code), c.key) << c.code;
}

TEST(HookKey, EveryNamedKeyHasItsName) {
    EXPECT_EQ(named_key_name(NamedKey::Alt), "Alt");
    EXPECT_EQ(named_key_name(NamedKey::SemiColon), "SemiColon");
    EXPECT_EQ(named_key_name(NamedKey::Separator), "Separator");
    EXPECT_EQ(static_cast<std::size_t>(NamedKey::Separator) + 1, named_key_count);
}

TEST(HookKey, DebugTexts) {
    struct Case {
        HookKey key;
        const char* text;
    };
    const Case cases[] = {
        {NamedKey::MetaLeft, "MetaLeft"},
        {HookKey::unknown(255), "Unknown(255)"},
        {HookKey::raw(RawKeyKind::ScanCode, 30), "RawKey(ScanCode(30))"},
        {HookKey::raw(RawKeyKind::LinuxXorgKeycode, 300), "RawKey(LinuxXorgKeycode(300))"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_text(c.key), c.text);
    EXPECT_EQ(debug_text(HookInstallError{HookInstallError::Kind::KeyHookError, 5}), "KeyHookError(5)");
    EXPECT_EQ(debug_text(HookInstallError{HookInstallError::Kind::MouseHookError, 2}), "MouseHookError(2)");
    EXPECT_EQ(debug_text(SimulateError{}), "SimulateError");
    EXPECT_EQ(debug_text(HookButton::unknown(2)), "Unknown(2)");
    EXPECT_EQ(debug_text(InputEventKind(input_event_kind::ButtonPressAt{HookButton::left(), 1.5, 2})),
              "ButtonPressAt(Left, 1.5, 2)");
}

TEST(X11Keys, ObservedKeycodesArePhysicalKeys) {
    struct Case {
        std::uint32_t keycode;
        HookKey key;
    };
    const Case cases[] = {
        {9, NamedKey::Escape},      // evdev 1
        {25, NamedKey::KeyW},       // evdev 17, whatever the layout prints on it
        {133, NamedKey::MetaLeft},  // the Super key
        {104, NamedKey::KpReturn},  // unlike the Windows hooks, the numeric Enter is its own key
        {130, NamedKey::Lang1},     // Hangul shares the code and comes later in the list
        {94, NamedKey::IntlBackslash},
        {76, NamedKey::F10},
        {202, NamedKey::F24},
        {255, HookKey::raw(RawKeyKind::LinuxXorgKeycode, 255)},  // no named key there
        {3, HookKey::raw(RawKeyKind::LinuxXorgKeycode, 3)},      // below X's range
    };
    for (const auto& c : cases) EXPECT_EQ(hook_key_from_x11_keycode(c.keycode), c.key) << c.keycode;
}

TEST(X11Keys, ReplayedKeysFindTheirKeycode) {
    struct Case {
        HookKey key;
        std::optional<std::uint32_t> keycode;
    };
    const Case cases[] = {
        {NamedKey::KeyE, 26},
        {NamedKey::Sleep, 150},
        {NamedKey::Function, none},                         // evdev 464 is past X's 255
        {NamedKey::Kana, none},                             // no Linux key
        {HookKey::unknown(0x45), 26},                       // the virtual-key code of KeyE
        {HookKey::unknown(0xFF), none},                     // no key of that code
        {HookKey::raw(RawKeyKind::ScanCode, 0x12), 26},     // KeyE's scan code
        {HookKey::raw(RawKeyKind::ScanCode, 0xE05B), 133},  // extended: MetaLeft
        {HookKey::raw(RawKeyKind::WinVirtualKeycode, 0x5B), 133},
        {HookKey::raw(RawKeyKind::LinuxXorgKeycode, 26), 26},
        {HookKey::raw(RawKeyKind::LinuxXorgKeycode, 256), none},
        {HookKey::raw(RawKeyKind::LinuxConsoleKeycode, 18), 26},
        {HookKey::raw(RawKeyKind::MacVirtualKeycode, 14), none},
    };
    for (const auto& c : cases) EXPECT_EQ(x11_keycode_of(c.key), c.keycode) << debug_text(c.key);
}

}  // namespace
