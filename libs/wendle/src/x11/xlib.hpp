#pragma once
// Xlib, without the event-type macros that share their names with our event kinds
// (KeyPress, ButtonPress, ...): their values stay available under names of our own.

#include <X11/Xlib.h>

namespace wendle::x11 {
inline constexpr int key_press_event = KeyPress;
inline constexpr int key_release_event = KeyRelease;
inline constexpr int button_press_event = ButtonPress;
inline constexpr int button_release_event = ButtonRelease;
}  // namespace wendle::x11

#undef KeyPress
#undef KeyRelease
#undef ButtonPress
#undef ButtonRelease
