#include "display.hpp"

namespace wendle::x11 {

namespace {

// Only the trapping thread holds the turn, so its errors land here; errors of other
// threads' connections in the meantime are dropped, as their default handler would have
// ended the process anyway.
thread_local int trapped_error = 0;

int record_error(Display*, XErrorEvent* event) {
    if (trapped_error == 0) trapped_error = event->error_code;
    return 0;
}

}  // namespace

std::recursive_mutex& ErrorTrap::turn() {
    static std::recursive_mutex mutex;
    return mutex;
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), lock_(turn()) {
    XSync(display_, False);
    trapped_error = 0;
    previous_ = XSetErrorHandler(record_error);
}

ErrorTrap::~ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
}

int ErrorTrap::sync() {
    XSync(display_, False);
    return trapped_error;
}

}  // namespace wendle::x11
