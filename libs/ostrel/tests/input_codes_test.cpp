/*
 * Pins the tables and name lookups of key codes, native key kinds and mouse buttons, along with
 * the value types built on them. Each table is walked by index to show that enum value and
 * position agree, and names go through the lookup and back to the same entry. A text that matches
 * no entry gives an empty optional. The remaining tests cover keys and buttons that carry a
 * number: which numbers are accepted, when two of them are equal, and how they print.
 */
#include "ostrel/input_codes.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using ostrel::Key;
using ostrel::KeyCode;
using ostrel::MouseButton;
using ostrel::MouseButtonKind;
using ostrel::NativeKeyCode;
using ostrel::NativeKeyKind;

// The values run from 0 to 194 without a gap. Adding a code changes the count, and adding it
// before the last one also shifts positions that the next test pins.
TEST(KeyCodes, ThereAre195InValueOrder) {
    ASSERT_EQ(ostrel::key_code_count, 195u);
    ASSERT_EQ(ostrel::all_key_codes.size(), 195u);
    for (std::size_t i = 0; i < ostrel::all_key_codes.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(ostrel::all_key_codes[i]), i);
    }
}

TEST(KeyCodes, NamesSitAtTheirListedPositions) {
    // Positions counted by hand from the listed order; the settings files and menus rely on it.
    struct Case {
        std::size_t position;
        const char* name;
    };
    // Both ends of a run are listed, so a member lost inside it shows up: Digit0 at 6 puts Digit9
    // at 6 + 9 = 15, KeyA at 20 puts KeyZ at 20 + 25 = 45, and F1 at 160 puts F33 at 160 + 32 =
    // 192.
    const Case cases[] = {
        {0, "Unidentified"},  // the only code with data comes first
        {1, "Backquote"},     // first named key
        {2, "Backslash"},    {5, "Comma"},
        {6, "Digit0"},  // ranges expand in ascending order
        {15, "Digit9"},      {16, "Equal"},
        {19, "IntlYen"},     {20, "KeyA"},
        {42, "KeyW"},        {45, "KeyZ"},
        {50, "Slash"},       {51, "AltLeft"},  // modifiers follow the printable keys
        {58, "Enter"},       {59, "SuperLeft"},
        {61, "ShiftLeft"},   {63, "Space"},
        {64, "Tab"},         {67, "Lang1"},
        {71, "Lang5"},       {72, "NonConvert"},
        {80, "ArrowDown"},  // arrows are alphabetical, not Up/Down/Left/Right
        {83, "ArrowUp"},     {84, "NumLock"},
        {85, "Numpad0"},     {94, "Numpad9"},
        {95, "NumpadAdd"},   {114, "NumpadSubtract"},
        {115, "Escape"},     {121, "BrowserBack"},
        {142, "WakeUp"},     {143, "Meta"},
        {159, "Katakana"},   {160, "F1"},
        {171, "F12"},        {192, "F33"},
        {193, "F34"},        {194, "F35"},  // last code
    };
    for (const auto& c : cases) {
        // at() throws for a position past the end, so a table that became shorter fails the test
        // instead of being read out of bounds.
        EXPECT_EQ(ostrel::key_code_name(ostrel::all_key_codes.at(c.position)), c.name) << c.position;
    }
}

TEST(KeyCodes, EveryNameIsDistinctAndRoundTrips) {
    std::set<std::string> seen;
    for (const KeyCode code : ostrel::all_key_codes) {
        const auto name = ostrel::key_code_name(code);
        // An empty name is the answer for a value outside the list, so a listed code must not have
        // one.
        ASSERT_FALSE(name.empty()) << static_cast<int>(code);
        // The second half of emplace's result is false when the name was already in the set, so a
        // shared name fails at the second code that uses it.
        EXPECT_TRUE(seen.emplace(name).second) << name;
        EXPECT_EQ(ostrel::key_code_from_name(name), code) << name;
    }
}

