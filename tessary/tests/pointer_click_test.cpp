// Clicks and presses on screens in a headless app: where a click lands on the picture of
// flat, turned and bent screens, what reaches a monitor or a picked window, and the focus
// highlight's outline.

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/quaternion.hpp>

#include "common/log.hpp"
#include "common/print.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/material.hpp"
#include "screen_support.hpp"
#include "tessary/data/curved_screen.hpp"
#include "tessary/data/pointer.hpp"
#include "tessary/data/screen_mesh.hpp"
#include "tessary/ostrel_plugins/ostrel_input_controller.hpp"
#include "tessary/ostrel_plugins/pointer_focus.hpp"
#include "tessary/ostrel_plugins/screen_arrangement.hpp"

namespace {

using namespace tessary;
using namespace std::chrono_literals;
using corvell::RenderingWindow;
using screen_test::monitor;
using wendle::InputEventKind;
namespace kind = wendle::input_event_kind;

// Single precision is enough here: the bent-screen points built from it are compared with
// tolerances of 1e-3 and 1e-4.
constexpr float pi = 3.1415927f;

// Starts from a monitor record and changes just the name and the kind, so the other fields stay as
// `monitor` filled them. That is why the lines expected further down quote "Monitor 44040199" and
// not "window": 44040199 is 0x2a00007 in decimal.
RenderingWindow picked_window(std::uint32_t id, std::uint32_t width, std::uint32_t height) {
    RenderingWindow r = monitor(id, width, height);
    r.name = "window";
    r.window_type = corvell::rendering_window_type::PickedTarget{true};
    return r;
}

// What the replay was asked to do. Clicks into windows are replayed on their own thread:
// what went into windows is read with `window_events`.
struct Replayed {
    // Filled during the click itself, so a test may read it as soon as `click_at` returns. It has
    // no lock, unlike the events that go into windows.
    std::vector<InputEventKind> desktop;
    struct InWindow {
        InputEventKind event;
        // Stays 0 when the target was not given by a window handle, so a comparison with the
        // picked id then fails.
        unsigned long window = 0;
        // Taken when the event reaches the replay, which lets a test measure how long the button
        // stayed down between press and release.
        std::chrono::steady_clock::time_point at;
    };
    // A plain flag will do, because the desktop replay reads it within the click that the test
    // triggers. `refuse_window` is read on the click thread and is atomic for that reason.
    bool refuse_moves = false;
    std::atomic<bool> refuse_window = false;  // the window's replay fails, as for a window that has closed

    void into_window(InWindow event) {
        {
            // The inner block ends before the notify, so a woken reader does not run straight into
            // a mutex that is still held.
            const std::lock_guard lock(mutex);
            window.push_back(std::move(event));
        }
        arrived.notify_all();
    }
    // What went into windows, once `count` events have (or after a while, when they never do).
    std::vector<InWindow> window_events(std::size_t count) {
        std::unique_lock lock(mutex);
        // The predicate is tested before any waiting, so a count of 0 returns at once with
        // whatever has arrived. On a timeout the list comes back short instead of failing here, so
        // callers must check its size before they index it.
        arrived.wait_for(lock, 10s, [&] { return window.size() >= count; });
        // Returns a copy made while the lock is still held, so the caller can go through it while
        // the click thread adds more.
        return window;
    }

private:
    // Guards the list of window events below, and nothing else in this struct.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<InWindow> window;
};

// A screen of `width` × `height` world units showing a picture of `pixels`.
struct ScreenSetup {
    RenderingWindow source;
    ostrel::Transform transform;
    float width = 4.0f;
    float height = 2.0f;
    // 0 is flat and 1 is half a cylinder. The width is measured along the arc, so bending a screen
    // does not change how wide its picture is.
    float curvature = 0.0f;
    // The size of the captured picture, which may differ from the monitor's or window's own size.
    // Clicks must come out in the target's own pixels, and several cases set the two apart to show
    // that.
    glm::uvec2 pixels{1920, 1080};
};

// A headless app with the resources that the pointer observers read. The test and the callbacks
// inside those resources share the monitor list, the window sizes and the record of replayed
// events through shared pointers, so what a test changes after construction is what the next click
// sees. Set everything up before the first click, as the click thread reads the sizes without a
// lock.
class PointerApp {
public:
    // The shared members are declared with initialisers, so they already point at something when
    // the lambdas below copy them.
    PointerApp() {
        auto& w = app_.world();
        w.insert_resource(data::AppState{});
        // A function instead of a fixed list: it hands out the monitors as they are when asked,
        // which lets a case move or remove a monitor after its screen was made.
        w.insert_resource(data::MonitorList{[m = monitors_] { return *m; }});
        // The first callable stands in for events on the desktop, the second for events into one
        // window.
        const data::InputReplay replay{
            [r = replayed_](const InputEventKind& e) -> common::Expected<void, wendle::SimulateError> {
                // Refuses before recording, so a refused move leaves `desktop` empty.
                if (r->refuse_moves) return wendle::SimulateError{};
                r->desktop.push_back(e);
                return {};
            },
            [r = replayed_](const InputEventKind& e,
                            const wendle::WindowTarget& t) -> common::Expected<void, wendle::SimulateError> {
                const auto* handle = std::get_if<wendle::WindowTarget::Handle>(&t.target);
                // Records before the refusal below is looked at, so a failed press and the release
                // after it both count. The failing case expects two events because of this order.
                r->into_window({e, handle ? handle->id : 0, std::chrono::steady_clock::now()});
                if (r->refuse_window) return wendle::SimulateError{};
                return {};
            }};
        // Read on the click thread: the sizes are set before the first click.
        const data::WindowSizes sizes{[s = window_sizes_](std::uint64_t id) -> std::optional<glm::uvec2> {
            const auto it = s->find(id);
            // An id without an entry plays the part of a window that has closed.
            if (it == s->end()) return std::nullopt;
            return it->second;
        }};
        w.insert_resource(replay);
        w.insert_resource(sizes);
        // Gets the same window replay and the same sizes as the resources above, so clicks that
        // run on its thread end up in the same record.
        w.insert_resource(data::WindowClicks(replay.simulate_on_window, sizes));
    }

