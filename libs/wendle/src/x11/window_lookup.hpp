#pragma once
// Finding the window a replay goes into, and where it is.


#include <optional>

#include "xlib.hpp"

#include "wendle/input_event.hpp"
#include "xlink/connection.hpp"

namespace wendle::x11 {

struct Point {
    int x = 0;
    int y = 0;
};

// The target's window: a handle as it is (when it still names a window), a text as window
// class, then as whole title (either only while the window is shown), then as part of the
// title of a shown window.
std::optional<::Window> resolve_window(xlink::Connection& connection, const WindowTarget& target);
// The window's top-left corner on the screen; nothing when it is no window (any more).
std::optional<Point> window_origin(xlink::Connection& connection, ::Window window);
// Where the pointer is on the screen.
Point pointer_position(Display* display);

}  // namespace wendle::x11
