#include "wendle/simulate.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "common/print.hpp"
#include "wendle/windows/messages.hpp"
#include "wendle/x11_keys.hpp"
#include "window_lookup.hpp"
#include "xlink/xtest.hpp"

#include <X11/Xatom.h>

namespace wendle {

namespace {

using Result = common::Expected<void, SimulateError>;
constexpr SimulateError failed{};

// X's buttons: 1 left, 2 middle, 3 right, 4-7 the wheel, 8 and up the extra buttons.
std::optional<unsigned> x_button(const HookButton& button) {
    if (std::holds_alternative<hook_button::Left>(button)) return 1u;
    if (std::holds_alternative<hook_button::Middle>(button)) return 2u;
    if (std::holds_alternative<hook_button::Right>(button)) return 3u;
    const auto number = std::get<hook_button::Unknown>(button).number;
    if (number == 0 || number > 255 - 7) return std::nullopt;
    return number + 7;
}

// The button of one notch in a direction: 4 up, 5 down, 6 left, 7 right.
unsigned wheel_button(bool vertical, std::int64_t delta) {
    if (vertical) return delta > 0 ? 4u : 5u;
    return delta > 0 ? 7u : 6u;
}

// A wheel turn longer than a wheel message can carry is refused, as the system-wide replay
// refuses it; one notch is one press and release, so this also bounds the events sent.
bool wheel_in_range(std::int64_t delta) { return delta >= -32768 && delta <= 32767; }

std::uint64_t notch_count(std::int64_t delta) { return static_cast<std::uint64_t>(delta < 0 ? -delta : delta); }

// The protocol carries 16-bit coordinates; a point far off the screen must stay far off it
// in the same direction rather than wrap around onto it.
int protocol_coordinate(double value) {
    return std::clamp(windows::saturating_i32(value), std::int32_t{-32768}, std::int32_t{32767});
}

class Injector {
public:
    explicit Injector(xlink::Connection& connection) : connection_(connection), display_(connection.display()) {}

    Result operator()(const input_event_kind::KeyPress& k) { return key(k.key, true); }
    Result operator()(const input_event_kind::KeyRelease& k) { return key(k.key, false); }
    Result operator()(const input_event_kind::ButtonPress& b) { return button(b.button, true); }
    Result operator()(const input_event_kind::ButtonRelease& b) { return button(b.button, false); }
    Result operator()(const input_event_kind::ButtonPressAt&) { return failed; }
    Result operator()(const input_event_kind::ButtonReleaseAt&) { return failed; }
    Result operator()(const input_event_kind::MouseMove& m) {
        const int screen = DefaultScreen(display_);
        if (DisplayWidth(display_, screen) == 0 || DisplayHeight(display_, screen) == 0) return failed;
        return sent(xlink::fake_motion(connection_, protocol_coordinate(m.x), protocol_coordinate(m.y)));
    }
    Result operator()(const input_event_kind::Wheel& w) {
        if (w.delta_x != 0 && !wheel_in_range(w.delta_x)) return failed;
        // Horizontal first, as the system-wide replay does; a failing vertical turn leaves the
        // horizontal one done.
        if (auto r = notches(false, w.delta_x); !r) return r;
        // The server judges requests only as it handles them: a refused horizontal turn must
        // stop the vertical one from going out.
        if (w.delta_x != 0 && refused()) return failed;
        if (w.delta_y != 0 && !wheel_in_range(w.delta_y)) return failed;
        return notches(true, w.delta_y);
    }

private:
    Result key(const HookKey& hook_key, bool press) {
        const auto code = x11_keycode_of(hook_key);
        if (!code) return failed;
        return sent(xlink::fake_key(connection_, *code, press));
    }
    Result button(const HookButton& hook_button, bool press) {
        const auto number = x_button(hook_button);
        if (!number) return failed;
        return sent(xlink::fake_button(connection_, *number, press));
    }
    Result notches(bool vertical, std::int64_t delta) {
        const unsigned b = wheel_button(vertical, delta);
        for (std::uint64_t i = 0; i < notch_count(delta); ++i) {
            if (auto r = sent(xlink::fake_button(connection_, b, true)); !r) return r;
            if (auto r = sent(xlink::fake_button(connection_, b, false)); !r) return r;
        }
        return {};
    }
    static Result sent(bool queued) { return queued ? Result{} : Result{failed}; }
    bool refused() { return connection_.sync_errors().has_value() || connection_.lost(); }

