#include "xlink/connection.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/log.hpp"

// Last: Xlib's internal header (for LockDisplay, used by the repair in on_io_exit) defines
// min and max as macros.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace xlink {

struct Connection::State {
    std::atomic<bool> lost{false};
    std::optional<XError> first_error;                // guarded by the registry's mutex
    std::function<void(const std::string&)> on_lost;  // set before the state is registered, then only read
};

struct ServerWatch::State {
    std::string name;
    std::chrono::milliseconds grace{0};
    LostHandler on_lost;  // set before the state is registered, then only read
    std::atomic<bool> lost{false};
};

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<Display*, std::shared_ptr<Connection::State>> connections;
    XErrorHandler previous_error = nullptr;
    XIOErrorHandler previous_io = nullptr;
    // States of watched displays that broke: their exit handler may still be handed one
    // until the display is closed, whenever its owner gets to that.
    std::vector<std::shared_ptr<Connection::State>> retired;
    std::shared_ptr<ServerWatch::State> server;  // the process's watch over its server, if any
};

Registry& registry() {
    // Never destroyed: a connection may still fail while static objects are torn down at
    // exit, and its handler must find this.
    static auto* r = new Registry;
    return *r;
}

std::shared_ptr<Connection::State> state_of(Display* display) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.connections.find(display);
    return it == r.connections.end() ? nullptr : it->second;
}

// A protocol error: kept for the connection's owner, who reads it after a sync. Xlib calls
// this on the thread whose request was refused, with the display unlocked.
int on_error(Display* display, XErrorEvent* event) {
    auto& r = registry();
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(r.mutex);
        if (const auto it = r.connections.find(display); it != r.connections.end()) {
            auto& slot = it->second->first_error;
            if (!slot) slot = XError{event->error_code, event->request_code, event->minor_code};
            return 0;
        }
        previous = r.previous_error;
    }
    return previous ? previous(display, event) : 0;
}

// The process's watch over the server of `name`, if it has one. A connection that breaks
// while Xlib opens it has no name yet: it is taken for the watched server's, the one
// server the program lives on.
std::shared_ptr<ServerWatch::State> server_watch_of(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.server && (r.server->name == name || name.empty()) ? r.server : nullptr;
}

// Tells the watch, the first time only, and starts the time the process has left.
void tell(ServerWatch::State& watch) {
    if (watch.lost.exchange(true)) return;
    if (watch.on_lost) watch.on_lost(watch.name);
    std::thread([grace = watch.grace] {
        std::this_thread::sleep_for(grace);
        std::_Exit(0);
    }).detach();
}

// Inside a `HoldOnLoss` scope on this thread.
thread_local bool holding_on_loss = false;

[[noreturn]] void wait_for_the_end() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// A broken connection. Xlib requires that this handler does not return, or it ends the
// process; since libX11 1.7 that end is the connection's own exit handler, which we set to
// one that returns (below). So this one only marks the connection lost, on the thread that
// used it, and returns: Xlib has flagged the display, every later request on it fails at
// once, and the owner sees `lost()` and winds its work down. This keeps the failure on the
// ordinary path (no longjmp past Xlib's locks, no exception through C frames), which the
// sanitizers and Xlib's own locking both stay sound under.
int on_io_error(Display* display) {
    const char* raw_name = DisplayString(display);
    const std::string name = raw_name ? raw_name : "";
    auto state = state_of(display);
    // Xlib calls this once per connection; the flag keeps a second call quiet anyway. Every
    // connection to a server that went away breaks, so this is no news of its own: the
    // server's watch, when there is one, says it once for the process.
    if (state && !state->lost.exchange(true)) {
        common::log::get("xlink")->debug("lost the connection to the X display {}", name);
        if (state->on_lost) state->on_lost(name);
    }
    const auto server = server_watch_of(name);
    if (server) tell(*server);
    // Returning would hand the broken connection back to a caller that cannot take it.
    if (server && holding_on_loss) wait_for_the_end();
    if (state) return 0;
    // Not ours: its exit handler is Xlib's, which ends the process with status 1 once this
    // returns. Where the program watches this server, it ends the process its own way.
    if (server) wait_for_the_end();
    XIOErrorHandler previous = nullptr;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        previous = r.previous_io;
    }
    // Not ours: the handler installed before ours takes it (Xlib's default reports it and ends
    // the process).
    return previous ? previous(display) : 0;
}

