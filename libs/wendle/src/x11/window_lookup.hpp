#pragma once
// Finding the window a replay goes into, and where it is.

#include <optional>
#include <vector>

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
// The windows below `from` that hold the screen point `at`, outermost first, each a mapped
// child of the one before: the way down the server takes to the window a pointer event at
// that point goes to. From the root, it tells whether a window is what is seen at the point
// or something else covers it there.
std::vector<::Window> windows_at(xlink::Connection& connection, ::Window from, Point at);

}  // namespace wendle::x11
