#pragma once
// Replays input: system-wide as if from a device (`simulate`, through XTest on X11), or into
// one window as synthetic events (`simulate_on_window`). Neither keeps state between calls;
// each opens its own display connection, so any thread may call them.

#include "wendle/input_event.hpp"

namespace wendle {

// Keys, buttons, pointer moves (screen pixels from the top-left corner) and wheel notches.
// A button at a point is window business: SimulateError here.
common::Expected<void, SimulateError> simulate(const InputEventKind& kind);

// Keys (not raw ones), buttons at a point (not Unknown ones), pointer moves (screen pixels,
// made relative to the window) and wheel notches at the pointer, into the window `target`
// names. A button without a point: SimulateError.
//
// A button at a point reaches what the window's program takes buttons in. Where the window
// is on top at the point, the press goes in as a whole real click there (XTest), the pointer
// put back at once, and its release then has nothing left to do; elsewhere the press and
// the release go in as synthetic events to the deepest window under the point, stamped with
// the server's time of the moment as real ones would be, with one line saying so (some
// programs ignore them, GTK 3 ones among them).
common::Expected<void, SimulateError> simulate_on_window(const InputEventKind& kind, const WindowTarget& target);

}  // namespace wendle
