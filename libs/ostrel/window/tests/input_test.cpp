#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "frames.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/window/window.hpp"
#include "xvfb.hpp"

namespace {

using namespace ostrel;
using ostrel::testing::frames_until;

struct Seen {
    bool just_pressed = false;
    bool pressed = false;
    bool just_released = false;
};

template <class T>
struct Watch {
    T button;
    std::vector<Seen> frames;
};

template <class T>
void watch(Res<ButtonInput<T>> input, ResMut<Watch<T>> w) {
    w->frames.push_back({input->just_pressed(w->button), input->pressed(w->button), input->just_released(w->button)});
}

struct InputDesk {
    fixture::Xvfb x;
    App app;
    InputDesk() {
        app.add_plugins(WindowPlugin{});
        Window w;
        w.title = "input";
        w.position = WindowPosition::at({0, 0});
        w.resolution = {400, 300};
        w.decorations = false;
        app.world().spawn(w, PrimaryWindow{});
    }
    bool ready() {
        // Without a window manager the keyboard goes to the window under the pointer.
        if (!frames_until(app, [&] { return x.window_geometry("input").has_value(); })) return false;
        x.move_pointer({200, 150});
        return frames_until(app, [&] {
            auto* s = app.world().storage<Window>();
            return s && s->size() == 1 && app.world().get<Window>(s->entities()[0])->cursor_position.has_value();
        });
    }
};

// The first frame that saw the button down must be "just pressed and pressed", the next
// "pressed" only; release gives "just released" once.
template <class T>
void expect_press_then_hold(std::vector<Seen> frames) {
    auto first = std::find_if(frames.begin(), frames.end(), [](const Seen& s) { return s.pressed; });
    ASSERT_NE(first, frames.end());
    EXPECT_TRUE(first->just_pressed);
    ASSERT_NE(first + 1, frames.end());
    EXPECT_TRUE((first + 1)->pressed);
    EXPECT_FALSE((first + 1)->just_pressed);
    const auto released = std::count_if(frames.begin(), frames.end(), [](const Seen& s) { return s.just_released; });
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(frames.back().pressed);
}

TEST(Input, InjectedKeysArriveByTheirCodeNames) {
    struct Case {
        const char* keysym;
        KeyCode code;
    };
    const Case cases[] = {
        {"w", KeyCode::KeyW},
        {"Shift_L", KeyCode::ShiftLeft},  // modifiers are keys like any other
        {"1", KeyCode::Digit1},
        {"KP_Enter", KeyCode::NumpadEnter},  // not Enter: bindings tell the two apart
    };
    for (const auto& c : cases) {
        InputDesk desk;
        ASSERT_TRUE(desk.x.ok()) << desk.x.error();
        ASSERT_TRUE(desk.ready());
        desk.app.insert_resource(Watch<KeyCode>{c.code, {}}).add_systems(Update, fn<watch<KeyCode>>);
        desk.x.key(c.keysym, true);
        auto& w = desk.app.world().resource<Watch<KeyCode>>();
        ASSERT_TRUE(frames_until(desk.app, [&] { return !w.frames.empty() && w.frames.back().pressed; })) << c.keysym;
        ostrel::testing::frame(desk.app);
        desk.x.key(c.keysym, false);
        ASSERT_TRUE(frames_until(desk.app, [&] { return w.frames.back().just_released; }));
        ostrel::testing::frame(desk.app);
        expect_press_then_hold<KeyCode>(w.frames);
    }
}

TEST(Input, InjectedMouseButtonsArriveAsButtons) {
    struct Case {
        unsigned x_button;
        MouseButton button;
    };
    const Case cases[] = {
        {1, MouseButtonKind::Left},
        {2, MouseButtonKind::Middle},
        {3, MouseButtonKind::Right},  // X numbers the right button 3
    };
    for (const auto& c : cases) {
        InputDesk desk;
        ASSERT_TRUE(desk.x.ok()) << desk.x.error();
        ASSERT_TRUE(desk.ready());
        desk.app.insert_resource(Watch<MouseButton>{c.button, {}}).add_systems(Update, fn<watch<MouseButton>>);
        desk.x.button(c.x_button, true);
        auto& w = desk.app.world().resource<Watch<MouseButton>>();
        ASSERT_TRUE(frames_until(desk.app, [&] { return !w.frames.empty() && w.frames.back().pressed; }));
        ostrel::testing::frame(desk.app);
        desk.x.button(c.x_button, false);
        ASSERT_TRUE(frames_until(desk.app, [&] { return w.frames.back().just_released; }));
        ostrel::testing::frame(desk.app);
        expect_press_then_hold<MouseButton>(w.frames);
    }
}

// Keys the engine has no name for: each keeps the platform's code for it, so that two of
// them stay apart in `ButtonInput<Key>`; `ButtonInput<KeyCode>` leaves them out.
struct UnnamedSeen {
    std::vector<Key> keys;
    std::size_t named = 0;
};

void record_unnamed(Res<ButtonInput<Key>> keys, Res<ButtonInput<KeyCode>> codes, ResMut<UnnamedSeen> seen) {
    for (const auto& key : keys->get_just_pressed()) {
        if (key.code() == KeyCode::Unidentified) seen->keys.push_back(key);
    }
    seen->named += codes->get_just_pressed().size();
}

TEST(Input, KeysWithoutANameArriveApartByTheirNativeCodes) {
    InputDesk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    ASSERT_TRUE(desk.ready());
    desk.app.init_resource<UnnamedSeen>().add_systems(Update, fn<record_unnamed>);
    auto& seen = desk.app.world().resource<UnnamedSeen>();
    for (const char* keysym : {"XF86MonBrightnessUp", "XF86MonBrightnessDown"}) {
        const auto before = seen.keys.size();
        desk.x.key(keysym, true);
        ASSERT_TRUE(frames_until(desk.app, [&] { return seen.keys.size() > before; })) << keysym;
        desk.x.key(keysym, false);
        ostrel::testing::frame(desk.app);
    }
    ASSERT_EQ(seen.keys.size(), 2u);
    EXPECT_NE(seen.keys[0], seen.keys[1]);
    for (const auto& key : seen.keys) EXPECT_NE(key.native().kind(), NativeKeyKind::Unidentified) << debug_text(key);
    EXPECT_EQ(seen.named, 0u);
}

// A button's changes carry their own times, not the time of the frame that read them.
struct ButtonTimes {
    std::vector<MouseButtonInput> changes;
};

void record_button_times(MessageReader<MouseButtonInput> changes, ResMut<ButtonTimes> times) {
    for (const auto& change : changes.read()) times->changes.push_back(change.get());
}

TEST(Input, AButtonPressAndReleaseReadInOneFrameKeepTheirOwnTimes) {
    InputDesk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    ASSERT_TRUE(desk.ready());
    desk.app.init_resource<ButtonTimes>().add_systems(Update, fn<record_button_times>);
    desk.x.button(1, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    desk.x.button(1, false);
    auto& times = desk.app.world().resource<ButtonTimes>();
    ASSERT_TRUE(frames_until(desk.app, [&] { return times.changes.size() >= 2; }));
    ASSERT_EQ(times.changes.size(), 2u);
    EXPECT_EQ(times.changes[0].state, ButtonState::Pressed);
    EXPECT_EQ(times.changes[1].state, ButtonState::Released);
    const auto held = elapsed_ms(times.changes[0].timestamp_ms, times.changes[1].timestamp_ms);
    EXPECT_GE(held, 110u);
    EXPECT_LT(held, 2000u);
}

struct Motion {
    glm::vec2 total{0.0f};
    std::vector<glm::vec2> cursor;
};

void record_motion(Res<AccumulatedMouseMotion> motion, Query<const Window> windows, ResMut<Motion> m) {
    m->total += motion->delta;
    for (auto [e, w] : windows) {
        if (w.cursor_position) m->cursor.push_back(*w.cursor_position);
    }
}

TEST(Input, PointerMotionAndWarpReachTheWindow) {
    InputDesk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    ASSERT_TRUE(desk.ready());
    desk.app.init_resource<Motion>().add_systems(Update, fn<record_motion>);
    auto& m = desk.app.world().resource<Motion>();
    desk.x.move_pointer({250, 170});
    ASSERT_TRUE(frames_until(desk.app, [&] { return !m.cursor.empty() && m.cursor.back() == glm::vec2(250, 170); }));
    EXPECT_EQ(m.total, glm::vec2(50, 20));

    // A warp asked for by a system moves the system cursor.
    auto* windows = desk.app.world().storage<Window>();
    desk.app.world().get<Window>(windows->entities()[0])->set_cursor_position({100, 50});
    m.cursor.clear();
    ostrel::testing::frame(desk.app);
    desk.x.move_pointer({110, 50});  // a real move afterwards reports from the warped place
    ASSERT_TRUE(frames_until(desk.app, [&] { return !m.cursor.empty() && m.cursor.back() == glm::vec2(110, 50); }));
}

// What a frame reported of the left button and the pointer's motion.
struct PointerFrame {
    bool just_pressed = false;
    bool just_released = false;
    glm::vec2 motion{0.0f};
    bool operator==(const PointerFrame&) const = default;
};

struct PointerFrames {
    std::vector<PointerFrame> frames;
};

void record_pointer_frames(Res<ButtonInput<MouseButton>> buttons, Res<AccumulatedMouseMotion> motion,
                           ResMut<PointerFrames> seen) {
    const PointerFrame frame{buttons->just_pressed(MouseButtonKind::Left),
                             buttons->just_released(MouseButtonKind::Left), motion->delta};
    if (frame != PointerFrame{}) seen->frames.push_back(frame);
}

std::string describe(const std::vector<PointerFrame>& frames) {
    std::string out;
    for (const auto& f : frames) {
        out += "[" + std::string(f.just_pressed ? "press " : "") + (f.just_released ? "release " : "") + "motion " +
               std::to_string(f.motion.x) + "," + std::to_string(f.motion.y) + "] ";
    }
    return out;
}

// A frame's motion is one sum, and its position the last, beside the buttons as they are at
// its end, so a button change never shares a frame with motion on either side of it: what
// comes after the meeting point waits for the next frame.
TEST(Input, AButtonChangeNeverSharesAFrameWithMotion) {
    using In = fixture::Xvfb::PointerInput;
    struct Case {
        const char* why;
        std::vector<In> sent;  // from the pointer at 200,150, all read in one frame
        std::vector<PointerFrame> frames;
    };
    const Case cases[] = {
        {"a move and then a press: the press comes a frame later, without the move",
         {In::move({300, 150}), In::press(1)},
         {{false, false, {100, 0}}, {true, false, {0, 0}}}},
        {"a press and then a move: the move comes a frame later, as the drag's first step",
         {In::press(1), In::move({200, 250})},
         {{true, false, {0, 0}}, {false, false, {0, 100}}}},
        {"a whole drag: each button change has a frame of its own between the moves",
         {In::move({220, 150}), In::press(1), In::move({260, 170}), In::release(1)},
         {{false, false, {20, 0}}, {true, false, {0, 0}}, {false, false, {40, 20}}, {false, true, {0, 0}}}},
        {"a quick click with no move between: press and release share a frame",
         {In::press(1), In::release(1)},
         {{true, true, {0, 0}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        InputDesk desk;
        ASSERT_TRUE(desk.x.ok()) << desk.x.error();
        ASSERT_TRUE(desk.ready());
        desk.app.init_resource<PointerFrames>().add_systems(Update, fn<record_pointer_frames>);
        auto& seen = desk.app.world().resource<PointerFrames>();
        // The move to the start may still be on its way: let it arrive and be forgotten.
        for (int i = 0; i < 3; ++i) ostrel::testing::frame(desk.app);
        seen.frames.clear();
        desk.x.send_together(c.sent);
        frames_until(desk.app, [&] { return seen.frames.size() >= c.frames.size(); });
        for (int i = 0; i < 3; ++i) ostrel::testing::frame(desk.app);
        EXPECT_EQ(seen.frames, c.frames) << describe(seen.frames);
        desk.x.button(1, false);
    }
}

}  // namespace
