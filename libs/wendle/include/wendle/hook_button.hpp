#pragma once
// The mouse button that the global input hooks report, as the hotkey file stores it:
// "Left", "Right", "Middle", or {"Unknown": 4} for an extra button by its number.

#include <cstdint>
#include <string>
#include <variant>

#include "corvell/json.hpp"

namespace wendle {

namespace hook_button {

struct Left {
    friend bool operator==(const Left&, const Left&) = default;
};
struct Right {
    friend bool operator==(const Right&, const Right&) = default;
};
struct Middle {
    friend bool operator==(const Middle&, const Middle&) = default;
};
// 1 for the first X button, 2 for the second. The hooks report at most a byte, but files
// written by hand may hold any 32-bit number and must come back unchanged.
struct Unknown {
    std::uint32_t number = 0;
    friend bool operator==(const Unknown&, const Unknown&) = default;
};

}  // namespace hook_button

// Debug text: the variant's name, Unknown with its number in parentheses ("Unknown(3)").
struct HookButton : std::variant<hook_button::Left, hook_button::Right, hook_button::Middle, hook_button::Unknown> {
    using variant::variant;

    static HookButton left() { return hook_button::Left{}; }
    static HookButton right() { return hook_button::Right{}; }
    static HookButton middle() { return hook_button::Middle{}; }
    static HookButton unknown(std::uint32_t number) { return hook_button::Unknown{number}; }

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::enumeration("HookButton",
        corvell::json::unit("Left"),
        corvell::json::unit("Right"),
        corvell::json::unit("Middle"),
        corvell::json::newtype("Unknown", &hook_button::Unknown::number));
    // clang-format on

    // Same variant, and for Unknown the same number.
    friend bool operator==(const HookButton& a, const HookButton& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

inline std::string debug_text(const HookButton& button) { return corvell::json::to_debug(button); }

}  // namespace wendle
