#pragma once
// A display connection of our own, and a way to see the X errors of a few requests.

#include "xlib.hpp"

#include <mutex>

namespace wendle::x11 {

class Connection {
public:
    Connection() : display_(XOpenDisplay(nullptr)) {}
    ~Connection() {
        if (display_) XCloseDisplay(display_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    explicit operator bool() const { return display_ != nullptr; }
    Display* get() const { return display_; }

private:
    Display* display_;
};

// Collects the X errors of the requests made while it lives, instead of Xlib's default of
// ending the process: a window we look at may close at any moment. Xlib's error handler is
// process-wide, so traps take turns (a thread may nest them) and the previous handler comes
// back afterwards.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server to answer everything sent so far; the first error code since the
    // trap was set, or 0.
    int sync();

private:
    static std::recursive_mutex& turn();
    Display* display_;
    std::unique_lock<std::recursive_mutex> lock_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

}  // namespace wendle::x11
