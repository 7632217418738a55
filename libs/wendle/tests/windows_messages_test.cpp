// The numbers of the Windows hooks and replay: hook records into events, events into
// SendInput records and posted-message parameters.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "wendle/windows/messages.hpp"

namespace {

using namespace wendle;
using namespace wendle::windows;
using namespace wendle::input_event_kind;

TEST(WindowsHooks, KeyboardMessages) {
    struct Case {
        std::uint64_t message;
        KeyboardHookRecord record;
        std::optional<InputEventKind> kind;
    };
    const Case cases[] = {
        {wm_keydown, {0x41, 0x1E, 0, 0}, KeyPress{NamedKey::KeyA}},
        {wm_keyup, {0x41, 0x1E, 0, 0}, KeyRelease{NamedKey::KeyA}},
        // Alt combinations come as system keys and count like any key.
        {wm_syskeydown, {0x45, 0x12, 0, 0}, KeyPress{NamedKey::KeyE}},
        {wm_syskeyup, {0xA4, 0x38, 0, 0}, KeyRelease{NamedKey::Alt}},
        // The numeric Enter reports 0D: Return.
        {wm_keydown, {0x0D, 0x1C, 1, 0}, KeyPress{NamedKey::Return}},
        // VK_PACKET carries a character in the scan-code field.
        {wm_keydown, {vk_packet, 0x61, 0, 0}, KeyPress{NamedKey::Kp1}},
        {wm_keydown, {vk_packet, 0x10061, 0, 0}, KeyPress{NamedKey::Kp1}},  // kept to 16 bits
        {wm_keydown, {0xFF, 0, 0, 0}, KeyPress{HookKey::unknown(255)}},
        {0x102, {0x41, 0x1E, 0, 0}, std::nullopt},                                  // WM_CHAR is no key change
        {(std::uint64_t{1} << 32) | wm_keydown, {0x41, 0x1E, 0, 0}, std::nullopt},  // out of range
    };
    for (const auto& c : cases) {
        const auto kind = convert_hook_message(c.message, c.record);
        ASSERT_EQ(kind.has_value(), c.kind.has_value()) << c.message;
        if (kind) {
            EXPECT_EQ(*kind, *c.kind) << debug_text(*kind);
        }
    }
}

TEST(WindowsHooks, MouseMessages) {
    const auto with_high_word = [](std::int32_t high) {
        return MouseHookRecord{0, 0, static_cast<std::uint32_t>(high) << 16, 0};
    };
    struct Case {
        std::uint64_t message;
        MouseHookRecord record;
        std::optional<InputEventKind> kind;
    };
    const Case cases[] = {
        {wm_mousemove, {-20, 700, 0, 0}, MouseMove{-20.0, 700.0}},
        {wm_lbuttondown, {}, ButtonPress{HookButton::left()}},
        {wm_lbuttonup, {}, ButtonRelease{HookButton::left()}},
        {wm_rbuttondown, {}, ButtonPress{HookButton::right()}},
        {wm_mbuttonup, {}, ButtonRelease{HookButton::middle()}},
        {wm_xbuttondown, with_high_word(2), ButtonPress{HookButton::unknown(2)}},
        {wm_xbuttonup, with_high_word(0x0101), ButtonRelease{HookButton::unknown(1)}},  // low byte only
        {wm_mousewheel, with_high_word(120), Wheel{0, 1}},
        {wm_mousewheel, with_high_word(-120), Wheel{0, -1}},
        {wm_mousewheel, with_high_word(60), Wheel{0, 0}},     // half a notch: still an event
        {wm_mousewheel, with_high_word(-250), Wheel{0, -2}},  // toward zero
        {wm_mousehwheel, with_high_word(240), Wheel{2, 0}},
        {0x203, {}, std::nullopt},  // double clicks: the press came already
        {0x206, {}, std::nullopt},
        {0x209, {}, std::nullopt},
        {0x20D, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto kind = convert_hook_message(c.message, c.record);
        ASSERT_EQ(kind.has_value(), c.kind.has_value()) << c.message;
        if (kind) {
            EXPECT_EQ(*kind, *c.kind) << debug_text(*kind);
        }
    }
}

TEST(WindowsHooks, EventCodeFields) {
    struct Case {
        KeyboardHookRecord record;
        std::uint32_t virtual_key;
        std::uint32_t scan;
    };
    const Case cases[] = {
        {{0x41, 0x1E, 0, 0}, 0x41, 0x1E},
        {{0x2E, 0x53, 1, 0}, 0x2E, 0xE053},           // extended flag marks the scan code
        {{0xA1, 0x36, 1, 0}, 0xA1, 0x36},             // right Shift is never marked
        {{0x90, 0x45, 1, 0}, 0x90, 0x45},             // nor Num Lock
        {{vk_packet, 0x20AC, 0, 0}, 0x20AC, 0x20AC},  // the character of a VK_PACKET
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hook_virtual_key(c.record), c.virtual_key);
        EXPECT_EQ(hook_scan_code(c.record), c.scan);
    }
}

TEST(WindowsReplay, KeyboardRecords) {
    const auto vk_to_scan = [](std::uint32_t vk) { return vk == 0x5B ? 0xE05Bu : 0x1Eu; };
    struct Case {
        HookKey key;
        bool release;
        std::uint32_t layout;
        std::optional<KeyboardInput> input;
    };
    const Case cases[] = {
        {NamedKey::KeyA, false, 0x0409, KeyboardInput{0, 0x1E, 8}},  // by scan code
        {NamedKey::KeyA, true, 0x0409, KeyboardInput{0, 0x1E, 8 | 2}},
        {NamedKey::Delete, false, 0x0409, KeyboardInput{0, 0xE053, 8 | 1}},  // extended
        {NamedKey::Pause, true, 0x0409, KeyboardInput{0x13, 0, 2}},          // scan 0: by virtual key
        {HookKey::unknown(0x41), false, 0x0409, KeyboardInput{0, 0x1E, 8}},  // unknown takes the named key's scan
        {HookKey::unknown(0xFF), false, 0x0409, KeyboardInput{0, 0xFF, 8}},  // its own code otherwise
        {NamedKey::Function, false, 0x0409, std::nullopt},
        {HookKey::raw(RawKeyKind::ScanCode, 0xE01D), false, 0, KeyboardInput{0, 0xE01D, 8 | 1}},
        {HookKey::raw(RawKeyKind::WinVirtualKeycode, 0x5B), true, 0, KeyboardInput{0, 0xE05B, 8 | 2 | 1}},
        {HookKey::raw(RawKeyKind::MacVirtualKeycode, 1), false, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyboard_input(c.key, c.release, c.layout, vk_to_scan), c.input) << debug_text(c.key);
    }
}

TEST(WindowsReplay, AltGrGoesByItsScanCodeOnEveryLayout) {
    // The Korean layout's VK_HANGUL stands in for A5 only on the virtual-key path, which
    // AltGr (scan code E038), and an unnamed A5 that becomes AltGr, never take.
    const auto none = [](std::uint32_t) { return 0u; };
    EXPECT_EQ(keyboard_input(NamedKey::AltGr, false, 0xF0010412, none), (KeyboardInput{0, 0xE038, 8 | 1}));
}

TEST(WindowsReplay, MouseRecords) {
    EXPECT_EQ(button_input(HookButton::left(), false), (MouseInput{0, 0, 0, 0x0002}));
    EXPECT_EQ(button_input(HookButton::right(), true), (MouseInput{0, 0, 0, 0x0010}));
    EXPECT_EQ(button_input(HookButton::middle(), false), (MouseInput{0, 0, 0, 0x0020}));
    EXPECT_EQ(button_input(HookButton::unknown(2), true), (MouseInput{0, 0, 2, 0x0100}));

    struct Move {
        double x, y;
        std::int32_t width, height;
        std::optional<MouseInput> input;
    };
    const Move moves[] = {
        {1919, 1079, 1920, 1080, MouseInput{65535, 65535, 0, 0xC001}},    // the bottom-right pixel
        {0, 0, 1920, 1080, MouseInput{34, 60, 0, 0xC001}},                // 65535 / W, integer division
        {std::nan(""), -0.9, 1920, 1080, MouseInput{34, 60, 0, 0xC001}},  // NaN as 0, toward zero
        {10, 10, 0, 1080, std::nullopt},                                  // no virtual screen
    };
    for (const auto& m : moves) EXPECT_EQ(move_input(m.x, m.y, m.width, m.height), m.input) << m.x;
}

TEST(WindowsReplay, WheelRecords) {
    struct Case {
        std::int64_t dx, dy;
        std::optional<std::vector<MouseInput>> inputs;
    };
    const Case cases[] = {
        {0, 0, std::vector<MouseInput>{}},  // nothing to send
        {0, 1, std::vector<MouseInput>{{0, 0, 120, 0x0800}}},
        {-1, -2,
         std::vector<MouseInput>{{0, 0, static_cast<std::uint32_t>(-120), 0x1000},
                                 {0, 0, static_cast<std::uint32_t>(-240), 0x0800}}},  // horizontal first
        {0, 300,
         std::vector<MouseInput>{{0, 0, static_cast<std::uint32_t>(36000 - 65536), 0x0800}}},  // 16 bits, sign-extended
        {40000, 0, std::nullopt},  // outside a wheel message's range: nothing sent
        {0, -32769, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(wheel_inputs(c.dx, c.dy), c.inputs) << c.dx << "," << c.dy;
}

TEST(WindowsReplay, PostedMessageParameters) {
    EXPECT_EQ(key_lparam(0x1E, false), 0x001E0000u);
    EXPECT_EQ(key_lparam(0xE053, false), 0x01530000u);  // extended bit 24
    EXPECT_EQ(key_lparam(0x1E, true), 0xC01E0000u);     // bits 30 and 31 on release

    struct Point {
        double x, y;
        std::uint32_t lparam;
    };
    const Point points[] = {
        {10, 20, (20u << 16) | 10u},
        {-5, 70000, (4464u << 16) | 0u},  // x clamps at 0, y keeps its low 16 bits
        {70000, -3, 0xFFFFu},             // x clamps at 65535, y at 0
        {std::nan(""), std::nan(""), 0u},
    };
    for (const auto& p : points) EXPECT_EQ(button_lparam(p.x, p.y), p.lparam) << p.x << "," << p.y;

    EXPECT_EQ(point_lparam(110, 220, 100, 200), (20u << 16) | 10u);
    EXPECT_EQ(point_lparam(90, 200, 100, 200), 0xFFF6u);  // left of the window: 16-bit wrap
    EXPECT_EQ(wheel_wparam(1), 120u << 16);
    EXPECT_EQ(wheel_wparam(-1), static_cast<std::uint32_t>(-120) << 16);
    EXPECT_EQ(saturating_i32(1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturating_i32(-1e12), std::numeric_limits<std::int32_t>::min());
}

}  // namespace
