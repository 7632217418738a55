// The hooks and the replay against a real X server: input injected by another client
// reaches `listen`, `simulate` moves and clicks, and `simulate_on_window` finds a window
// and clicks and posts into it.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

// Xlib's event-type macros share their names with the event kinds.
namespace xevent {
constexpr int key_press = KeyPress;
constexpr int button_press = ButtonPress;
constexpr int button_release = ButtonRelease;
}  // namespace xevent
#undef KeyPress
#undef KeyRelease
#undef ButtonPress
#undef ButtonRelease

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/print.hpp"
#include "wendle/listen.hpp"
#include "wendle/simulate.hpp"
#include "xvfb.hpp"

namespace {

using namespace wendle;
using namespace wendle::input_event_kind;
using namespace std::chrono_literals;

// Runs `listen` on a thread of its own and keeps what arrives.
class Listening {
public:
    explicit Listening(std::vector<HookKind> hooks) {
        thread_ = std::thread([this, hooks] {
            auto result = listen([this](InputEvent e) { keep(std::move(e)); }, hooks, control_);
            std::lock_guard lock(mutex_);
            result_ = std::move(result);
            done_ = true;
        });
    }
    ~Listening() {
        control_->stop();
        if (thread_.joinable()) thread_.join();
    }

    bool ready() { return control_->wait_until_listening(10s); }
    // The listener returned by itself; its result.
    std::optional<common::Expected<void, HookInstallError>> ended(std::chrono::milliseconds patience = 10s) {
        if (!control_->wait_until_finished(patience)) return std::nullopt;
        thread_.join();  // the result is set right after the control hears of the end
        std::lock_guard lock(mutex_);
        return result_;
    }

    // Waits until `count` events other than pointer moves arrived; false when they never do.
    bool wait_for(std::size_t count, std::chrono::milliseconds patience = 10s) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, patience, [&] { return without_moves().size() >= count; });
    }
    std::vector<InputEventKind> kinds() {
        std::lock_guard lock(mutex_);
        return without_moves();
    }
    std::vector<InputEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    void keep(InputEvent e) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(e));
        }
        arrived_.notify_all();
    }
    std::vector<InputEventKind> without_moves() const {
        std::vector<InputEventKind> out;
        for (const auto& e : events_) {
            if (!std::holds_alternative<MouseMove>(e.kind)) out.push_back(e.kind);
        }
        return out;
    }

    std::shared_ptr<ListenControl> control_ = std::make_shared<ListenControl>();
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<InputEvent> events_;
    std::optional<common::Expected<void, HookInstallError>> result_;
    bool done_ = false;
    std::thread thread_;
};

std::string texts(const std::vector<InputEventKind>& kinds) {
    std::string out;
    for (const auto& k : kinds) out += debug_text(k) + " ";
    return out;
}

TEST(X11Listen, InjectedKeysAndButtonsArriveAsTheirKinds) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    Listening listening({HookKind::Keyboard, HookKind::Mouse});
    ASSERT_TRUE(listening.ready());

    x.key("Super_L", true);
    x.key("e", true);
    x.key("e", false);
    x.key("Super_L", false);
    x.key("KP_Enter", true);  // the keypad's Enter is a key of its own here
    x.key("KP_Enter", false);
    x.button(2, true);
    x.button(2, false);
    x.button(9, true);  // the second side button
    x.button(9, false);
    x.button(4, true);  // one notch up: the press is the step, the release nothing
    x.button(4, false);
    x.button(7, true);
    x.button(7, false);

    const std::vector<InputEventKind> expected = {
        KeyPress{NamedKey::MetaLeft},
        KeyPress{NamedKey::KeyE},
        KeyRelease{NamedKey::KeyE},
        KeyRelease{NamedKey::MetaLeft},
        KeyPress{NamedKey::KpReturn},
        KeyRelease{NamedKey::KpReturn},
        ButtonPress{HookButton::middle()},
        ButtonRelease{HookButton::middle()},
        ButtonPress{HookButton::unknown(2)},
        ButtonRelease{HookButton::unknown(2)},
        Wheel{0, 1},
        Wheel{1, 0},
    };
    ASSERT_TRUE(listening.wait_for(expected.size())) << texts(listening.kinds());
    EXPECT_EQ(listening.kinds(), expected) << texts(listening.kinds());

    const auto events = listening.events();
    const auto super = std::find_if(events.begin(), events.end(), [](const InputEvent& e) {
        return e.kind == InputEventKind(KeyPress{NamedKey::MetaLeft});
    });
    ASSERT_NE(super, events.end());
    EXPECT_EQ(super->virtual_key, 0x5Bu);  // the Windows codes ride along
    EXPECT_EQ(super->scan_code, 0xE05Bu);
}

