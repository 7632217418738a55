#include "wendle/windows/messages.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wendle::windows {

namespace {

constexpr std::uint32_t llkhf_extended = 1;
constexpr std::uint32_t wheel_delta = 120;

constexpr std::uint32_t mouseeventf_move = 0x0001;
constexpr std::uint32_t mouseeventf_leftdown = 0x0002;
constexpr std::uint32_t mouseeventf_leftup = 0x0004;
constexpr std::uint32_t mouseeventf_rightdown = 0x0008;
constexpr std::uint32_t mouseeventf_rightup = 0x0010;
constexpr std::uint32_t mouseeventf_middledown = 0x0020;
constexpr std::uint32_t mouseeventf_middleup = 0x0040;
constexpr std::uint32_t mouseeventf_xdown = 0x0080;
constexpr std::uint32_t mouseeventf_xup = 0x0100;
constexpr std::uint32_t mouseeventf_wheel = 0x0800;
constexpr std::uint32_t mouseeventf_hwheel = 0x1000;
constexpr std::uint32_t mouseeventf_virtualdesk = 0x4000;
constexpr std::uint32_t mouseeventf_absolute = 0x8000;

constexpr std::uint32_t vk_altgr = 0xA5;
constexpr std::uint32_t vk_hangul = 0x15;
constexpr std::uint32_t korean_layout = 0x0412;

// The wheel delta of a hook record in notches; a high-resolution wheel's part notches give 0.
std::int64_t notches(std::uint32_t mouse_data) {
    const auto delta = static_cast<std::int16_t>(static_cast<std::uint16_t>(mouse_data >> 16));
    return delta / static_cast<std::int32_t>(wheel_delta);
}

bool is_extended(std::uint32_t scan) { return scan >= 0xE000 && scan <= 0xE1FF; }

std::uint32_t saturating_u32(double value) {
    if (std::isnan(value) || value <= 0.0) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(value);
}

KeyboardInput by_scan(std::uint32_t scan, bool release) {
    std::uint32_t flags = keyeventf_scancode;
    if (release) flags |= keyeventf_keyup;
    if (is_extended(scan)) flags |= keyeventf_extendedkey;
    return {0, static_cast<std::uint16_t>(scan), flags};
}

}  // namespace

std::uint32_t hook_virtual_key(const KeyboardHookRecord& record) {
    return (record.vk_code == vk_packet ? record.scan_code : record.vk_code) & 0xFFFFu;
}

std::uint32_t hook_scan_code(const KeyboardHookRecord& record) {
    const bool marked = (record.flags & llkhf_extended) != 0 && record.scan_code != 0x36 && record.scan_code != 0x45;
    return marked ? (record.scan_code | 0xE000u) : record.scan_code;
}

std::optional<InputEventKind> convert_hook_message(std::uint64_t message, const KeyboardHookRecord& record) {
    using namespace input_event_kind;
    const HookKey key = hook_key_from_virtual_key(hook_virtual_key(record));
    switch (message) {
        case wm_keydown:
        case wm_syskeydown: return KeyPress{key};
        case wm_keyup:
        case wm_syskeyup: return KeyRelease{key};
        default: return std::nullopt;
    }
}

std::optional<InputEventKind> convert_hook_message(std::uint64_t message, const MouseHookRecord& record) {
    using namespace input_event_kind;
    const auto x_button = [&] { return HookButton::unknown((record.mouse_data >> 16) & 0xFFu); };
    switch (message) {
        case wm_mousemove: return MouseMove{static_cast<double>(record.x), static_cast<double>(record.y)};
        case wm_lbuttondown: return ButtonPress{HookButton::left()};
        case wm_lbuttonup: return ButtonRelease{HookButton::left()};
        case wm_rbuttondown: return ButtonPress{HookButton::right()};
        case wm_rbuttonup: return ButtonRelease{HookButton::right()};
        case wm_mbuttondown: return ButtonPress{HookButton::middle()};
        case wm_mbuttonup: return ButtonRelease{HookButton::middle()};
        case wm_xbuttondown: return ButtonPress{x_button()};
        case wm_xbuttonup: return ButtonRelease{x_button()};
        case wm_mousewheel: return Wheel{0, notches(record.mouse_data)};
        case wm_mousehwheel: return Wheel{notches(record.mouse_data), 0};
        default: return std::nullopt;
    }
}