// A failed lookup gives no value rather than KeyCode::Unidentified, because that code has a name
// of its own and can be looked up like the others.
TEST(KeyCodes, LookupIsExact) {
    struct Case {
        const char* text;
        std::optional<KeyCode> expected;
    };
    const Case cases[] = {
        {"KeyW", KeyCode::KeyW},   {"ShiftLeft", KeyCode::ShiftLeft},
        {"keyw", std::nullopt},  // names are case-sensitive
        {"KEYW", std::nullopt},    {"shiftLeft", std::nullopt},
        {"W", std::nullopt},                                  // characters are not key codes
        {"Key", std::nullopt},                                // no prefix matching
        {"KeyW ", std::nullopt},                              // no trimming
        {"F36", std::nullopt},                                // just past the last function key
        {"Digit10", std::nullopt}, {"Return", std::nullopt},  // other keyboard vocabularies are not accepted
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The quotes make the trailing space of "KeyW " and the empty text visible in a failure
        // message.
        EXPECT_EQ(ostrel::key_code_from_name(c.text), c.expected) << '"' << c.text << '"';
    }
}

// 195 is one past the last value, 194. The empty name is how a caller learns that a value has no
// entry.
TEST(KeyCodes, ValueOutsideTheListHasNoName) { EXPECT_EQ(ostrel::key_code_name(static_cast<KeyCode>(195)), ""); }

TEST(NativeKeyCodes, KindsHaveNamesInOrder) {
    const char* const names[] = {"Unidentified", "Android", "MacOS", "Windows", "Xkb"};
    // Checked before the loop, since one index walks both arrays and a shorter table would be read
    // past its end.
    ASSERT_EQ(ostrel::all_native_key_kinds.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const auto kind = ostrel::all_native_key_kinds[i];
        EXPECT_EQ(static_cast<std::size_t>(kind), i);
        EXPECT_EQ(ostrel::native_key_kind_name(kind), names[i]);
        EXPECT_EQ(ostrel::native_key_kind_from_name(names[i]), kind);
        // Unidentified, at index 0, is the one kind without a number.
        EXPECT_EQ(ostrel::native_key_kind_carries_value(kind), i != 0) << names[i];
    }
    EXPECT_EQ(ostrel::native_key_kind_from_name("macos"), std::nullopt);  // case-sensitive
    EXPECT_EQ(ostrel::native_key_kind_from_name("X11"), std::nullopt);
}

// The number goes in as 64 bits, so one too wide for its kind is seen and refused. Cut down to 16
// bits, 70000 would silently become 4464, a different code.
TEST(NativeKeyCodes, ValuesMustFitTheKindsWidth) {
    struct Case {
        NativeKeyKind kind;
        std::uint64_t value;
        std::optional<NativeKeyCode> expected;
    };
    // 65535 is 2^16 - 1 and 4294967295 is 2^32 - 1, the largest numbers that fit the two widths;
    // each is paired with a larger one that must be refused.
    const Case cases[] = {
        {NativeKeyKind::Windows, 91, NativeKeyCode::windows(91)},
        {NativeKeyKind::Windows, 65535, NativeKeyCode::windows(65535)},
        {NativeKeyKind::Windows, 70000, std::nullopt},  // Windows codes are 16-bit
        {NativeKeyKind::MacOS, 65536, std::nullopt},    // so are macOS codes
        {NativeKeyKind::Android, 70000, NativeKeyCode::android(70000)},
        {NativeKeyKind::Xkb, 4294967295, NativeKeyCode::xkb(4294967295)},
        {NativeKeyKind::Xkb, 4294967296, std::nullopt},  // XKB and Android codes are 32-bit
        {NativeKeyKind::Unidentified, 0, std::nullopt},  // carries no number at all
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NativeKeyCode::with_value(c.kind, c.value), c.expected)
            << ostrel::native_key_kind_name(c.kind) << ' ' << c.value;
    }
}