TEST(X11Listen, ALostDisplayEndsTheListenerAndTheProcessGoesOn) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    Listening listening({HookKind::Keyboard, HookKind::Mouse});
    ASSERT_TRUE(listening.ready());
    x.key("a", true);
    x.key("a", false);
    ASSERT_TRUE(listening.wait_for(2));

    x.kill_server();
    const auto result = listening.ended();
    ASSERT_TRUE(result) << "the listener still waits on a server that is gone";
    EXPECT_TRUE(result->ok());  // an end, as after a stop
    // (Nothing more is asked of DISPLAY here: another test's new server may take the number.)
}

TEST(X11Listen, KeyboardOnlySeesNoButtons) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    Listening listening({HookKind::Keyboard, HookKind::Keyboard});  // listed twice, installed once
    ASSERT_TRUE(listening.ready());
    x.button(1, true);
    x.button(1, false);
    x.key("a", true);
    x.key("a", false);
    ASSERT_TRUE(listening.wait_for(2));
    EXPECT_EQ(listening.kinds(), (std::vector<InputEventKind>{KeyPress{NamedKey::KeyA}, KeyRelease{NamedKey::KeyA}}));
}

TEST(X11Listen, AnEmptyListWaitsUntilStopped) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    Listening listening({});
    ASSERT_TRUE(listening.ready());
    x.key("a", true);
    x.key("a", false);
    // A short look suffices: the keys above arrive within milliseconds where they arrive at all.
    EXPECT_FALSE(listening.wait_for(1, 300ms)) << texts(listening.kinds());
}

TEST(X11Listen, NoDisplayIsAnInstallError) {
    const char* old = std::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    ::setenv("DISPLAY", ":4711", 1);
    auto control = std::make_shared<ListenControl>();
    const auto keys = listen([](InputEvent) {}, {HookKind::Mouse, HookKind::Keyboard}, control);
    const auto mouse = listen([](InputEvent) {}, {HookKind::Mouse}, control);
    if (old)
        ::setenv("DISPLAY", saved.c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    ASSERT_FALSE(keys.ok());
    EXPECT_EQ(debug_text(keys.error()), "KeyHookError(1)");  // the keyboard comes first
    ASSERT_FALSE(mouse.ok());
    EXPECT_EQ(debug_text(mouse.error()), "MouseHookError(1)");
}

TEST(X11Simulate, ReplayedInputComesBackThroughTheHooks) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    Listening listening({HookKind::Keyboard, HookKind::Mouse});
    ASSERT_TRUE(listening.ready());

    const std::vector<InputEventKind> replayed = {
        KeyPress{NamedKey::ControlLeft},
        KeyPress{HookKey::raw(RawKeyKind::ScanCode, 0x2E)},  // KeyC by its scan code
        KeyRelease{HookKey::unknown(0x43)},                  // and by its virtual-key code
        KeyRelease{NamedKey::ControlLeft},
        ButtonPress{HookButton::left()},
        ButtonRelease{HookButton::left()},
        ButtonPress{HookButton::unknown(1)},
        ButtonRelease{HookButton::unknown(1)},
        Wheel{-2, 1},  // horizontal first
    };
    for (const auto& kind : replayed) ASSERT_TRUE(simulate(kind).ok()) << debug_text(kind);

    const std::vector<InputEventKind> expected = {
        KeyPress{NamedKey::ControlLeft},
        KeyPress{NamedKey::KeyC},
        KeyRelease{NamedKey::KeyC},
        KeyRelease{NamedKey::ControlLeft},
        ButtonPress{HookButton::left()},
        ButtonRelease{HookButton::left()},
        ButtonPress{HookButton::unknown(1)},
        ButtonRelease{HookButton::unknown(1)},
        Wheel{-1, 0},
        Wheel{-1, 0},
        Wheel{0, 1},
    };
    ASSERT_TRUE(listening.wait_for(expected.size())) << texts(listening.kinds());
    EXPECT_EQ(listening.kinds(), expected) << texts(listening.kinds());
}