    xlink::Connection& connection_;
    Display* display_;
};

// The server's time now, as an event the server made now would carry it; CurrentTime when
// the server does not say. Programs count clicks by their events' times (a press soon after
// the last release is the next click of a double click), and a synthetic event stamped
// CurrentTime (0) reads there as "never" or as long after the last real click: xterm then
// never saw a double click in synthetic clicks alone, and after real clicks went on counting
// from them (one synthetic double click selected a line). A property change of our own
// window is the server's clock read back: it stamps the notice as it handles the request.
Time server_time(xlink::Connection& connection) {
    Display* display = connection.display();
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const ::Window clock = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly, nullptr,
                                         CWEventMask, &attributes);
    static const unsigned char nothing[1] = {0};
    XChangeProperty(display, clock, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nothing, 0);
    Time time = CurrentTime;
    XEvent event{};
    // The notice is sent as the change is handled, so it is in once the server has handled
    // every request so far.
    if (!connection.sync_errors() && XCheckTypedWindowEvent(display, clock, PropertyNotify, &event)) {
        time = event.xproperty.time;
    }
    XDestroyWindow(display, clock);
    return time;
}

// A click into one window goes in the way the window's program takes it. X programs read
// buttons in child windows (an Xt button is a window of its own), and some ignore synthetic
// events (GTK 3 reads buttons through XInput 2 only). So where the window is what is seen at
// the point, the click goes in through XTest at that point, as the user's own would, and the
// pointer goes back where it was. Where something covers the window at the point, a real
// click would reach what covers it: the press and the release then go in as synthetic events
// to the deepest window under the point that takes buttons.
class WindowClick {
public:
    WindowClick(xlink::Connection& connection, unsigned button)
        : connection_(connection), display_(connection.display()), button_(button) {}

    // Whether `window` is what is seen at the screen point `at`.
    bool on_top(::Window window, x11::Point at) {
        const auto seen = x11::windows_at(connection_, DefaultRootWindow(display_), at);
        return std::find(seen.begin(), seen.end(), window) != seen.end();
    }

    // The whole click at once. The desktop has one pointer and one set of buttons: held down
    // for the program, the button would swallow the user's own next press (the second of a
    // double click), and the pointer would not follow the user's hand meanwhile.
    Result real(x11::Point at) {
        const auto was = x11::pointer_position(display_);
        // Back through a neighbouring pixel: some toolkits (SDL among them) take the pointer's
        // place from motion inside their window, not from its coming in, and would go on
        // with a stale one until the user moves the mouse.
        const x11::Point beside{was.x > 0 ? was.x - 1 : was.x + 1, was.y};
        const bool queued = xlink::fake_motion(connection_, at.x, at.y) &&
                            xlink::fake_button(connection_, button_, true) &&
                            xlink::fake_button(connection_, button_, false) &&
                            xlink::fake_motion(connection_, beside.x, beside.y) &&
                            xlink::fake_motion(connection_, was.x, was.y);
        if (!queued || refused()) return failed;
        return {};
    }

