/*
 * Tests picking from end to end: a window on a virtual X display, a rendering app, pointer input
 * sent through the display, and observers that record the triggers they receive. Desk builds the
 * scene, and its ready must succeed before a test clicks, since no ray exists until the camera has
 * a viewport. watch fills a Seen resource per entity, and the tests compare its contents with
 * positions and times worked out independently. The last test writes button messages itself to
 * control their timestamps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "frames.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/picking/picking.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "xvfb.hpp"

namespace {

using namespace ostrel;
using ostrel::testing::frames_until;

// Window size in pixels; on_plane takes its 4:3 aspect ratio from here.
constexpr glm::uvec2 size{320, 240};

struct Seen {
    std::vector<Pointer<Press>> presses;
    std::vector<Pointer<Release>> releases;
    std::vector<Pointer<Click>> clicks;
};
// Resources are looked up by type, so each watched entity needs a type of its own to keep the two
// records apart.
struct FrontSeen : Seen {};
struct BehindSeen : Seen {};

// S selects the resource that the three observers of this entity write to.
template <class S>
void watch(World& world, Entity e) {
    world.add_entity_observer(e,
                              make_observer([](Trigger<Pointer<Press>> t, ResMut<S> s) { s->presses.push_back(*t); }));
    world.add_entity_observer(
        e, make_observer([](Trigger<Pointer<Release>> t, ResMut<S> s) { s->releases.push_back(*t); }));
    world.add_entity_observer(e,
                              make_observer([](Trigger<Pointer<Click>> t, ResMut<S> s) { s->clicks.push_back(*t); }));
}

// The display is declared before the app, so it is started first and outlives the app when the
// members are destroyed in reverse order.
struct Desk {
    fixture::Xvfb x;
    App app;
    Entity front, behind;
    Desk() {
        app.add_plugins(WindowPlugin{}, RenderPlugin{}, MeshPickingPlugin{});
        app.init_resource<FrontSeen>().init_resource<BehindSeen>();
        Window w;
        w.title = "picking";
        // At the screen's corner and without decorations, a screen pixel given to move_pointer is
        // the same pixel of the window.
        w.position = WindowPosition::at({0, 0});
        w.resolution = size;
        w.decorations = false;
        w.present_mode = PresentMode::AutoNoVsync;
        auto& world = app.world();
        world.spawn(w, PrimaryWindow{});
        // Five units in front of the quad, which lies in the plane z = 0. on_plane and the depth
        // check repeat this distance, so they must change with it.
        world.spawn(Camera{}, PerspectiveProjection{}, Transform::from_xyz(0, 0, 5));
        auto& meshes = world.resource<Assets<Mesh>>();
        auto& materials = world.resource<Assets<StandardMaterial>>();
        const auto material = MeshMaterial3d<StandardMaterial>{materials.add(StandardMaterial{})};
        // Reaches 1 unit from the centre, about 58 pixels at this distance: roughly x 102 to 218
        // and y 62 to 178 in the window.
        front = world.spawn(Mesh3d{meshes.add(Mesh::rectangle(2, 2))}, material, Transform{});
        // Large and behind the camera: a ray cast backwards would find it.
        behind = world.spawn(Mesh3d{meshes.add(Mesh::rectangle(50, 50))}, material, Transform::from_xyz(0, 0, 10));
        watch<FrontSeen>(world, front);
        watch<BehindSeen>(world, behind);
    }
    bool ready() {
        if (!frames_until(app, [&] { return x.window_geometry("picking").has_value(); })) return false;
        // The renderer has to have sized the camera's viewport once.
        return frames_until(app, [&] {
            auto q = app.world().query<const Camera>();
            // The scene has a single camera, so the first one found answers for it.
            for (auto [e, c] : q) return c.viewport_size.x > 0;
            return false;
        });
    }
    // Presses and releases the left button at a window pixel, with frames in between and
    // the button held `held` at least.
    void click_at(glm::ivec2 pixel, std::chrono::milliseconds held = std::chrono::milliseconds(40)) {
        x.move_pointer(pixel);
        // The button must not go down before the window has seen the pointer arrive, or the press
        // would be picked at the old position.
        frames_until(app, [&] {
            auto* s = app.world().storage<Window>();
            const auto& c = app.world().get<Window>(s->entities()[0])->cursor_position;
            return c && glm::ivec2(*c) == pixel;
        });
        // X numbers the left button 1.
        x.button(1, true);
        const auto pressed = std::chrono::steady_clock::now();
        frames_until(app,
                     [&] { return app.world().resource<ButtonInput<MouseButton>>().pressed(MouseButtonKind::Left); });
        // The frames spent waiting for the press count towards the hold, so only the remaining
        // time is slept.
        std::this_thread::sleep_until(pressed + held);
        x.button(1, false);
        frames_until(app,
                     [&] { return !app.world().resource<ButtonInput<MouseButton>>().pressed(MouseButtonKind::Left); });
        // A few more frames give a doubled event the chance to show up, so that a count of exactly
        // one means something.
        for (int i = 0; i < 3; ++i) ostrel::testing::frame(app);
    }
};

// Where the ray through a pixel meets the plane z = 0, worked out from the camera's
// opening angle here rather than through the engine's matrices.
glm::vec2 on_plane(glm::vec2 pixel) {
    // The angle is 45 degrees, a quarter of pi, so half the visible height at distance 5 is 5 *
    // tan(22.5 degrees), about 2.07, and half the width about 2.76. Pixel (200, 100) then lands at
    // about (0.69, 0.35). Height is flipped because pixels count downwards.
    const float half_h = 5.0f * std::tan(0.7853982f / 2.0f);
    const float half_w = half_h * static_cast<float>(size.x) / static_cast<float>(size.y);
    return {(pixel.x / static_cast<float>(size.x) * 2.0f - 1.0f) * half_w,
            (1.0f - pixel.y / static_cast<float>(size.y) * 2.0f) * half_h};
}

TEST(Picking, ClickOnTheQuadPressesAndClicksItOnceWithTheHitPoint) {
    struct Case {
        const char* why;
        glm::ivec2 pixel;
    };
    const Case cases[] = {
        {"window centre: the quad's centre", {160, 120}},
        {"right of centre, still on the quad", {200, 100}},
    };
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    ASSERT_TRUE(desk.ready());
    for (const auto& c : cases) {
        auto& seen = desk.app.world().resource<FrontSeen>();
        // The cases share one Desk, so the record of the previous click is cleared first.
        seen = {};
        desk.click_at(c.pixel);
        ASSERT_EQ(seen.presses.size(), 1u) << c.why;
        ASSERT_EQ(seen.releases.size(), 1u) << c.why;
        ASSERT_EQ(seen.clicks.size(), 1u) << c.why;
        const auto& click = seen.clicks[0];
        EXPECT_EQ(click.target, desk.front) << c.why;
        EXPECT_EQ(click.event.button, PointerButton::Primary) << c.why;
        // The limit sits a little below the 40 ms asked for because the duration comes from the
        // whole-millisecond times of the events, not from the clock click_at waits on.
        EXPECT_GE(click.event.duration, std::chrono::milliseconds(35)) << c.why << ": held 40 ms";
        EXPECT_LT(click.event.duration, std::chrono::seconds(5)) << c.why;
        EXPECT_EQ(glm::ivec2(click.pointer_location.position), c.pixel) << c.why;
        const auto expected = on_plane(glm::vec2(c.pixel));
        EXPECT_NEAR(click.event.hit.position.x, expected.x, 1e-3f) << c.why;
        EXPECT_NEAR(click.event.hit.position.y, expected.y, 1e-3f) << c.why;
        EXPECT_NEAR(click.event.hit.position.z, 0.0f, 1e-4f) << c.why;
        // The quad faces the camera, along +Z.
        EXPECT_NEAR(click.event.hit.normal.z, 1.0f, 1e-5f) << c.why;
        // Rays start on the near plane (0.1 in front of a camera 5 away from the quad), so the
        // depth is the camera distance less that first stretch: a 0.1 / 5 share of it.
        const float from_camera = glm::length(glm::vec3(expected, 0.0f) - glm::vec3(0, 0, 5));
        // At the window's centre this is 5 * 0.98 = 4.9; at (200, 100) the camera is about 5.06
        // away and the depth about 4.96.
        EXPECT_NEAR(click.event.hit.depth, from_camera * (1.0f - 0.1f / 5.0f), 1e-3f) << c.why;
        EXPECT_NEAR(seen.presses[0].event.hit.position.x, expected.x, 1e-3f) << c.why;
    }
    const auto& behind = desk.app.world().resource<BehindSeen>();
    EXPECT_TRUE(behind.presses.empty()) << "the quad behind the camera is never hit";
}

TEST(Picking, ClickOnEmptySpaceHitsNothing) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    ASSERT_TRUE(desk.ready());
    // This pixel meets the quad's plane at about (-2.59, 1.90), well outside its reach of 1.
    desk.click_at({10, 10});
    const auto& front = desk.app.world().resource<FrontSeen>();
    const auto& behind = desk.app.world().resource<BehindSeen>();
    EXPECT_TRUE(front.presses.empty());
    EXPECT_TRUE(front.clicks.empty());
    EXPECT_TRUE(behind.presses.empty());
    EXPECT_TRUE(behind.clicks.empty());
    // Hovering goes through the same pick as the buttons, so it has to come up empty too.
    EXPECT_FALSE(desk.app.world().resource<HoverState>().entity.has_value());
}

TEST(Picking, PressOnOneEntityAndReleaseElsewhereIsNoClick) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    ASSERT_TRUE(desk.ready());
    desk.x.move_pointer({160, 120});
    // Hover shows that the pointer has arrived over the quad, so the press is sure to land on it.
    frames_until(desk.app, [&] { return desk.app.world().resource<HoverState>().entity.has_value(); });
    desk.x.button(1, true);
    frames_until(desk.app, [&] { return !desk.app.world().resource<FrontSeen>().presses.empty(); });
    desk.x.move_pointer({10, 10});
    // The release has to be sent after the app has seen the pointer leave; otherwise it could
    // still be picked on the quad.
    frames_until(desk.app, [&] { return !desk.app.world().resource<HoverState>().entity.has_value(); });
    desk.x.button(1, false);
    // No event is expected, so there is nothing to wait for: a fixed number of frames lets an
    // unwanted one arrive.
    for (int i = 0; i < 5; ++i) ostrel::testing::frame(desk.app);
    const auto& front = desk.app.world().resource<FrontSeen>();
    EXPECT_EQ(front.presses.size(), 1u);
    // A release goes to whatever is under the pointer at that moment, not to the entity that was
    // pressed, so the quad hears nothing.
    EXPECT_TRUE(front.releases.empty());
    EXPECT_TRUE(front.clicks.empty());
}

// The time a click lasted is the time between its two button events, whichever frames
// read them: at a slow frame rate a quick click may be read over several frames, or a long
// one in the frame after it began.
TEST(Picking, AClickLastsAsLongAsItsButtonWasDownWhateverFramesReadIt) {
    using std::chrono::milliseconds;
    // The timestamps are made up, and held is their difference. The slow frames set how much real
    // time passes between the two messages.
    struct Case {
        const char* why;
        std::uint32_t pressed_ms, released_ms;
        int slow_frames_between;  // 100 ms each
        milliseconds held;
    };
    // In the last row the press is 100 ms before the 32-bit counter wraps and the release 100 ms
    // after it, which makes 200 ms.
    const Case cases[] = {
        {"press and release read in one frame", 1000, 1150, 0, milliseconds(150)},
        {"a quick click read over three slow frames", 5000, 5120, 3, milliseconds(120)},
        {"a long hold read in the next frame", 9000, 9900, 1, milliseconds(900)},
        {"across the wrap-around of the clock", 0xFFFFFF9Cu, 0x00000064u, 1, milliseconds(200)},
    };
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    ASSERT_TRUE(desk.ready());
    desk.x.move_pointer({160, 120});
    // The pointer stays over the quad for all cases; only the button messages change.
    ASSERT_TRUE(frames_until(desk.app, [&] { return desk.app.world().resource<HoverState>().entity == desk.front; }));
    const Entity window = desk.app.world().storage<Window>()->entities()[0];
    for (const auto& c : cases) {
        auto& world = desk.app.world();
        world.resource<FrontSeen>() = {};
        // Written straight into the message queue, past the display, so that the test chooses the
        // timestamp. With no slow frames both messages wait for the single frame below.
        world.write_message(MouseButtonInput{MouseButtonKind::Left, ButtonState::Pressed, window, c.pressed_ms});
        for (int i = 0; i < c.slow_frames_between; ++i) {
            ostrel::testing::frame(desk.app);
            // Real time is made to disagree with the event times: three frames take at least 300
            // ms while the events say 120, so a duration measured by frames would fail.
            std::this_thread::sleep_for(milliseconds(100));
        }
        world.write_message(MouseButtonInput{MouseButtonKind::Left, ButtonState::Released, window, c.released_ms});
        ostrel::testing::frame(desk.app);
        const auto& seen = world.resource<FrontSeen>();
        ASSERT_EQ(seen.clicks.size(), 1u) << c.why;
        // Exact equality works because no clock takes part, just the two given numbers.
        EXPECT_EQ(seen.clicks[0].event.duration, c.held) << c.why;
    }
}

}  // namespace