struct Pointer {
    int x = 0;
    int y = 0;
    friend bool operator==(const Pointer&, const Pointer&) = default;
};

// Where the pointer is, and the modifier and button mask (Button1Mask ...) of the moment.
std::pair<Pointer, unsigned> query_pointer() {
    Display* d = XOpenDisplay(nullptr);
    ::Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
    XCloseDisplay(d);
    return {{x, y}, mask};
}

Pointer pointer() { return query_pointer().first; }

// The pointer buttons held down now.
unsigned buttons_down() {
    return query_pointer().second & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
}

TEST(X11Simulate, MovesThePointer) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    struct Case {
        double x, y;
        Pointer at;
    };
    const Case cases[] = {
        {123, 456, {123, 456}},
        {10.9, 20.2, {10, 20}},  // toward zero
        {1e12, -5, {1919, 0}},   // far off the screen: kept on its edge, never wrapped
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(simulate(MouseMove{c.x, c.y}).ok());
        EXPECT_EQ(pointer(), c.at) << c.x << "," << c.y;
    }
}

TEST(X11Simulate, RefusesWhatItCannotReplay) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    const InputEventKind refused[] = {
        ButtonPressAt{HookButton::left(), 1, 1},  // a point is window business
        ButtonReleaseAt{HookButton::left(), 1, 1},
        Wheel{40000, 0},  // beyond a wheel message
        Wheel{0, -32769},
        ButtonPress{HookButton::unknown(0)},      // no such extra button
        ButtonPress{HookButton::unknown(193)},    // X button 200: refused by the server, after
        ButtonRelease{HookButton::unknown(193)},  //   the request went out
        KeyPress{NamedKey::Function},             // no code for it
        KeyPress{HookKey::raw(RawKeyKind::MacVirtualKeycode, 3)},
    };
    for (const auto& kind : refused) EXPECT_FALSE(simulate(kind).ok()) << debug_text(kind);
    EXPECT_TRUE(simulate(Wheel{0, 0}).ok());  // nothing to do is no failure
}

// A plain X window of our own, to post into.
class TestWindow {
public:
    TestWindow(const char* title, const char* class_name, bool shown, int x = 100, int y = 50) {
        display_ = XOpenDisplay(nullptr);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, 300, 200, 0, 0, 0);
        XStoreName(display_, window_, title);
        XClassHint hint{};
        std::string name = class_name;
        hint.res_name = name.data();
        hint.res_class = name.data();
        XSetClassHint(display_, window_, &hint);
        XSelectInput(display_, window_,
                     ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask | PointerMotionMask |
                         StructureNotifyMask);
        if (shown) {
            XMapWindow(display_, window_);
            wait_for(MapNotify);
        }
        XSync(display_, False);
    }
    ~TestWindow() {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    ::Window id() const { return window_; }
    // A child window that takes buttons, shown at once.
    ::Window add_child(int x, int y, unsigned width, unsigned height) {
        const ::Window child = XCreateSimpleWindow(display_, window_, x, y, width, height, 0, 0, 0);
        XSelectInput(display_, child, ButtonPressMask | ButtonReleaseMask);
        XMapWindow(display_, child);
        XSync(display_, False);
        return child;
    }

    // The next event of `type`, skipping others; nothing when none comes.
    std::optional<XEvent> wait_for(int type) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(display_) > 0) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type == type) return e;
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, 100);
        }
        return std::nullopt;
    }

