#pragma once
// Input through XTest, as if it came from a device: pointer moves, buttons and keys. Each
// call queues one request; `sent` is false when the server cannot take it (no XTest, or the
// connection is lost). The requests go out with the next flush or sync.

#include "xlink/connection.hpp"

namespace xlink {

// True when the server offers XTest.
bool has_xtest(Connection& connection);

// Moves the pointer to (x, y) on the screen.
bool fake_motion(Connection& connection, int x, int y);
// Moves the pointer by (dx, dy) pixels, without the pointer's acceleration.
bool fake_relative_motion(Connection& connection, int dx, int dy);
// Presses or releases X button `button` (1 left, 2 middle, 3 right, 4 to 7 the wheel).
bool fake_button(Connection& connection, unsigned button, bool down);
// Presses or releases the key with X key code `keycode`.
bool fake_key(Connection& connection, unsigned keycode, bool down);

// Sends what was queued without waiting for the server.
void flush(Connection& connection);

}  // namespace xlink
