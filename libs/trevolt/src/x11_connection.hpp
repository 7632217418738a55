#pragma once
// One X connection with errors as values.
//
// Xlib reports protocol errors through one handler for the whole process, and its default
// handler ends the process. Every connection of this package registers with a router that
// records each error against the connection it came from; the owner reads it back after a
// sync. Errors of connections that are not ours go on to whatever handler was there before.

#include <memory>
#include <optional>

struct _XDisplay;

namespace trevolt::x11 {

struct XError {
    int code = 0;
    int request = 0;
    int minor = 0;
};

class Connection {
public:
    // None when there is no X display to talk to.
    static std::unique_ptr<Connection> open();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    _XDisplay* display() const { return display_; }

    // Waits until the server has handled every request so far, then hands back the first
    // error any of them raised since the last call (and forgets it).
    std::optional<XError> sync_errors();

private:
    explicit Connection(_XDisplay* display) : display_(display) {}
    _XDisplay* display_;
};

}  // namespace trevolt::x11