private:
    Display* display_ = nullptr;
    ::Window window_ = 0;
};

TEST(X11SimulateOnWindow, FindsTheWindowAndClicksAtThePoint) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    TestWindow window("Wendle Test Window", "WendleTest", true);
    x.move_pointer({700, 600});
    struct Case {
        WindowTarget target;
        const char* why;
    };
    const Case cases[] = {
        {WindowTarget::text("WendleTest"), "by class"},
        {WindowTarget::text("Wendle Test Window"), "by title"},
        {WindowTarget::text("test WINDOW"), "by part of the title, any case"},
        {WindowTarget::handle(window.id()), "by handle"},
    };
    for (const auto& c : cases) {
        common::PrintedLines captured;
        ASSERT_TRUE(simulate_on_window(ButtonPressAt{HookButton::left(), 30, 40}, c.target).ok()) << c.why;
        ASSERT_TRUE(simulate_on_window(ButtonReleaseAt{HookButton::left(), 30, 40}, c.target).ok()) << c.why;
        EXPECT_EQ(captured.text(), "WENDLE: result: 1\nWENDLE: result: 1\n") << c.why;
        for (const int type : {xevent::button_press, xevent::button_release}) {
            const auto event = window.wait_for(type);
            ASSERT_TRUE(event) << c.why;
            EXPECT_EQ(event->xbutton.button, 1u) << c.why;
            EXPECT_EQ(event->xbutton.x, 30) << c.why;
            EXPECT_EQ(event->xbutton.y, 40) << c.why;
            EXPECT_FALSE(event->xbutton.send_event) << c.why;  // the window is on top there: a real button
        }
        EXPECT_EQ(pointer(), (Pointer{700, 600})) << c.why << ": the pointer goes back";
    }
    // A release without a click of its own to finish is sent to the window as it stands.
    ASSERT_TRUE(
        simulate_on_window(ButtonReleaseAt{HookButton::right(), -5, 70000}, WindowTarget::handle(window.id())).ok());
    const auto release = window.wait_for(xevent::button_release);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->xbutton.button, 3u);
    EXPECT_EQ(release->xbutton.x, 0);     // clamped
    EXPECT_EQ(release->xbutton.y, 4464);  // the low 16 bits of 70000
    EXPECT_TRUE(release->xbutton.send_event);
}

