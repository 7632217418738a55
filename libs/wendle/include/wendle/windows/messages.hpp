#pragma once
// The numeric side of the Windows hooks and replay, as pure functions: how a hook record
// becomes an event, and how an event becomes the fields of a SendInput record or of a
// posted window message. The Windows build calls these around the system calls; on every
// platform they pin the numbers the hotkey files and the replay rely on.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "wendle/input_event.hpp"

namespace wendle::windows {

// Window messages a hook or a post deals in.
inline constexpr std::uint32_t wm_keydown = 0x100;
inline constexpr std::uint32_t wm_keyup = 0x101;
inline constexpr std::uint32_t wm_syskeydown = 0x104;
inline constexpr std::uint32_t wm_syskeyup = 0x105;
inline constexpr std::uint32_t wm_mousemove = 0x200;
inline constexpr std::uint32_t wm_lbuttondown = 0x201;
inline constexpr std::uint32_t wm_lbuttonup = 0x202;
inline constexpr std::uint32_t wm_rbuttondown = 0x204;
inline constexpr std::uint32_t wm_rbuttonup = 0x205;
inline constexpr std::uint32_t wm_mbuttondown = 0x207;
inline constexpr std::uint32_t wm_mbuttonup = 0x208;
inline constexpr std::uint32_t wm_mousewheel = 0x20A;
inline constexpr std::uint32_t wm_xbuttondown = 0x20B;
inline constexpr std::uint32_t wm_xbuttonup = 0x20C;
inline constexpr std::uint32_t wm_mousehwheel = 0x20E;

inline constexpr std::uint32_t vk_packet = 231;

// The low-level keyboard hook's record (KBDLLHOOKSTRUCT).
struct KeyboardHookRecord {
    std::uint32_t vk_code = 0;
    std::uint32_t scan_code = 0;
    std::uint32_t flags = 0;  // bit 0: extended key
    std::uint64_t extra_info = 0;
};

// The low-level mouse hook's record (MSLLHOOKSTRUCT).
struct MouseHookRecord {
    std::int32_t x = 0;  // screen position
    std::int32_t y = 0;
    std::uint32_t mouse_data = 0;  // high word: wheel delta or X button number
    std::uint64_t extra_info = 0;
};

// The event a keyboard-hook message stands for; nothing for messages the hooks ignore.
std::optional<InputEventKind> convert_hook_message(std::uint64_t message, const KeyboardHookRecord& record);
// The same for the mouse hook; double clicks give nothing (their press already came).
std::optional<InputEventKind> convert_hook_message(std::uint64_t message, const MouseHookRecord& record);

// The event's virtual-key field: the record's code, or its scan code for VK_PACKET, 16 bits.
std::uint32_t hook_virtual_key(const KeyboardHookRecord& record);
// The event's scan-code field: 0xE000 or-ed in for extended keys, except right Shift and
// Num Lock, which Windows flags as extended although their scan codes are not.
std::uint32_t hook_scan_code(const KeyboardHookRecord& record);

// A float coordinate as a 32-bit integer: toward zero, saturated, NaN as 0.
std::int32_t saturating_i32(double value);

// SendInput's keyboard record.
struct KeyboardInput {
    std::uint16_t virtual_key = 0;  // wVk
    std::uint16_t scan = 0;         // wScan
    std::uint32_t flags = 0;        // KEYEVENTF_*
    friend bool operator==(const KeyboardInput&, const KeyboardInput&) = default;
};

inline constexpr std::uint32_t keyeventf_extendedkey = 1;
inline constexpr std::uint32_t keyeventf_keyup = 2;
inline constexpr std::uint32_t keyeventf_scancode = 8;

// The keyboard record that replays `key`. `layout` is the foreground thread's keyboard
// layout (its low word 0x0412 is Korean, where AltGr is sent as VK_HANGUL); `vk_to_scan`
// is MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC, layout), needed for raw virtual-key codes.
// Nothing for keys without codes and for raw kinds other than scan and virtual-key codes.
std::optional<KeyboardInput> keyboard_input(const HookKey& key, bool release, std::uint32_t layout,
                                            const std::function<std::uint32_t(std::uint32_t)>& vk_to_scan);

// SendInput's mouse record.
struct MouseInput {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::uint32_t mouse_data = 0;
    std::uint32_t flags = 0;  // MOUSEEVENTF_*
    friend bool operator==(const MouseInput&, const MouseInput&) = default;
};

// A button press or release; Unknown n is an X button with mouseData n.
MouseInput button_input(const HookButton& button, bool release);
// An absolute move to (x, y) pixels of a virtual screen of width × height pixels; nothing
// when either size is 0.
std::optional<MouseInput> move_input(double x, double y, std::int32_t width, std::int32_t height);
// The records of one wheel turn, horizontal first; nothing when a non-zero step lies
// outside the 16-bit range of a wheel message. Both steps 0: no record at all.
std::optional<std::vector<MouseInput>> wheel_inputs(std::int64_t delta_x, std::int64_t delta_y);

// lParam of a posted key message for scan code `scan`: the scan code's low byte in bits
// 16-23, bit 24 for extended keys, bits 30 and 31 on release.
std::uint32_t key_lparam(std::uint32_t scan, bool release);
// lParam of a posted button message: x saturated to 16 bits in the low word, y saturated
// to 32 bits and kept to its low 16 bits in the high word.
std::uint32_t button_lparam(double x, double y);
// lParam of a posted move: the point relative to the window's corner, each kept to 16 bits.
std::uint32_t point_lparam(std::int32_t x, std::int32_t y, std::int32_t left, std::int32_t top);
// wParam of a posted wheel message: the step in wheel units in the high word.
std::uint32_t wheel_wparam(std::int64_t delta);

}  // namespace wendle::windows
