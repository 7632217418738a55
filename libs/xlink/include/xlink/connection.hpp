#pragma once
// Connections to the X server, and what Xlib does when one of them fails.
//
//     auto connection = xlink::Connection::open();        // null: no display to talk to
//     XGetWindowAttributes(connection->display(), window, &attributes);
//     if (auto error = connection->sync_errors()) ...     // BadWindow: the window closed
//     if (connection->lost()) ...                         // the server went away
//
// Xlib has one handler for protocol errors and one for a broken connection, both for the
// whole process, and the defaults of both end the process. Every connection of this program
// is opened here, so the two handlers are installed once, before the first connection, and
// know which connection each failure belongs to: a protocol error is kept for the owner of
// that connection to read back, a broken connection marks only that connection lost. The
// thread that uses it then sees `lost()` and ends its own work in order; the other
// connections, and the process, go on. Failures of connections opened elsewhere (a toolkit's
// own) go on to whatever handler was there before ours, unless a `ServerWatch` covers their
// server.
//
// A connection belongs to one thread at a time, as Xlib wants.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct _XDisplay;

namespace xlink {

// A protocol error: the server refused one request.
struct XError {
    int code = 0;     // BadWindow, BadMatch, ...
    int request = 0;  // the major opcode of the refused request
    int minor = 0;
    // "X error 3 on request 20.0"
    std::string text() const;
    friend bool operator==(const XError&, const XError&) = default;
};

class Connection {
public:
    // A connection to the display `name` names (none: $DISPLAY); null when it cannot be
    // opened.
    static std::unique_ptr<Connection> open(const char* name = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    _XDisplay* display() const { return display_; }
    // The socket, for waiting on events with poll.
    int fd() const;

    // Waits until the server has handled every request so far, then hands back the first
    // protocol error any of them raised since the last call, and forgets it. Nothing once
    // the connection is lost.
    std::optional<XError> sync_errors();
    // The same without the wait, for right after a request that waited for its reply: the
    // server answers in order, so every error of the requests before it has come in already.
    std::optional<XError> received_errors();

    // The server has gone away (it ended, or the connection broke). Requests on a lost
    // connection do nothing and report failure, and the events it had not handed out yet are
    // dropped; only closing it is left to do.
    bool lost() const;

    struct State;

private:
    Connection(_XDisplay* display, std::shared_ptr<State> state);
    _XDisplay* display_;
    std::shared_ptr<State> state_;
};

// A connection Xlib opened for someone else (a toolkit's own, such as the one SDL keeps for
// its windows), watched as ours are: when it breaks, it is marked lost instead of Xlib ending
// the process, and its owner sees `lost()` and winds down in order. Requests on it then fail
// at once. `on_lost` runs once, with the display's name, on the thread whose request found
// the loss, inside Xlib's handler: it may print and start a thread, not use the connection.
// The watch must go before the connection is closed.
class WatchedDisplay {
public:
    using LostHandler = std::function<void(const std::string& display_name)>;
    static std::unique_ptr<WatchedDisplay> watch(_XDisplay* display, LostHandler on_lost = {});
    ~WatchedDisplay();
    WatchedDisplay(const WatchedDisplay&) = delete;
    WatchedDisplay& operator=(const WatchedDisplay&) = delete;

    bool lost() const;
    // The display's name, as DISPLAY gave it (":1").
    const std::string& name() const { return name_; }

private:
    WatchedDisplay(_XDisplay* display, std::shared_ptr<Connection::State> state, std::string name);
    _XDisplay* display_;
    std::shared_ptr<Connection::State> state_;
    std::string name_;
};

// The X server a program lives on, as the whole process meets it: whichever of its
// connections to that server finds it gone first (one of ours, a watched one, or one Xlib
// opened for someone else and nobody watches yet, such as a toolkit's before its first
// window), `on_lost` runs once for the process, with the display's name, on that thread,
// inside Xlib's handler: it may print and set flags, not use X. The program then has `grace`
// to end in its own order; past that the process ends with status 0 all the same (a driver
// may never come back from a request on the lost server). A connection nobody watches
// cannot go on after the loss, as Xlib ends the process with status 1 on the way back from
// its handler: its thread waits there for that end instead.
//
//     auto watch = xlink::ServerWatch::watch(":1", 3s, [](const std::string& name) { ... });
//     ...
//     if (watch->lost()) end_in_order();
//
// One watch at a time for the process; it is told nothing once it is gone. A watch whose
// server was lost stays the process's (the process is ending): `server_lost` holds to the end.
//
// `lost_line` is the one line a program that ends on the loss prints, the same wherever the
// loss is found: "Lost the connection to the X display :1: ending".
class ServerWatch {
public:
    using LostHandler = std::function<void(const std::string& display_name)>;
    static std::unique_ptr<ServerWatch> watch(std::string display_name, std::chrono::milliseconds grace,
                                              LostHandler on_lost);
    ~ServerWatch();
    ServerWatch(const ServerWatch&) = delete;
    ServerWatch& operator=(const ServerWatch&) = delete;

    static std::string lost_line(const std::string& display_name);

    bool lost() const;
    const std::string& name() const;
    // The server is gone, found without a broken connection (a new one could not be opened):
    // told as if a connection had broken.
    void found_gone();
    // The same for a crash handler that prints the line itself and ends the process at once:
    // marks the server gone without telling anyone or starting the grace time. True when it
    // was not marked before, so that the line is the caller's to print. Async-signal-safe.
    bool found_gone_in_crash();

    // Whether the process's server has been found gone (false while no watch has found it).
    // The process is then ending: a failure the loss brings with it (a connection that
    // cannot be opened, a capture that cannot start) is no news after the loss's one line.
    static bool server_lost();

    struct State;

private:
    explicit ServerWatch(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// While one lives, the calling thread is inside code that cannot wind down when a connection
// breaks under it: a GL driver goes on with the replies it did not get and crashes on them.
// A loss found on this thread while the server is watched (`ServerWatch`) then keeps the
// thread there, after the watch was told, until the watch's grace time ends the process
// with status 0; without a watch it returns as usual. Scopes nest.
class HoldOnLoss {
public:
    HoldOnLoss();
    ~HoldOnLoss();
    HoldOnLoss(const HoldOnLoss&) = delete;
    HoldOnLoss& operator=(const HoldOnLoss&) = delete;

private:
    bool outer_;
};

// Releases what Xlib allocated for us (a property's bytes, a window list, an atom name).
struct XFreeDeleter {
    void operator()(void* data) const;
};
template <class T>
using XPointer = std::unique_ptr<T, XFreeDeleter>;

}  // namespace xlink