TEST(X11SimulateOnWindow, AClickReachesTheChildWindowUnderThePoint) {
    struct Case {
        bool covered;
        const char* why;
    };
    const Case cases[] = {
        {false, "on top there: the whole click through XTest at the press, which every program takes"},
        {true, "covered there: a real click would reach the cover, so the child is sent the events"},
    };
    for (const auto& c : cases) {
        fixture::Xvfb x;
        ASSERT_TRUE(x.ok()) << x.error();
        TestWindow window("Parent", "WendleParent", true, 100, 50);
        const ::Window child = window.add_child(50, 60, 100, 80);
        std::optional<TestWindow> cover;
        if (c.covered) cover.emplace("Cover", "WendleCover", true, 100, 50);
        x.move_pointer({700, 600});
        const auto target = WindowTarget::handle(window.id());

        common::PrintedLines captured;
        std::vector<XEvent> got;
        const auto take = [&](int type) {
            if (auto event = window.wait_for(type)) got.push_back(*event);
        };
        ASSERT_TRUE(simulate_on_window(ButtonPressAt{HookButton::left(), 70, 90}, target).ok()) << c.why;
        EXPECT_EQ(pointer(), (Pointer{700, 600})) << c.why << ": the pointer is back at once";
        take(xevent::button_press);
        // On top, the release is in before it is asked for: the button is not held for the program.
        if (!c.covered) take(xevent::button_release);
        ASSERT_TRUE(simulate_on_window(ButtonReleaseAt{HookButton::left(), 70, 90}, target).ok()) << c.why;
        if (c.covered) take(xevent::button_release);
        ASSERT_EQ(got.size(), 2u) << c.why;
        for (const auto& event : got) {
            EXPECT_EQ(event.xbutton.window, child) << c.why;
            EXPECT_EQ(event.xbutton.x, 20) << c.why;  // in the child's own coordinates
            EXPECT_EQ(event.xbutton.y, 30) << c.why;
            EXPECT_EQ(event.xbutton.send_event != 0, c.covered) << c.why;
        }
        EXPECT_EQ(buttons_down(), 0u) << c.why;
        const bool said = captured.text().find("is not on top at 170, 140") != std::string::npos;
        EXPECT_EQ(said, c.covered) << captured.text();
    }
}

TEST(X11SimulateOnWindow, ACoveredClickCarriesTheServersTime) {
    // Programs count clicks by their events' times: xterm took synthetic clicks stamped 0
    // (CurrentTime) for more clicks of the real ones before them, and a double click of two
    // such clicks for two single clicks.
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    TestWindow window("Covered", "WendleCovered", true, 100, 50);
    const ::Window child = window.add_child(50, 60, 100, 80);
    TestWindow cover("Cover", "WendleCover", true, 100, 50);
    // A real click on the cover: the server's time of that moment.
    x.move_pointer({170, 140});
    x.button(1, true);
    x.button(1, false);
    const auto real = cover.wait_for(xevent::button_release);
    ASSERT_TRUE(real);

    const auto target = WindowTarget::handle(window.id());
    std::vector<XEvent> got;
    for (int click = 0; click < 2; ++click) {
        ASSERT_TRUE(simulate_on_window(ButtonPressAt{HookButton::left(), 70, 90}, target).ok());
        std::this_thread::sleep_for(100ms);  // the button held down, as the program holds it
        ASSERT_TRUE(simulate_on_window(ButtonReleaseAt{HookButton::left(), 70, 90}, target).ok());
        for (const int type : {xevent::button_press, xevent::button_release}) {
            const auto event = window.wait_for(type);
            ASSERT_TRUE(event);
            got.push_back(*event);
        }
    }
    ::Time before = real->xbutton.time;
    for (const auto& event : got) {
        EXPECT_EQ(event.xbutton.window, child);
        EXPECT_TRUE(event.xbutton.send_event);
        EXPECT_GE(event.xbutton.time, before) << "on the server's clock, after what came before it";
        EXPECT_LT(event.xbutton.time - real->xbutton.time, 60'000u) << "the server's time of the moment";
        before = event.xbutton.time;
    }
    EXPECT_GE(got[1].xbutton.time - got[0].xbutton.time, 90u) << "held down as long as it was";
    EXPECT_LT(got[2].xbutton.time - got[1].xbutton.time, 250u) << "a double click by the clock";
}

TEST(X11SimulateOnWindow, AClickThatClosesItsWindowIsStillAWholeClick) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    std::optional<TestWindow> window;
    window.emplace("Closing", "WendleClosing", true);
    const auto target = WindowTarget::handle(window->id());
    ASSERT_TRUE(simulate_on_window(ButtonPressAt{HookButton::left(), 30, 40}, target).ok());
    window.reset();  // as a "Close" button does on the click
    common::PrintedLines captured;
    EXPECT_TRUE(simulate_on_window(ButtonReleaseAt{HookButton::left(), 30, 40}, target).ok());
    EXPECT_EQ(captured.text(), "WENDLE: result: 1\n");
    // A second release has no click of its own left: the window is gone.
    EXPECT_FALSE(simulate_on_window(ButtonReleaseAt{HookButton::left(), 30, 40}, target).ok());
}