std::int32_t saturating_i32(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

std::optional<KeyboardInput> keyboard_input(const HookKey& key, bool release, std::uint32_t layout,
                                            const std::function<std::uint32_t(std::uint32_t)>& vk_to_scan) {
    if (const auto* raw = std::get_if<RawKey>(&key)) {
        switch (raw->kind) {
            case RawKeyKind::ScanCode: return by_scan(raw->code, release);
            case RawKeyKind::WinVirtualKeycode: return by_scan(vk_to_scan(raw->code), release);
            default: return std::nullopt;
        }
    }
    const auto vk = virtual_key_of(key);
    if (!vk) return std::nullopt;
    // An unnamed key may still have a name under its code; its scan code comes from there.
    const HookKey named = std::holds_alternative<UnknownKey>(key) ? hook_key_from_virtual_key(*vk) : key;
    const auto scan = scan_code_of(named);
    if (!scan) return std::nullopt;
    if (*scan != 0) return by_scan(*scan, release);
    const std::uint32_t sent = (*vk == vk_altgr && (layout & 0xFFFFu) == korean_layout) ? vk_hangul : *vk;
    return KeyboardInput{static_cast<std::uint16_t>(sent), 0, release ? keyeventf_keyup : 0u};
}

MouseInput button_input(const HookButton& button, bool release) {
    if (std::holds_alternative<hook_button::Left>(button))
        return {0, 0, 0, release ? mouseeventf_leftup : mouseeventf_leftdown};
    if (std::holds_alternative<hook_button::Right>(button))
        return {0, 0, 0, release ? mouseeventf_rightup : mouseeventf_rightdown};
    if (std::holds_alternative<hook_button::Middle>(button))
        return {0, 0, 0, release ? mouseeventf_middleup : mouseeventf_middledown};
    return {0, 0, std::get<hook_button::Unknown>(button).number, release ? mouseeventf_xup : mouseeventf_xdown};
}

std::optional<MouseInput> move_input(double x, double y, std::int32_t width, std::int32_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    // 32-bit arithmetic as the system does it: the corner pixel maps to 65535 exactly.
    const auto scale = [](std::int32_t v, std::int32_t size) {
        const auto wide = (static_cast<std::int64_t>(v) * 65535 + 65535) / size;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
    };
    return MouseInput{scale(saturating_i32(x), width), scale(saturating_i32(y), height), 0,
                      mouseeventf_move | mouseeventf_virtualdesk | mouseeventf_absolute};
}

std::optional<std::vector<MouseInput>> wheel_inputs(std::int64_t delta_x, std::int64_t delta_y) {
    const auto in_range = [](std::int64_t d) { return d >= -32768 && d <= 32767; };
    if (delta_x != 0 && !in_range(delta_x)) return std::nullopt;
    if (delta_y != 0 && !in_range(delta_y)) return std::nullopt;
    const auto data = [](std::int64_t d) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(
            static_cast<std::uint16_t>((static_cast<std::uint64_t>(d) * wheel_delta) & 0xFFFFu))));
    };
    std::vector<MouseInput> inputs;
    if (delta_x != 0) inputs.push_back({0, 0, data(delta_x), mouseeventf_hwheel});
    if (delta_y != 0) inputs.push_back({0, 0, data(delta_y), mouseeventf_wheel});
    return inputs;
}

std::uint32_t key_lparam(std::uint32_t scan, bool release) {
    std::uint32_t lparam = (scan & 0xFFu) << 16;
    if (is_extended(scan)) lparam |= 1u << 24;
    if (release) lparam |= (1u << 30) | (1u << 31);
    return lparam;
}

std::uint32_t button_lparam(double x, double y) {
    const std::uint32_t low = std::min<std::uint32_t>(saturating_u32(x), 0xFFFFu);
    const std::uint32_t high = saturating_u32(y) & 0xFFFFu;
    return low | (high << 16);
}

std::uint32_t point_lparam(std::int32_t x, std::int32_t y, std::int32_t left, std::int32_t top) {
    const auto low16 = [](std::int64_t v) {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) & 0xFFFFu);
    };
    return low16(std::int64_t{x} - left) | (low16(std::int64_t{y} - top) << 16);
}

std::uint32_t wheel_wparam(std::int64_t delta) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(delta) * wheel_delta) << 16);
}

}  // namespace wendle::windows