    std::vector<RenderingWindow>& monitors() { return *monitors_; }
    std::map<std::uint64_t, glm::uvec2>& window_sizes() { return *window_sizes_; }
    Replayed& replayed() { return *replayed_; }
    data::AppState& state() { return app_.world().resource<data::AppState>(); }
    ostrel::World& world() { return app_.world(); }

    ostrel::Entity screen(const ScreenSetup& setup) {
        data::VideoRendererInfo info;
        info.rendering_window = setup.source;
        info.width = setup.width;
        info.height = setup.height;
        info.curvature = setup.curvature;
        info.pixel_width = setup.pixels.x;
        info.pixel_height = setup.pixels.y;
        // The global transform is worked out here because the tests using this class never run an
        // update, so no system would derive it from the local one before a click reads it.
        const auto e = app_.world().spawn(setup.transform, ostrel::GlobalTransform::from(setup.transform),
                                          std::move(info), data::VideoRenderer{});
        // The observers are attached to this entity, so a click or press triggered on one screen
        // does not run those of another.
        app_.world().add_entity_observer(e, ostrel::make_observer(ostrel::fn<pointer_click>));
        app_.world().add_entity_observer(e, ostrel::make_observer(ostrel::fn<pointer_down>));
        return e;
    }

    // A click whose picking ray met the mesh at `local`, a point in the screen's own space.
    void click_at(ostrel::Entity e, const ScreenSetup& setup, glm::vec3 local, ostrel::Duration held = 50ms,
                  ostrel::PointerButton button = ostrel::PointerButton::Primary) {
        ostrel::HitData hit;
        // A hit is given in world space, so the screen's point goes through its transform here and
        // the click has to undo that. A wrong inverse for a turned or scaled screen would show up
        // as a wrong pixel.
        hit.position = setup.transform.transform_point(local);
        app_.world().trigger(ostrel::Pointer<ostrel::Click>{e, {}, ostrel::Click{button, hit, held}}, e);
    }
    void press(ostrel::Entity e, ostrel::PointerButton button) {
        // The hit is left empty: these presses are about which screen is taken hold of and with
        // which button, not about where it was met.
        app_.world().trigger(ostrel::Pointer<ostrel::Press>{e, {}, ostrel::Press{button, {}}}, e);
    }

private:
    // Shared rather than held directly, because the callbacks stored in the app keep their own
    // share and stay valid whichever side goes first.
    std::shared_ptr<std::vector<RenderingWindow>> monitors_ = std::make_shared<std::vector<RenderingWindow>>();
    std::shared_ptr<std::map<std::uint64_t, glm::uvec2>> window_sizes_ =
        std::make_shared<std::map<std::uint64_t, glm::uvec2>>();
    std::shared_ptr<Replayed> replayed_ = std::make_shared<Replayed>();
    ostrel::App app_;
};

ostrel::Transform standing(glm::vec3 at, glm::quat turn = glm::quat(1, 0, 0, 0)) {
    // The turn is applied first, in the screen's own space, and the half turn after it. The half
    // turn is needed because the mesh has the picture's first row at -y: it takes (x, y, z) to (x,
    // -y, -z), which brings that row to the top.
    return ostrel::Transform{at, half_turn_about_x() * turn, glm::vec3(1.0f)};
}

// The point of a screen's mesh that shows picture position (u, v), as the mesh builds it.
glm::vec3 mesh_point(const ScreenSetup& s, float u, float v) {
    return data::CurvedScreen(s.width, s.height, s.curvature).point({u, v});
}

// Gives the last desktop event as a position. The two negative results lie outside the desktop and
// tell the failures apart: (-1, -1) means nothing was replayed, (-2, -2) that the last event was
// no mouse move.
glm::dvec2 moved_to(const Replayed& r) {
    if (r.desktop.empty()) return {-1, -1};
    const auto* move = std::get_if<kind::MouseMove>(&r.desktop.back());
    return move ? glm::dvec2(move->x, move->y) : glm::dvec2(-2, -2);
}

// The expected cursor is the monitor's place relative to the desktop's top-left corner, plus the
// clicked fraction of the monitor's own size. With a desktop that starts at -1280, pixel 10 of the
// monitor at 0 is 0 + 1280 + 10 = 1290. On the 4K monitor u = 0.75 gives 1920 + 0.75 * 3840 =
// 4800, although its capture is 1920 wide.
TEST(PointerClick, AMonitorScreenSendsTheCursorToThePixelUnderThePointer) {
    struct Case {
        const char* why;
        ScreenSetup screen;
        std::vector<RenderingWindow> desktop;  // the monitor list as it is at the click
        glm::vec2 at;                          // the picture position clicked
        glm::dvec2 cursor;                     // relative to the desktop's top-left corner
    };
    const auto right = monitor(2, 1920, 1080, 1920, 0);
    const auto flat = [](RenderingWindow m) { return ScreenSetup{std::move(m), standing({0, 0, -5})}; };
    // Twice 1920 x 1080 in both directions, so a click scaled by the capture's size would land at
    // half the right distance.
    const auto uhd = monitor(3, 3840, 2160, 1920, 0);
    // One case a row, laid out by hand.
    // clang-format off
    const Case cases[] = {
        {"centre of a flat screen", flat(right), {monitor(1), right}, {0.5f, 0.5f}, {1920 + 960, 540}},
        {"top-left corner as shown", flat(right), {monitor(1), right}, {0.0f, 0.0f}, {1920, 0}},
        {"bottom-right corner as shown", flat(right), {monitor(1), right}, {1.0f, 1.0f}, {1920 + 1920, 1080}},
        {"pixel (100, 50) of a monitor at (1920, 0)", flat(right), {monitor(1), right}, {100 / 1920.0f, 50 / 1080.0f},
         {2020, 50}},
        {"a monitor left of the primary: the desktop starts at -1280",
         flat(monitor(1)),
         {monitor(5, 1280, 1024, -1280, 0), monitor(1)},
         {10 / 1920.0f, 10 / 1080.0f},
         {1290, 10}},
        // The picture is captured at 1920 x 1080 but the monitor has four times the pixels.
        {"a 4K monitor: its own size, not the capture's", ScreenSetup{uhd, standing({0, 0, -5}), 6, 3.375f, 0, {1920, 1080}},
         {monitor(1), uhd}, {0.75f, 0.5f}, {1920 + 2880, 1080}},
        {"a monitor that moved since its screen was made", flat(right), {monitor(1), monitor(2, 1920, 1080, 0, 1080)},
         {0.5f, 0.5f}, {960, 1080 + 540}},
        {"a screen turned 60 degrees about the vertical",
         ScreenSetup{right, standing({-4, 0, -1}, glm::angleAxis(-1.0471976f, glm::vec3(0, 1, 0)))},
         {monitor(1), right}, {0.9f, 0.25f}, {1920 + 0.9 * 1920, 0.25 * 1080}},
        {"a screen bent into half a cylinder, near its left edge",
         ScreenSetup{right, standing({0, 0, -5}), 6, 3.375f, 1.0f}, {monitor(1), right}, {0.05f, 0.5f},
         {1920 + 0.05 * 1920, 540}},
        {"a half-bent screen, right of the middle", ScreenSetup{right, standing({0, 0, -5}), 6, 3.375f, 0.5f},
         {monitor(1), right}, {0.7f, 0.2f}, {1920 + 0.7 * 1920, 0.2 * 1080}},
        {"a scaled screen", ScreenSetup{right, {glm::vec3(0, 0, -5), half_turn_about_x(), glm::vec3(2, 2, 1)}},
         {monitor(1), right}, {0.25f, 0.75f}, {1920 + 480, 810}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PointerApp app;
        // The screen keeps the record it was made with, while this is the list at the click. In
        // the case of the moved monitor the two disagree and the list must win.
        app.monitors() = c.desktop;
        const auto e = app.screen(c.screen);
        app.click_at(e, c.screen, mesh_point(c.screen, c.at.x, c.at.y));
        // Exactly one event: the click moves the cursor and replays no button on the desktop.
        ASSERT_EQ(app.replayed().desktop.size(), 1u);
        const auto got = moved_to(app.replayed());
        // Half a pixel leaves room for float rounding on the way through the transform and back,
        // and still catches a result that is one pixel off.
        EXPECT_NEAR(got.x, c.cursor.x, 0.5) << "x";
        EXPECT_NEAR(got.y, c.cursor.y, 0.5) << "y";
        EXPECT_TRUE(app.replayed().window_events(0).empty());
    }
}

TEST(PointerClick, OffThePictureTheCursorGoesToTheMonitorsCentre) {
    PointerApp app;
    const auto right = monitor(2, 1920, 1080, 1920, 0);
    app.monitors() = {monitor(1), right};
    const ScreenSetup setup{right, standing({0, 0, -5})};
    const auto e = app.screen(setup);
    // Made after the screen and just before the click, so that the lines it holds are the click's
    // own.
    common::PrintedLines lines;
    // Half of the width is 2, so x = 2.5 has no picture position and the centre is used: 1920 +
    // 1920 / 2 = 2880 across and 1080 / 2 = 540 down.
    app.click_at(e, setup, {2.5f, 0.0f, 0.0f});  // beyond the right edge of a 4 wide screen
    EXPECT_EQ(moved_to(app.replayed()), glm::dvec2(1920 + 960, 540));
    EXPECT_EQ(lines.lines(), std::vector<std::string>{"Center position 2880 540"});
}

// The hold is compared in whole milliseconds: 200.9 ms is cut to 200 and still counts as a click,
// while 201 does not. A missing monitor stops the click without a line; a hold that is too long or
// a refused move prints one.
TEST(PointerClick, WhatStopsAClick) {
    const auto right = monitor(2, 1920, 1080, 1920, 0);
    const ScreenSetup setup{right, standing({0, 0, -5})};
    struct Case {
        const char* why;
        ostrel::Duration held;
        std::vector<RenderingWindow> desktop;
        bool refuse = false;
        std::size_t moves;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {"200 ms is still a click", 200ms, {right}, false, 1, {}},
        {"200.9 ms counts as 200", 200900us, {right}, false, 1, {}},
        {"201 ms is a hold", 201ms, {right}, false, 0, {"Ignore click, duration too long: 201 ms"}},
        {"the monitor is gone", 10ms, {monitor(1)}, false, 0, {}},
        {"the cursor cannot move", 10ms, {right}, true, 0, {"Error: SimulateError"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PointerApp app;
        // The screen shows monitor 2, so a list holding just monitor 1 means its monitor has been
        // unplugged.
        app.monitors() = c.desktop;
        app.replayed().refuse_moves = c.refuse;
        const auto e = app.screen(setup);
        common::PrintedLines lines;
        app.click_at(e, setup, {0, 0, 0}, c.held);
        EXPECT_EQ(app.replayed().desktop.size(), c.moves);
        // Compares the whole list, so an extra line fails the case as well as a missing one.
        EXPECT_EQ(lines.lines(), c.printed);
    }
}

TEST(PointerClick, APickedWindowGetsALeftClickHeldAMomentAtItsCurrentClientPixel) {
    struct Case {
        const char* why;
        ScreenSetup screen;
        glm::uvec2 client;  // the window's client size at the click
        glm::vec2 at;
        glm::dvec2 pixel;
    };
    const auto window = picked_window(0x2a00007, 400, 300);
    const auto wide = picked_window(0x2a00009, 2560, 600);
    const Case cases[] = {
        {"centre",
         ScreenSetup{window, standing({0, 0, -5}), 6, 4.5f, 0, {400, 300}},
         {400, 300},
         {0.5f, 0.5f},
         {200, 150}},
        {"resized since its screen was made",
         ScreenSetup{window, standing({0, 0, -5}), 6, 4.5f, 0, {400, 300}},
         {800, 600},
         {0.25f, 0.75f},
         {200, 450}},
        // Captured at 1920 wide: the click still counts in the window's own 2560 pixels.
        {"a window wider than 1920",
         ScreenSetup{wide, standing({0, 0, -5}), 6, 1.40625f, 0, {1920, 450}},
         {2560, 600},
         {0.75f, 0.5f},
         {1920, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PointerApp app;
        // Must be in place before the click, since the click thread looks the size up by this id.
        app.window_sizes()[c.screen.source.id] = c.client;
        const auto e = app.screen(c.screen);
        // Any button clicks with the left one.
        app.click_at(e, c.screen, mesh_point(c.screen, c.at.x, c.at.y), 30ms, ostrel::PointerButton::Middle);
        // Waits for both halves of the click. The replay runs on another thread, so reading the
        // record right after the click could find it empty.
        const auto got = app.replayed().window_events(2);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].event, InputEventKind(kind::ButtonPressAt{wendle::HookButton::left(), c.pixel.x, c.pixel.y}));
        EXPECT_EQ(got[1].event,
                  InputEventKind(kind::ButtonReleaseAt{wendle::HookButton::left(), c.pixel.x, c.pixel.y}));
        EXPECT_EQ(got[0].window, c.screen.source.id);
        EXPECT_EQ(got[1].window, c.screen.source.id);
        // The pointer's own click lasted 30 ms, so a gap this long comes from the replay and not
        // from copying the user's hold.
        EXPECT_GE(got[1].at - got[0].at, 95ms) << "the button stays down a moment";
        // A click into a window leaves the desktop's cursor where it is.
        EXPECT_TRUE(app.replayed().desktop.empty());
    }
}

TEST(PointerClick, AMissOnAWindowDoesNothing) {
    const auto window = picked_window(0x2a00007, 400, 300);
    const ScreenSetup setup{window, standing({0, 0, -5}), 6, 4.5f, 0, {400, 300}};
    PointerApp app;
    app.window_sizes()[window.id] = {400, 300};
    const auto e = app.screen(setup);
    common::PrintedLines lines;
    // The screen is 4.5 high, so its picture ends 2.25 from the middle and y = 3 is off it. For a
    // window there is no fallback to the centre as there is for a monitor.
    app.click_at(e, setup, glm::vec3(0, 3, 0));  // above its top edge
    // Then a click that gets there: what the miss queued would have gone in before it.
    app.click_at(e, setup, glm::vec3(0, 0, 0));
    const auto got = app.replayed().window_events(2);
    ASSERT_EQ(got.size(), 2u);
    // The middle of a 400 x 300 window. Clicks are replayed in order, so a press from the miss
    // would stand here instead.
    EXPECT_EQ(got[0].event, InputEventKind(kind::ButtonPressAt{wendle::HookButton::left(), 200, 150}));
    EXPECT_TRUE(app.replayed().desktop.empty());
    EXPECT_TRUE(lines.lines().empty()) << lines.text();
}

TEST(PointerClick, AWindowClickThatDoesNotGetThereSaysSoInOneLine) {
    const auto window = picked_window(0x2a00007, 400, 300);
    const ScreenSetup setup{window, standing({0, 0, -5}), 6, 4.5f, 0, {400, 300}};
    struct Case {
        const char* why;
        bool gone;    // the window has no size: it has closed
        bool refuse;  // the replay fails
        // A closed window has no size to work out a pixel from, so nothing is replayed. A refused
        // replay still counts two, the press and the release.
        std::size_t replayed;
        std::string line;
    };
    const Case cases[] = {
        {"the window has closed since its picture was taken", true, false, 0,
         "Could not click into window 44040199 \"Monitor 44040199\": no such window"},
        {"the replay fails: the release goes out after a failed press all the same", false, true, 2,
         "Could not click into window 44040199 \"Monitor 44040199\": SimulateError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        PointerApp app;
        // Leaving the entry out is what makes the size lookup come back empty.
        if (!c.gone) app.window_sizes()[window.id] = {400, 300};
        app.replayed().refuse_window = c.refuse;
        const auto e = app.screen(setup);
        common::PrintedLines lines;
        app.click_at(e, setup, {0, 0, 0});
        // The line is printed from the click thread, so the test has to wait for it before it
        // compares anything.
        ASSERT_TRUE(lines.wait_for(c.line, 1, 10s)) << lines.text();
        EXPECT_EQ(app.replayed().window_events(c.replayed).size(), c.replayed);
        // In the refused case the press and the release both fail, yet the user is told once.
        EXPECT_EQ(lines.lines(), std::vector<std::string>{c.line}) << "one line, and no other";
        EXPECT_TRUE(app.replayed().desktop.empty());
    }
}

TEST(PointerClick, APickedMonitorIsClickedLikeAMonitor) {
    PointerApp app;
    auto picked = monitor(2, 1920, 1080, 1920, 0);
    // The flag decides the path, not the kind as such: with false the pick is a monitor, and the
    // click moves the desktop's cursor instead of going into a window.
    picked.window_type = corvell::rendering_window_type::PickedTarget{false};
    app.monitors() = {monitor(1), picked};
    const ScreenSetup setup{picked, standing({0, 0, -5})};
    const auto e = app.screen(setup);
    app.click_at(e, setup, {0, 0, 0});
    EXPECT_EQ(moved_to(app.replayed()), glm::dvec2(2880, 540));
}

TEST(PointerPosition, PicturePositionsOfMeshPoints) {
    struct Case {
        const char* why;
        glm::vec3 local;
        float curvature;
        std::optional<glm::vec2> expected;
    };
    // Fully bent, the width of 6 runs along half a circle, so r = 6 / pi, about 1.91. The point at
    // angle a from the middle is (r sin a, y, -r (1 - cos a)) and its u is 0.5 + a / pi: a = -pi /
    // 4 gives 0.25. The chord case lies midway between a = -pi / 4 and that plus 0.05, hence 0.25
    // + 0.025 / pi.
    const float r = 6.0f / pi;  // radius of a fully bent screen 6 wide
    const Case cases[] = {
        {"flat centre", {0, 0, 0}, 0.0f, glm::vec2(0.5f, 0.5f)},
        {"flat, the mesh's -y row is the picture's first", {-3, -1.5f, 0}, 0.0f, glm::vec2(0, 0)},
        {"flat, just off the right edge", {3.01f, 0, 0}, 0.0f, std::nullopt},
        {"flat, below the bottom edge", {0, 1.6f, 0}, 0.0f, std::nullopt},
        {"bent: the arc's left end", {-r, 0, -r}, 1.0f, glm::vec2(0, 0.5f)},
        {"bent: the arc's right end", {r, 0, -r}, 1.0f, glm::vec2(1, 0.5f)},
        {"bent: a quarter along", {r * std::sin(-pi / 4), 0, -r * (1 - std::cos(pi / 4))}, 1.0f, glm::vec2(0.25f, 0.5f)},
        {"bent: a point on the chord between two mesh columns",
         {0.5f * (r * std::sin(-pi / 4) + r * std::sin(-pi / 4 + 0.05f)), 0,
          -r * (1 - 0.5f * (std::cos(pi / 4) + std::cos(-pi / 4 + 0.05f)))},
         1.0f,
         glm::vec2(0.25f + 0.025f / pi, 0.5f)},
        {"curvature above 1 is held to 1", {r, 0, -r}, 3.0f, glm::vec2(1, 0.5f)},
        {"not a number is flat", {1.5f, 0, 0}, std::nanf(""), glm::vec2(0.75f, 0.5f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = data::picture_position(c.local, 6.0f, 3.0f, c.curvature);
        // Stops the test when one side has a position and the other has none, so that past the
        // next line both can be read.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        // A thousandth of the picture, which is about two pixels on a picture 1920 wide.
        EXPECT_NEAR(got->x, c.expected->x, 1e-3f);
        EXPECT_NEAR(got->y, c.expected->y, 1e-3f);
    }
    // A position is a fraction of the width, so a width of zero has to be turned away before any
    // division.
    EXPECT_FALSE(data::picture_position({0, 0, 0}, 0.0f, 3.0f, 0.0f)) << "a screen without width has no picture";
}

TEST(PointerFocus, APressTakesHoldOfAScreenWithItsButtonWhileDisplayControlIsOn) {
    PointerApp app;
    const auto a = app.screen({monitor(1), standing({0, 0, 0})});
    const auto b = app.screen({monitor(2), standing({6, 0, 0})});
    app.press(a, ostrel::PointerButton::Middle);
    EXPECT_EQ(app.state().selected_screen, a);
    EXPECT_EQ(app.state().selecting_button, ostrel::MouseButton(ostrel::MouseButtonKind::Middle));
    app.press(b, ostrel::PointerButton::Secondary);
    EXPECT_EQ(app.state().selected_screen, b);
    // The pointer's secondary button is stored as the mouse's right button.
    EXPECT_EQ(app.state().selecting_button, ostrel::MouseButton(ostrel::MouseButtonKind::Right));

    app.state().display_control_enabled = false;
    // Uses another screen and another button than the last press, so the two checks below would
    // notice if either value were overwritten.
    app.press(a, ostrel::PointerButton::Primary);
    EXPECT_EQ(app.state().selected_screen, b);
    EXPECT_EQ(app.state().selecting_button, ostrel::MouseButton(ostrel::MouseButtonKind::Right));
}

void expect_points(const std::vector<glm::vec3>& got, const std::vector<glm::vec3>& expected, const char* which) {
    // The sizes must match before the loop indexes `expected` by the length of `got`. A failure
    // here leaves this helper, not the test that called it.
    ASSERT_EQ(got.size(), expected.size()) << which;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(glm::distance(got[i], expected[i]), 0.0f, 1e-4f) << which << " point " << i;
    }
}

TEST(Highlight, OutlineFollowsTheScreensCurve) {
    const float r = 6.0f / pi;
    struct Case {
        const char* why;
        float width, height, curvature;
        ostrel::Transform transform;
        // Points along one edge, one more than its segments: 4 segments have 5 points, and the cap
        // of 64 gives 65.
        std::size_t points;
        std::vector<glm::vec3> top_first_middle_last;
    };
    // The half turn keeps x and flips y and z, so the flat outline's corner (-2, 1, 0) goes to
    // (-2, -1, 0) and, moved by (1, 2, 3), ends at (-1, 1, 3).
    const ostrel::Transform moved{{1, 2, 3}, half_turn_about_x(), glm::vec3(1)};
    const Case cases[] = {
        {"flat and narrow: 4 segments", 4, 2, 0, {}, 5, {{-2, 1, 0}, {0, 1, 0}, {2, 1, 0}}},
        {"flat and wide: one segment per unit of width", 30, 2, 0, {}, 31, {{-15, 1, 0}, {0, 1, 0}, {15, 1, 0}}},
        {"half a cylinder", 6, 2, 1, {}, 61, {{-r, 1, -r}, {0, 1, 0}, {r, 1, -r}}},
        {"huge: capped at 64 segments", 100, 2, 1, {}, 65, {}},
        {"curvature not a number: flat", 4, 2, std::nanf(""), {}, 5, {{-2, 1, 0}, {0, 1, 0}, {2, 1, 0}}},
        {"placed by its transform: scaled, turned, moved", 4, 2, 0, moved, 5, {{-1, 1, 3}, {1, 1, 3}, {3, 1, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto outline = screen_outline(c.width, c.height, c.curvature, c.transform);
        ASSERT_EQ(outline.top.size(), c.points);
        ASSERT_EQ(outline.bottom.size(), c.points);
        // The capped case gives no points to compare; its count is what matters there.
        if (c.top_first_middle_last.empty()) continue;
        // The counts that get here are odd, so dividing by two hits the exact middle: 5 points
        // give index 2, 31 give 15 and 61 give 30.
        expect_points({outline.top.front(), outline.top[c.points / 2], outline.top.back()}, c.top_first_middle_last,
                      "top");
        // The bottom edge is the top edge moved down by the height, in the screen's own space.
        for (std::size_t i = 0; i < c.points; ++i) {
            // The height goes through the rotation and the scale but not the translation, being a
            // direction. For the half-turned case, down in the screen's space is up in the world,
            // so its bottom edge lies at y = 3, above the top edge at y = 1.
            const glm::vec3 down = c.transform.rotation * glm::vec3(0, -c.height, 0) * c.transform.scale.y;
            EXPECT_NEAR(glm::distance(outline.bottom[i], outline.top[i] + down), 0.0f, 1e-4f);
        }
    }
}

TEST(Highlight, OutlineRunsThroughTheMeshsEdgeVertices) {
    // Every curvature the keys step through and the tenths the menu's slider or a stored
    // layout gives (0.9 on a screen 6 wide once had an outline of 53 segments on a mesh of
    // 54 columns), on screens of a few shapes: a 16:9 and a 4:3 monitor at 45 degrees, a
    // portrait one, and the 16:9 one at a wider field of view.
    std::vector<float> curvatures{0.0f};
    for (int step = 1; step <= 10; ++step) {
        // Steps up from the tenth added in the round before, so the list holds both the stepped
        // value and the divided one. Two floats that look alike can differ in the last bit, which
        // is enough to tip a segment count over.
        curvatures.push_back(curvature_increased(curvatures.back()));
        curvatures.push_back(static_cast<float>(step) / 10.0f);
    }
    const glm::vec2 sizes[] = {{6.0f, 3.375f}, {6.0f, 4.5f}, {3.375f, 6.0f}, {8.0f, 4.5f}};
    for (const auto size : sizes) {
        for (const float curvature : curvatures) {
            SCOPED_TRACE(testing::Message() << size.x << " x " << size.y << " bent " << curvature);
            const auto mesh = data::curved_screen_mesh(size.x, size.y, curvature);
            const auto outline = screen_outline(size.x, size.y, curvature, ostrel::Transform{});
            const std::size_t columns = outline.top.size() - 1;
            // The mesh's vertices lie in rows of columns + 1, the bottom row first and the top row
            // last. With 60 columns, the top edge is the last 61 positions.
            const std::size_t top_row = mesh.positions.size() - (columns + 1);
            // A quad is two triangles, six indices, so a mesh with this many columns has a
            // multiple of columns * 6. Checked before the rows are compared, because a wrong
            // column count would make the indices below point at unrelated vertices.
            ASSERT_EQ(mesh.indices.size() % (columns * 6), 0u) << "as many segments as the mesh has columns";
            for (std::size_t k = 0; k <= columns; ++k) {
                // Compared exactly, without a tolerance: outline and mesh must arrive at the same
                // floats, and the identity transform must leave them as they are.
                EXPECT_EQ(outline.bottom[k], mesh.positions[k]) << k;
                EXPECT_EQ(outline.top[k], mesh.positions[top_row + k]) << k;
            }
        }
    }
}

TEST(Highlight, DrawsTheFocusedScreenInGreenAndNothingElse) {
    ostrel::App app;
    app.insert_resource(data::AppState{}).init_resource<ostrel::Gizmos>();
    app.add_systems(ostrel::Update, ostrel::fn<highlight_frame>);
    data::VideoRendererInfo info;
    info.width = 4;
    info.height = 2;
    const auto screen = app.world().spawn(ostrel::Transform{}, info);
    // An entity without screen information: being selected is not enough to get an outline.
    const auto other = app.world().spawn(ostrel::Transform{});
    auto& gizmos = app.world().resource<ostrel::Gizmos>();

    // The real screen comes last on purpose, so the gizmos still hold its lines when the colours
    // are checked after the loop.
    const std::optional<ostrel::Entity> focus[] = {std::nullopt, other, screen};
    // Lines are stored as pairs of ends: two edges of 4 segments make 16 vertices and the two
    // sides 4 more, 20 in all.
    const std::size_t vertices[] = {0, 0, 2 * (4 * 2) + 2 * 2};  // two strips of 4 segments and two sides
    for (std::size_t i = 0; i < 3; ++i) {
        // Emptied before the update, so the count is that of one frame and not a sum over the
        // rounds.
        gizmos.clear();
        app.world().resource<data::AppState>().selected_screen = focus[i];
        app.update();
        EXPECT_EQ(gizmos.vertices().size(), vertices[i]) << i;
    }
    for (const auto& v : gizmos.vertices()) EXPECT_EQ(v.color, ostrel::srgb_u8(0, 128, 0, 1.0f));
    EXPECT_EQ(highlight_colour(), ostrel::srgb_u8(0, 128, 0, 1.0f));
}

}  // namespace

namespace {

TEST(PickingSet, OnlyScreensStayInIt) {
    ostrel::App app;
    // Runs at every update, which is what the test leans on for the mesh it adds between its two
    // updates.
    app.add_systems(ostrel::Update, ostrel::fn<tessary::keep_scenery_out_of_picking>);
    // Has a mesh like the others; the video renderer beside it is what keeps it pickable.
    const auto screen = app.world().spawn(ostrel::Mesh3d{}, tessary::data::VideoRenderer{});
    const auto room = app.world().spawn(ostrel::Mesh3d{});
    app.update();
    // Meshes that come later, as a glTF scene's do once its file is read, leave it too.
    const auto chair = app.world().spawn(ostrel::Mesh3d{});
    app.update();
    // Looked at after both updates, so a screen must not be marked on a later pass either.
    EXPECT_FALSE(app.world().has<ostrel::NotPickable>(screen));
    EXPECT_TRUE(app.world().has<ostrel::NotPickable>(room));
    EXPECT_TRUE(app.world().has<ostrel::NotPickable>(chair));
}

}  // namespace