// Drops the events queued on `display`, as XSync(display, True) does but without a request
// (one on a lost connection would find the loss again and come back to its handlers).
void drop_queued_events(Display* display) {
    if (!display->head) return;
    for (_XQEvent* event = display->head; event; event = event->next) event->qserial_num = 0;
    display->tail->next = display->qfree;
    display->qfree = display->head;
    display->head = display->tail = nullptr;
    display->qlen = 0;
}

// The connection's exit handler: returning from it is what keeps the process alive.
//
// libX11 calls it at the end of _XIOError, which has taken the user-level display lock for
// this thread and released the display's mutex before calling the handlers, and returns to
// a caller that still counts on holding that mutex and releases it once more (libX11 up to
// at least 1.8.4 does not take it back). Left alone, that second release is of a mutex
// nobody holds. So the user-level lock is given back (XUnlockDisplay takes and releases the
// mutex around that) and the mutex taken again: the caller's release then matches, and the
// connection's locks are as Xlib keeps them on every other path, down to XCloseDisplay.
//
// Under that mutex the events that came in before the loss are dropped: they are old news,
// and handling them would ask the server about them, which a toolkit does trusting the
// answer (SDL reads the name of a changed property and compares it, a null one included).
// The caller hands out what is left: nothing.
void on_io_exit(Display* display, void* state) {
    static_cast<Connection::State*>(state)->lost.store(true);
    XUnlockDisplay(display);
    LockDisplay(display);
    drop_queued_events(display);
}

// libXext keeps one process-wide list of the connections that use extensions (for their
// generic events), frees it when the last of them closes and makes a new one with the next,
// outside its lock: connections opening and closing on several threads at once (capture
// sessions starting while the engine lists the monitors) can meet in between, and an entry
// is freed twice or lost. A connection that uses an extension and is never closed keeps the
// list for the process's life. It asks nothing more of the server, so a server that goes
// away never finds it.
void keep_extension_lists(const char* name) {
    static std::mutex opening;
    static Display* keeper = nullptr;
    std::lock_guard lock(opening);
    if (keeper || !(keeper = XOpenDisplay(name))) return;
    int event = 0, error = 0, major = 0, minor = 0;
    (void)XTestQueryExtension(keeper, &event, &error, &major, &minor);
}

void install_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Connections live on several threads (capture sessions, the hook listener, the
        // engine's monitor reads); Xlib must know before the first one opens. libX11 1.8
        // does this itself when it loads; the call keeps a build on an older one right.
        XInitThreads();
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.previous_error = XSetErrorHandler(on_error);
        r.previous_io = XSetIOErrorHandler(on_io_error);
    });
}

}  // namespace

HoldOnLoss::HoldOnLoss() : outer_(!std::exchange(holding_on_loss, true)) {}

HoldOnLoss::~HoldOnLoss() {
    if (outer_) holding_on_loss = false;
}

std::string XError::text() const {
    return "X error " + std::to_string(code) + " on request " + std::to_string(request) + "." + std::to_string(minor);
}

std::unique_ptr<Connection> Connection::open(const char* name) {
    install_handlers();
    keep_extension_lists(name);
    Display* display = XOpenDisplay(name);
    if (!display) return nullptr;
    auto state = std::make_shared<State>();
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.connections[display] = state;
    }
    XSetIOErrorExitHandler(display, on_io_exit, state.get());
    return std::unique_ptr<Connection>(new Connection(display, std::move(state)));
}

Connection::Connection(_XDisplay* display, std::shared_ptr<State> state)
    : display_(display), state_(std::move(state)) {}