TEST(X11SimulateOnWindow, ThePointerComesBackAsAMotionInTheWindowUnderIt) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    TestWindow clicked("Clicked", "WendleClicked", true, 100, 50);
    TestWindow home("Home", "WendleHome", true, 600, 400);
    x.move_pointer({700, 500});
    ASSERT_TRUE(home.wait_for(MotionNotify));
    ASSERT_TRUE(simulate_on_window(ButtonPressAt{HookButton::left(), 30, 40}, WindowTarget::handle(clicked.id())).ok());
    // The pointer comes in, and then moves once more inside the window to where it was:
    // a program that takes the place from the coming in and drops a motion to the same
    // point (SDL) sees that last one.
    std::vector<Pointer> motions;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (motions.empty() || motions.back() != Pointer{100, 100}) {
        const auto motion = home.wait_for(MotionNotify);
        ASSERT_TRUE(motion);
        ASSERT_LT(std::chrono::steady_clock::now(), until) << motions.size() << " motions, none back at 100, 100";
        motions.push_back({motion->xmotion.x, motion->xmotion.y});
    }
    EXPECT_GE(motions.size(), 2u);
}

TEST(X11SimulateOnWindow, PostsKeysMovesAndWheel) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    TestWindow window("Keys", "WendleKeys", true, 100, 50);
    const auto target = WindowTarget::handle(window.id());

    ASSERT_TRUE(simulate_on_window(KeyPress{NamedKey::KeyA}, target).ok());
    const auto key = window.wait_for(xevent::key_press);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->xkey.keycode, 38u);

    ASSERT_TRUE(simulate_on_window(MouseMove{150, 80}, target).ok());  // screen point, made relative
    const auto move = window.wait_for(MotionNotify);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->xmotion.x, 50);
    EXPECT_EQ(move->xmotion.y, 30);

    x.move_pointer({110, 70});
    ASSERT_TRUE(simulate_on_window(Wheel{0, -1}, target).ok());
    const auto wheel = window.wait_for(xevent::button_press);
    ASSERT_TRUE(wheel);
    EXPECT_EQ(wheel->xbutton.button, 5u);  // one notch down
    EXPECT_EQ(wheel->xbutton.x, 10);
    EXPECT_EQ(wheel->xbutton.y, 20);
}

TEST(X11SimulateOnWindow, RefusesWhatItCannotPost) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    TestWindow window("Refusing", "WendleRefusing", true);
    const auto target = WindowTarget::handle(window.id());
    const InputEventKind refused[] = {
        KeyPress{HookKey::raw(RawKeyKind::ScanCode, 0x1E)},  // raw keys are not posted
        ButtonPress{HookButton::left()},                     // a button needs a point
        ButtonPressAt{HookButton::unknown(1), 1, 1},
    };
    for (const auto& kind : refused) EXPECT_FALSE(simulate_on_window(kind, target).ok()) << debug_text(kind);
    EXPECT_FALSE(simulate_on_window(KeyPress{NamedKey::KeyA}, WindowTarget::text("no such window anywhere")).ok());
    EXPECT_FALSE(simulate_on_window(KeyPress{NamedKey::KeyA}, WindowTarget::handle(0x7fffff)).ok());
}

TEST(X11SimulateOnWindow, AHiddenWindowFallsBackToTheTitleSearch) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    TestWindow hidden("Hidden", "SharedName", false);
    TestWindow shown("A SharedName shown", "Other", true);
    ASSERT_TRUE(simulate_on_window(KeyPress{NamedKey::KeyB}, WindowTarget::text("SharedName")).ok());
    const auto key = shown.wait_for(xevent::key_press);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->xkey.keycode, 56u);
}

}  // namespace
