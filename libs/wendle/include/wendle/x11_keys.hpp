#pragma once
// Keys by their physical code on X11. An X keycode is the Linux input (evdev) code plus 8
// under every keymap current X servers load, so these tables hold evdev codes and never
// depend on the user's layout.

#include <cstdint>
#include <optional>

#include "wendle/hook_key.hpp"

namespace wendle {

// The evdev code of a named key; nothing for keys no Linux keyboard reports.
std::optional<std::uint32_t> evdev_code_of(NamedKey key);

// The key an observed X keycode stands for: the first named key (in list order) with that
// physical code, else a raw X keycode.
HookKey hook_key_from_x11_keycode(std::uint32_t keycode);

// The X keycode that replays `key`: named keys by their physical code; an unknown key and
// a raw Windows virtual-key code through the named key of that virtual-key code; a raw
// scan code through the first named key with that scan code; raw X and console codes as
// they are. Nothing when there is no such key or the code lies outside X's 8..255.
std::optional<std::uint32_t> x11_keycode_of(const HookKey& key);

}  // namespace wendle