// Both sides of the first four comparisons have the key code Unidentified, so equality has to look
// at the native kind and its number as well.
TEST(Keys, UnidentifiedKeysDifferByNativeCode) {
    const Key windows_91 = Key::unidentified(NativeKeyCode::windows(91));
    EXPECT_EQ(windows_91, Key::unidentified(NativeKeyCode::windows(91)));
    EXPECT_NE(windows_91, Key::unidentified(NativeKeyCode::windows(92)));
    EXPECT_NE(windows_91, Key::unidentified(NativeKeyCode::xkb(91)));  // same number, other platform
    EXPECT_NE(windows_91, Key(KeyCode::Unidentified));
    EXPECT_EQ(Key(KeyCode::KeyW), Key(KeyCode::KeyW));
    // A named key holds no native code and answers with the unidentified one.
    EXPECT_EQ(Key(KeyCode::KeyW).native(), NativeKeyCode::unidentified());
}

// A named key prints its name alone. Only Unidentified adds the native code in brackets, and that
// code prints its own number in a further pair when it has one.
TEST(Keys, DebugTextShowsTheNativeCodeOfUnidentifiedKeys) {
    struct Case {
        Key key;
        const char* expected;
    };
    const Case cases[] = {
        {KeyCode::KeyW, "KeyW"},
        {KeyCode::SuperLeft, "SuperLeft"},
        {Key::unidentified(NativeKeyCode::windows(91)), "Unidentified(Windows(91))"},
        {Key::unidentified(NativeKeyCode::xkb(133)), "Unidentified(Xkb(133))"},
        {KeyCode::Unidentified, "Unidentified(Unidentified)"},  // no native code either
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ostrel::debug_text(c.key), c.expected);
    }
}

TEST(MouseButtons, KindsHaveNamesInOrder) {
    const char* const names[] = {"Left", "Right", "Middle", "Back", "Forward", "Other"};
    // The sizes must agree before the loop, as names and table share the index.
    ASSERT_EQ(ostrel::all_mouse_button_kinds.size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const auto kind = ostrel::all_mouse_button_kinds[i];
        EXPECT_EQ(static_cast<std::size_t>(kind), i);
        EXPECT_EQ(ostrel::mouse_button_kind_name(kind), names[i]);
        EXPECT_EQ(ostrel::mouse_button_kind_from_name(names[i]), kind);
        // Other, the last kind, is the only one that needs a number to be complete.
        EXPECT_EQ(ostrel::mouse_button_kind_carries_value(kind), kind == MouseButtonKind::Other) << names[i];
    }
}

TEST(MouseButtons, LookupIsExact) {
    struct Case {
        const char* text;
        std::optional<MouseButtonKind> expected;
    };
    const Case cases[] = {
        {"Middle", MouseButtonKind::Middle},
        {"middle", std::nullopt},   // case-sensitive
        {"Unknown", std::nullopt},  // the global hook's word, not the engine's
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ostrel::mouse_button_kind_from_name(c.text), c.expected) << '"' << c.text << '"';
    }
}

// The number is part of equality, and a numbered button never equals a named kind such as Back.
TEST(MouseButtons, OtherCarriesItsNumber) {
    EXPECT_EQ(MouseButton::other(8), MouseButton::other(8));
    EXPECT_NE(MouseButton::other(8), MouseButton::other(9));
    EXPECT_NE(MouseButton(MouseButtonKind::Back), MouseButton::other(8));
    EXPECT_EQ(MouseButton::other(8).number(), 8);
    EXPECT_EQ(ostrel::debug_text(MouseButtonKind::Left), "Left");
    // 65535 fills 16 bits; held as a signed 16-bit number it would print as -1.
    EXPECT_EQ(ostrel::debug_text(MouseButton::other(65535)), "Other(65535)");
}

}  // namespace
