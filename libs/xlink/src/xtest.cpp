/*
 * Queues synthetic input through XTest, checking first that the connection is not already lost. A
 * true result means only that Xlib took the request; the server acts on it after a flush or a
 * round trip.
 */
#include "xlink/xtest.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace xlink {

bool has_xtest(Connection& connection) {
    if (connection.lost()) return false;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    return XTestQueryExtension(connection.display(), &event_base, &error_base, &major, &minor) != 0;
}

bool fake_motion(Connection& connection, int x, int y) {
    if (connection.lost()) return false;
    Display* d = connection.display();
    // Coordinates are relative to the default screen's root window. The last argument is a delay
    // in milliseconds, here and in the calls below: CurrentTime is 0, so the server does not wait
    // before the event.
    return XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime) != 0;
}

bool fake_relative_motion(Connection& connection, int dx, int dy) {
    if (connection.lost()) return false;
    return XTestFakeRelativeMotionEvent(connection.display(), dx, dy, CurrentTime) != 0;
}

bool fake_button(Connection& connection, unsigned button, bool down) {
    if (connection.lost()) return false;
    return XTestFakeButtonEvent(connection.display(), button, down ? True : False, CurrentTime) != 0;
}

bool fake_key(Connection& connection, unsigned keycode, bool down) {
    if (connection.lost()) return false;
    return XTestFakeKeyEvent(connection.display(), keycode, down ? True : False, CurrentTime) != 0;
}

void flush(Connection& connection) {
    if (!connection.lost()) XFlush(connection.display());
}

}  // namespace xlink