    // The press or the release alone, to the deepest window under the point inside `window`
    // (cover or not) that some client takes buttons from, as a real one would propagate up
    // to it.
    Result synthetic(::Window window, x11::Point at, bool press) {
        const long mask = press ? ButtonPressMask : ButtonReleaseMask;
        auto path = x11::windows_at(connection_, window, at);
        path.insert(path.begin(), window);
        auto receiver = path.rbegin();
        while (std::next(receiver) != path.rend() && !takes(*receiver, mask)) ++receiver;
        XEvent event{};
        auto& b = event.xbutton;
        b.type = press ? x11::button_press_event : x11::button_release_event;
        b.display = display_;
        b.window = *receiver;
        b.root = DefaultRootWindow(display_);
        b.subwindow = receiver == path.rbegin() ? None : *std::prev(receiver);
        b.time = server_time(connection_);
        b.x_root = at.x;
        b.y_root = at.y;
        ::Window child = 0;
        XTranslateCoordinates(display_, b.root, b.window, at.x, at.y, &b.x, &b.y, &child);
        b.same_screen = True;
        b.button = button_;
        (void)connection_.sync_errors();  // earlier requests' errors are not this event's
        const Status status = XSendEvent(display_, b.window, False, mask, &event);
        if (status == 0 || refused()) return failed;
        return {};
    }

private:
    bool takes(::Window w, long mask) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, w, &attributes) != 0 && (attributes.all_event_masks & mask) != 0;
    }
    bool refused() { return connection_.sync_errors().has_value() || connection_.lost(); }

    xlink::Connection& connection_;
    Display* display_;
    unsigned button_;
};

// The press that last went in as a whole click: its release has nothing left to do, also
// once the click has closed the window. One for the process, as the pointer is one; any
// thread may replay.
class WholeClick {
public:
    static void remember(std::optional<std::pair<WindowTarget, unsigned>> click) {
        const std::lock_guard lock(mutex_);
        last_ = std::move(click);
    }
    // True, and forgotten, when the press of this release went in as a whole click.
    static bool take(const WindowTarget& target, unsigned button) {
        const std::lock_guard lock(mutex_);
        if (!last_ || last_->first.target != target.target || last_->second != button) return false;
        last_.reset();
        return true;
    }

private:
    static inline std::mutex mutex_;
    static inline std::optional<std::pair<WindowTarget, unsigned>> last_;
};

// Input into one window: keys, moves and the wheel as synthetic events, the way a program
// posts messages to another's window; buttons at a point as `WindowClick` delivers them.
class Poster {
public:
    Poster(xlink::Connection& connection, const WindowTarget& target, ::Window window, x11::Point origin)
        : connection_(connection), display_(connection.display()), target_(target), window_(window), origin_(origin) {}

    Result operator()(const input_event_kind::KeyPress& k) { return key(k.key, true); }
    Result operator()(const input_event_kind::KeyRelease& k) { return key(k.key, false); }
    Result operator()(const input_event_kind::ButtonPress&) { return failed; }
    Result operator()(const input_event_kind::ButtonRelease&) { return failed; }
    Result operator()(const input_event_kind::ButtonPressAt& b) { return button_at(b.button, b.x, b.y, true); }
    Result operator()(const input_event_kind::ButtonReleaseAt& b) { return button_at(b.button, b.x, b.y, false); }
    Result operator()(const input_event_kind::MouseMove& m) {
        const auto lparam = windows::point_lparam(windows::saturating_i32(m.x), windows::saturating_i32(m.y), origin_.x,
                                                  origin_.y);
        XEvent event{};
        auto& motion = event.xmotion;
        motion.type = MotionNotify;
        fill(motion, low_word(lparam), high_word(lparam));
        return post(event, PointerMotionMask);
    }
    Result operator()(const input_event_kind::Wheel& w) {
        if (!wheel_in_range(w.delta_x) || !wheel_in_range(w.delta_y)) return failed;
        const auto cursor = x11::pointer_position(display_);
        const auto lparam = windows::point_lparam(cursor.x, cursor.y, origin_.x, origin_.y);
        // Vertical first, then horizontal; a failing post stops at once.
        for (const auto& [vertical, delta] : {std::pair{true, w.delta_y}, std::pair{false, w.delta_x}}) {
            const unsigned b = wheel_button(vertical, delta);
            for (std::uint64_t i = 0; i < notch_count(delta); ++i) {
                if (auto r = button_event(b, low_word(lparam), high_word(lparam), true); !r) return r;
                if (auto r = button_event(b, low_word(lparam), high_word(lparam), false); !r) return r;
            }
        }
        return {};
    }

private:
    static int low_word(std::uint32_t lparam) { return static_cast<std::int16_t>(lparam & 0xFFFFu); }
    static int high_word(std::uint32_t lparam) { return static_cast<std::int16_t>(lparam >> 16); }

