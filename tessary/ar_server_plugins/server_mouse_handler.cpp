#include "tessary/ar_server_plugins/server_mouse_handler.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <climits>
#include <cmath>
#include <mutex>
#include <set>
#include <utility>
#include <variant>

#include <glm/geometric.hpp>

#include "pendrel/stop.hpp"

namespace tessary {

namespace {

// The X client libraries are opened when the mouse output starts, not linked: the other
// outputs run on machines without them.
struct XFunctions {
    decltype(&XOpenDisplay) open_display = nullptr;
    decltype(&XCloseDisplay) close_display = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XSetErrorHandler) set_error_handler = nullptr;
    decltype(&XTestQueryExtension) query_extension = nullptr;
    decltype(&XTestFakeRelativeMotionEvent) fake_relative_motion = nullptr;
};

template <class F>
bool look_up(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(::dlsym(library, name));
    return out != nullptr;
}

// Loaded once for the process and never unloaded: connections and the error handler point into them.
ketterin::Expected<const XFunctions*, InputSimulatorError> x_functions() {
    static const auto loaded = []() -> ketterin::Expected<XFunctions, InputSimulatorError> {
        void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NODELETE);
        void* xtst = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_NODELETE);
        if (x11 == nullptr || xtst == nullptr) return InputSimulatorError{"the X11 and XTest libraries are not available"};
        XFunctions f;
        const bool found = look_up(x11, "XOpenDisplay", f.open_display) &&
                           look_up(x11, "XCloseDisplay", f.close_display) && look_up(x11, "XFlush", f.flush) &&
                           look_up(x11, "XSetErrorHandler", f.set_error_handler) &&
                           look_up(xtst, "XTestQueryExtension", f.query_extension) &&
                           look_up(xtst, "XTestFakeRelativeMotionEvent", f.fake_relative_motion);
        if (!found) return InputSimulatorError{"the X11 and XTest libraries lack a needed function"};
        return f;
    }();
    if (!loaded) return loaded.error();
    return &loaded.value();
}

// Xlib has one error handler for the process. Ours swallows errors on the simulators' own
// connections (a failed move is not worth ending the program over) and passes every other
// error to whichever handler was there before.
struct SimulatorDisplays {
    std::mutex mutex;
    std::set<Display*> displays;
    XErrorHandler previous = nullptr;
    bool installed = false;
};

SimulatorDisplays& simulator_displays() {
    // Never destroyed: an X error may arrive while static objects are torn down at exit.
    static auto* displays = new SimulatorDisplays;
    return *displays;
}

int on_x_error(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        auto& ours = simulator_displays();
        std::lock_guard lock(ours.mutex);
        if (ours.displays.count(display) != 0) return 0;
        previous = ours.previous;
    }
    return previous != nullptr ? previous(display, event) : 0;
}

class XTestSimulator final : public InputSimulator {
public:
    XTestSimulator(const XFunctions& x, Display* display) : x_(x), display_(display) {
        auto& ours = simulator_displays();
        std::lock_guard lock(ours.mutex);
        ours.displays.insert(display_);
        if (!ours.installed) {
            ours.previous = x_.set_error_handler(on_x_error);
            ours.installed = true;
        }
    }
    XTestSimulator(const XTestSimulator&) = delete;
    XTestSimulator& operator=(const XTestSimulator&) = delete;

    ~XTestSimulator() override {
        x_.close_display(display_);
        auto& ours = simulator_displays();
        std::lock_guard lock(ours.mutex);
        ours.displays.erase(display_);
    }

    ketterin::Expected<void, InputSimulatorError> move_relative(int dx, int dy) override {
        if (x_.fake_relative_motion(display_, dx, dy, CurrentTime) == 0) {
            return InputSimulatorError{"the X server refused the pointer motion"};
        }
        // Flushed, not synced: a move must not wait for the server's round trip, and its
        // errors arrive at the handler above either way.
        x_.flush(display_);
        return {};
    }

private:
    const XFunctions& x_;
    Display* display_;
};

}  // namespace

InputSimulatorResult create_xtest_simulator() {
    auto x = x_functions();
    if (!x) return x.error();
    const XFunctions& f = *x.value();
    Display* display = f.open_display(nullptr);
    if (display == nullptr) return InputSimulatorError{"cannot open the X display"};
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (f.query_extension(display, &event_base, &error_base, &major, &minor) == 0) {
        f.close_display(display);
        return InputSimulatorError{"the X server has no XTest extension"};
    }
    return std::unique_ptr<InputSimulator>(std::make_unique<XTestSimulator>(f, display));
}

void ServerMouseHandler::build(ostrel::App& app) {
    MouseEventHandler handler;
    handler.sensitivity = sensitivity;
    handler.use_hid_driver = use_hid_driver;
    handler.invert = invert;
    if (!use_hid_driver) {
        if (!create_simulator) pendrel::stop("Failed to create input simulator: none given");
        auto created = create_simulator();
        if (!created) pendrel::stop("Failed to create input simulator: " + created.error().text);
        handler.simulator = std::move(created).value();
    }
    app.insert_resource(std::move(handler));
    app.add_systems(ostrel::FixedPreUpdate, server_mouse_handler::mouse_server_event_system);
}

namespace server_mouse_handler {

int saturating_pixels(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(value);
}

MouseDelta mouse_delta(const glm::quat& previous, const glm::quat& current, float sensitivity, bool invert) {
    glm::quat d = glm::conjugate(previous) * current;
    // q and -q are the same orientation, and the remapped orientation flips between them as
    // the yaw wraps at ±180°. Without this the small turn across the wrap reads as a turn of
    // almost 360° and throws the cursor thousands of pixels.
    if (d.w < 0.0f) d = -d;
    const glm::vec3 v(d.x, d.y, d.z);
    const float length = glm::length(v);
    float angle = 0.0f;
    glm::vec3 axis(1.0f, 0.0f, 0.0f);
    if (length >= 1e-8f) {
        angle = 2.0f * std::atan2(length, d.w);
        axis = v / length;
    }
    float fx = axis.y * angle * sensitivity;
    float fy = axis.x * angle * sensitivity;
    // A turn to the left (positive about Y) moves the cursor left, a nod up moves it up.
    if (!invert) {
        fx = -fx;
        fy = -fy;
    }
    return {saturating_pixels(fx), saturating_pixels(fy)};
}

void mouse_server_event_system(ostrel::MessageReader<ketterin::FusionEvent> events,
                               ostrel::ResMut<MouseEventHandler> handler) {
    for (const ketterin::FusionEvent& event : events.read()) {
        const auto* update = std::get_if<ketterin::fusion_event::UpdateImu>(&event);
        if (update == nullptr) continue;
        MouseEventHandler& h = *handler;
        if (h.last_orientation) {
            // Each event is measured from the one before and the fraction is dropped, so
            // turns slower than a pixel per step never move the cursor.
            const MouseDelta delta = mouse_delta(*h.last_orientation, update->orientation, h.sensitivity, h.invert);
            if ((delta.dx != 0 || delta.dy != 0) && !h.use_hid_driver && h.simulator) {
                (void)h.simulator->move_relative(delta.dx, delta.dy);  // a lost move is not made up for
            }
        }
        h.last_orientation = update->orientation;
    }
}

}  // namespace server_mouse_handler

}  // namespace tessary