namespace {

// The server hung up on the connection: its socket is at its end (a connection that asked
// nothing since the server went away has not been told yet).
bool hung_up(Display* display) {
    pollfd ready{ConnectionNumber(display), POLLIN, 0};
    char byte = 0;
    return ::poll(&ready, 1, 0) == 1 && ::recv(ConnectionNumber(display), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

Connection::~Connection() {
    if (state_->lost.load() || hung_up(display_)) {
        // Closing a lost connection runs the extensions' close hooks on it, and libXext's free
        // one of their records twice on the way (seen once in a few dozen starts whose server
        // went away). Nothing more is asked of it: its socket is closed, and what Xlib holds
        // for it stays, registered, for the rest of the process (which ends soon after its
        // server went away), so its address is never another connection's.
        ::close(ConnectionNumber(display_));
        return;
    }
    XCloseDisplay(display_);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // Another thread may already have a new connection at the same address.
    if (const auto it = r.connections.find(display_); it != r.connections.end() && it->second == state_) {
        r.connections.erase(it);
    }
}

std::unique_ptr<WatchedDisplay> WatchedDisplay::watch(_XDisplay* display, LostHandler on_lost) {
    if (display == nullptr) return nullptr;
    install_handlers();
    auto state = std::make_shared<Connection::State>();
    state->on_lost = std::move(on_lost);
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        r.connections[display] = state;
    }
    XSetIOErrorExitHandler(display, on_io_exit, state.get());
    const char* name = DisplayString(display);
    return std::unique_ptr<WatchedDisplay>(new WatchedDisplay(display, std::move(state), name ? name : ""));
}

WatchedDisplay::WatchedDisplay(_XDisplay* display, std::shared_ptr<Connection::State> state, std::string name)
    : display_(display), state_(std::move(state)), name_(std::move(name)) {}

WatchedDisplay::~WatchedDisplay() {
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        if (const auto it = r.connections.find(display_); it != r.connections.end() && it->second == state_) {
            r.connections.erase(it);
        }
        if (lost()) {
            r.retired.push_back(state_);
            return;
        }
    }
    // Xlib's own handling again: the state it would be handed goes with this watch. Outside
    // the registry's lock, as this takes the display's.
    XSetIOErrorExitHandler(display_, nullptr, nullptr);
}

bool WatchedDisplay::lost() const { return state_->lost.load(); }

std::unique_ptr<ServerWatch> ServerWatch::watch(std::string display_name, std::chrono::milliseconds grace,
                                                LostHandler on_lost) {
    // Before the first connection to the server opens, whoever opens it.
    install_handlers();
    auto state = std::make_shared<State>();
    state->name = std::move(display_name);
    state->grace = grace;
    state->on_lost = std::move(on_lost);
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.server = state;
    return std::unique_ptr<ServerWatch>(new ServerWatch(std::move(state)));
}

ServerWatch::ServerWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}

ServerWatch::~ServerWatch() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A lost server's watch stays: the process is ending, and what its threads still meet on
    // the way (a connection that breaks, one that cannot be opened) is that loss's.
    if (r.server == state_ && !state_->lost.load()) r.server.reset();
}

std::string ServerWatch::lost_line(const std::string& display_name) {
    return "Lost the connection to the X display " + display_name + ": ending";
}

bool ServerWatch::lost() const { return state_->lost.load(); }

const std::string& ServerWatch::name() const { return state_->name; }

void ServerWatch::found_gone() { tell(*state_); }

bool ServerWatch::found_gone_in_crash() { return !state_->lost.exchange(true); }

bool ServerWatch::server_lost() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.server && r.server->lost.load();
}

int Connection::fd() const { return ConnectionNumber(display_); }

std::optional<XError> Connection::sync_errors() {
    if (!lost()) XSync(display_, False);
    std::lock_guard lock(registry().mutex);
    return std::exchange(state_->first_error, std::nullopt);
}

std::optional<XError> Connection::received_errors() {
    std::lock_guard lock(registry().mutex);
    return std::exchange(state_->first_error, std::nullopt);
}

bool Connection::lost() const { return state_->lost.load(); }

void XFreeDeleter::operator()(void* data) const {
    if (data) XFree(data);
}

}  // namespace xlink