    template <class E>
    void fill(E& e, int x, int y) const {
        e.display = display_;
        e.window = window_;
        e.root = DefaultRootWindow(display_);
        e.subwindow = None;
        e.time = CurrentTime;
        e.x = x;
        e.y = y;
        e.x_root = origin_.x + x;
        e.y_root = origin_.y + y;
        e.same_screen = True;
    }

    Result button_at(const HookButton& hook_button, double x, double y, bool press) {
        if (std::holds_alternative<hook_button::Unknown>(hook_button)) return failed;
        const unsigned number = *x_button(hook_button);
        const auto lparam = windows::button_lparam(x, y);
        // Unsigned here: a point saturates at the window's corner, never wraps below it.
        const x11::Point at{origin_.x + static_cast<int>(lparam & 0xFFFFu), origin_.y + static_cast<int>(lparam >> 16)};
        WindowClick click(connection_, number);
        Result result;
        if (press) {
            const bool on_top = click.on_top(window_, at);
            const bool whole = on_top && xlink::has_xtest(connection_);
            if (!on_top) {
                common::print_line(
                    "WENDLE: window {:#x} is not on top at {}, {}: the click goes in as a synthetic event, "
                    "which some programs ignore",
                    window_, at.x, at.y);
            }
            result = whole ? click.real(at) : click.synthetic(window_, at, true);
            WholeClick::remember(whole && result.ok() ? std::optional(std::pair(target_, number)) : std::nullopt);
        } else {
            result = click.synthetic(window_, at, false);
        }
        common::print_line("WENDLE: result: {}", result.ok() ? 1 : 0);
        return result;
    }

    Result key(const HookKey& hook_key, bool press) {
        if (hook_key.is_raw()) return failed;
        const auto code = x11_keycode_of(hook_key);
        if (!code) return failed;
        XEvent event{};
        auto& k = event.xkey;
        k.type = press ? x11::key_press_event : x11::key_release_event;
        fill(k, 0, 0);
        k.keycode = *code;
        return post(event, press ? KeyPressMask : KeyReleaseMask);
    }

    Result button_event(unsigned number, int x, int y, bool press) {
        XEvent event{};
        auto& b = event.xbutton;
        b.type = press ? x11::button_press_event : x11::button_release_event;
        fill(b, x, y);
        b.button = number;
        return post(event, press ? ButtonPressMask : ButtonReleaseMask);
    }

    Result post(XEvent& event, long mask) {
        (void)connection_.sync_errors();  // earlier requests' errors are not this event's
        const Status status = XSendEvent(display_, window_, False, mask, &event);
        if (status == 0 || connection_.sync_errors() || connection_.lost()) return failed;
        return {};
    }

    xlink::Connection& connection_;
    Display* display_;
    const WindowTarget& target_;
    ::Window window_;
    x11::Point origin_;
};

}  // namespace

common::Expected<void, SimulateError> simulate(const InputEventKind& kind) {
    auto connection = xlink::Connection::open();
    if (!connection || !xlink::has_xtest(*connection)) return failed;
    const auto result = std::visit(Injector(*connection), static_cast<const InputEventKind::variant&>(kind));
    if (!result) return result;
    // XTest queues its requests without an answer: a button or key the server's device does
    // not have is refused only once the server gets to it, so wait for its verdict.
    if (connection->sync_errors() || connection->lost()) return failed;
    return result;
}

common::Expected<void, SimulateError> simulate_on_window(const InputEventKind& kind, const WindowTarget& target) {
    if (const auto* release = std::get_if<input_event_kind::ButtonReleaseAt>(&kind)) {
        const auto button = x_button(release->button);
        if (button && WholeClick::take(target, *button)) {
            common::print_line("WENDLE: result: 1");
            return {};
        }
    }
    auto connection = xlink::Connection::open();
    if (!connection) return failed;
    const auto window = x11::resolve_window(*connection, target);
    if (!window) return failed;
    const auto origin = x11::window_origin(*connection, *window);
    if (!origin) return failed;
    return std::visit(Poster(*connection, target, *window, *origin), static_cast<const InputEventKind::variant&>(kind));
}

}  // namespace wendle
