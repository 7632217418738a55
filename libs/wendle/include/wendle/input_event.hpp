#pragma once
// What the hooks observe and what the replay accepts.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "common/expected.hpp"
#include "wendle/hook_button.hpp"
#include "wendle/hook_key.hpp"

namespace wendle {

namespace input_event_kind {

struct KeyPress {
    HookKey key;
    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};
struct KeyRelease {
    HookKey key;
    friend bool operator==(const KeyRelease&, const KeyRelease&) = default;
};
struct ButtonPress {
    HookButton button;
    friend bool operator==(const ButtonPress&, const ButtonPress&) = default;
};
struct ButtonRelease {
    HookButton button;
    friend bool operator==(const ButtonRelease&, const ButtonRelease&) = default;
};
// A button at a point of one window, in the window's own coordinates (replay into a window only).
struct ButtonPressAt {
    HookButton button;
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const ButtonPressAt&, const ButtonPressAt&) = default;
};
struct ButtonReleaseAt {
    HookButton button;
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const ButtonReleaseAt&, const ButtonReleaseAt&) = default;
};
// Screen coordinates when observed or replayed system-wide.
struct MouseMove {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const MouseMove&, const MouseMove&) = default;
};
// In wheel notches; positive delta_y turns away from the user, positive delta_x to the right.
struct Wheel {
    std::int64_t delta_x = 0;
    std::int64_t delta_y = 0;
    friend bool operator==(const Wheel&, const Wheel&) = default;
};

}  // namespace input_event_kind

struct InputEventKind
    : std::variant<input_event_kind::KeyPress, input_event_kind::KeyRelease, input_event_kind::ButtonPress,
                   input_event_kind::ButtonRelease, input_event_kind::ButtonPressAt, input_event_kind::ButtonReleaseAt,
                   input_event_kind::MouseMove, input_event_kind::Wheel> {
    using variant::variant;
    friend bool operator==(const InputEventKind& a, const InputEventKind& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

// "KeyPress(KeyA)", "ButtonPressAt(Left, 1, 2)", "Wheel(0, -1)": for logs and test failures.
std::string debug_text(const InputEventKind& kind);

// One observed event; the callback of `listen` owns it.
struct InputEvent {
    InputEventKind kind;
    // When the hook handled it, on the wall clock (not the platform's own event time).
    std::chrono::system_clock::time_point time;
    // Key events: the key's virtual-key code (0 when it has none); mouse events: 0.
    std::uint32_t virtual_key = 0;
    // Key events: the key's scan code, 0xE0xx for extended keys (0 when it has none).
    std::uint32_t scan_code = 0;
    // The platform's extra information: the id of the device the event came from.
    std::uint64_t extra_info = 0;
};

enum class HookKind : std::uint8_t { Keyboard, Mouse };

// Why `listen` could not install a hook: the platform's error code of the first failure.
struct HookInstallError {
    enum class Kind : std::uint8_t { KeyHookError, MouseHookError };
    Kind kind = Kind::KeyHookError;
    std::uint32_t code = 0;
    friend bool operator==(const HookInstallError&, const HookInstallError&) = default;
};

// "KeyHookError(5)".
std::string debug_text(const HookInstallError& error);

// A replay that could not be done; what failed is not told apart.
struct SimulateError {
    friend bool operator==(const SimulateError&, const SimulateError&) = default;
};

inline std::string debug_text(const SimulateError&) { return "SimulateError"; }

// The window a replay goes into: by its platform id, or by a text tried as the window's
// class, as its whole title, and as part of a title without regard to case, in that order.
struct WindowTarget {
    struct Handle {
        unsigned long id = 0;
        friend bool operator==(const Handle&, const Handle&) = default;
    };
    struct Text {
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    std::variant<Handle, Text> target;

    static WindowTarget handle(unsigned long id) { return {Handle{id}}; }
    static WindowTarget text(std::string t) { return {Text{std::move(t)}}; }
};

}  // namespace wendle
