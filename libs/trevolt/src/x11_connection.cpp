#include "x11_connection.hpp"

#include <X11/Xlib.h>

#include <mutex>
#include <unordered_map>

namespace trevolt::x11 {

namespace {

struct Router {
    std::mutex mutex;
    std::unordered_map<Display*, std::optional<XError>> errors;
    XErrorHandler previous = nullptr;
};

Router& router() {
    // Never destroyed: a connection closed during static destruction still finds it.
    static auto* r = new Router;
    return *r;
}

int route_error(Display* display, XErrorEvent* event) {
    auto& r = router();
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(r.mutex);
        if (auto it = r.errors.find(display); it != r.errors.end()) {
            if (!it->second) it->second = XError{event->error_code, event->request_code, event->minor_code};
            return 0;
        }
        previous = r.previous;
    }
    return previous ? previous(display, event) : 0;
}

// Someone (a test fixture, the engine's monitor code) may have set a handler since the last
// connection opened; putting ours back in front keeps our errors ours and passes theirs on.
void install_router() {
    auto& r = router();
    XErrorHandler previous = XSetErrorHandler(route_error);
    if (previous != route_error) {
        std::lock_guard lock(r.mutex);
        r.previous = previous;
    }
}

}  // namespace

std::unique_ptr<Connection> Connection::open() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    {
        std::lock_guard lock(router().mutex);
        router().errors.emplace(display, std::nullopt);
    }
    install_router();
    return std::unique_ptr<Connection>(new Connection(display));
}

Connection::~Connection() {
    XCloseDisplay(display_);
    std::lock_guard lock(router().mutex);
    router().errors.erase(display_);
}

std::optional<XError> Connection::sync_errors() {
    XSync(display_, False);
    std::lock_guard lock(router().mutex);
    auto& slot = router().errors[display_];
    auto out = slot;
    slot.reset();
    return out;
}

}  // namespace trevolt::x11
