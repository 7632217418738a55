// A press and the pointer's motion around it, through the real window, picking and input
// controller under Xvfb: motion before the press never drags, and the press is aimed where it
// happened, not where a move after it in the same frame ended. Pointer input goes in through
// XTest in batches that the app reads at once, and the held screen's transform and the
// camera's turn are what is checked.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frames.hpp"
#include "input_test_support.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/picking/picking.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "tessary/ostrel_plugins/ostrel_input_controller.hpp"
#include "tessary/ostrel_plugins/pointer_focus.hpp"
#include "xvfb.hpp"

namespace {

using namespace tessary;
using In = fixture::Xvfb::PointerInput;
using ostrel::testing::frames_until;

// The window is 400 x 300; the camera at the origin looks at a 3 x 3 screen 5 units ahead,
// which covers the window's middle from x = 91 to 309 and y = 41 to 259.
constexpr glm::vec3 kScreenAt{0, 0, -5};
constexpr glm::ivec2 kOnScreen{150, 150};
constexpr glm::ivec2 kBesideScreen{20, 150};

struct Desk {
    fixture::Xvfb x;
    tessary::testing::TempFolder folder;
    ostrel::App app;
    ostrel::Entity camera, screen;

    Desk() {
        app.add_plugins(ostrel::WindowPlugin{}, ostrel::RenderPlugin{}, ostrel::MeshPickingPlugin{});
        app.insert_resource(data::AppState{})
            .insert_resource(tessary::testing::persistent(folder, "tavrex_keybindings", data::InputController{}))
            .add_message<ketterin::FusionCommand>()
            .add_plugins(InputControllerPlugin{});
        ostrel::Window w;
        w.title = "press motion";
        w.position = ostrel::WindowPosition::at({0, 0});
        w.resolution = {400, 300};
        w.decorations = false;
        w.present_mode = ostrel::PresentMode::AutoNoVsync;
        auto& world = app.world();
        world.spawn(w, ostrel::PrimaryWindow{});
        camera = world.spawn(ostrel::Camera{}, ostrel::PerspectiveProjection{}, ostrel::Transform{},
                             InputControllableEntity{});
        world.resource<data::AppState>().main_camera = camera;
        auto& meshes = world.resource<ostrel::Assets<ostrel::Mesh>>();
        screen = world.spawn(ostrel::Mesh3d{meshes.add(ostrel::Mesh::rectangle(3, 3))},
                             ostrel::Transform::from_translation(kScreenAt), InputControllableEntity{});
        world.add_entity_observer(screen, ostrel::make_observer(ostrel::fn<pointer_down>));
    }

    bool ready() {
        if (!frames_until(app, [&] { return x.window_geometry("press motion").has_value(); })) return false;
        return frames_until(app, [&] { return app.world().get<ostrel::Camera>(camera)->viewport_size.x > 0; });
    }

    // Each batch goes in at once; frames run until the app has read all of it.
    void send(const std::vector<std::vector<In>>& batches) {
        for (const auto& batch : batches) {
            x.send_together(batch);
            for (int i = 0; i < 5; ++i) ostrel::testing::frame(app);
        }
    }

    // Everything back as it was at the start, the pointer resting at `at`.
    void reset(glm::ivec2 at) {
        x.button(1, false);
        x.button(3, false);
        x.move_pointer(at);
        for (int i = 0; i < 5; ++i) ostrel::testing::frame(app);
        auto& world = app.world();
        *world.get<ostrel::Transform>(camera) = ostrel::Transform{};
        *world.get<ostrel::Transform>(screen) = ostrel::Transform::from_translation(kScreenAt);
        auto& state = world.resource<data::AppState>();
        state.selected_screen.reset();
        state.selecting_button.reset();
        ostrel::testing::frame(app);
    }

    const ostrel::Transform& transform(ostrel::Entity e) { return *app.world().get<ostrel::Transform>(e); }
    bool held() { return app.world().resource<data::AppState>().selected_screen == screen; }
};

float angle_between(const glm::quat& a, const glm::quat& b) { return glm::angle(glm::inverse(a) * b); }

// What a case leaves behind.
struct Outcome {
    bool held;
    float screen_right;  // how far the screen went right: 0.02 units per pixel of a left drag
    float screen_yaw;    // its turn about its vertical axis: 0.004 radians per pixel of a right drag
    float camera_yaw;    // the look's turn about the vertical: 1/180 radians per pixel
};

TEST(PressAfterMotion, OnlyMotionAfterThePressDragsOrTurns) {
    struct Case {
        const char* why;
        glm::ivec2 rest;                       // where the pointer waits first
        std::vector<std::vector<In>> batches;  // each sent at once
        Outcome outcome;
    };
    const Case cases[] = {
        {"a move and a press in one frame: the screen is held where it was",
         kOnScreen,
         {{In::move({250, 150}), In::press(1)}},
         {true, 0, 0, 0}},
        {"a press and a move in one frame: the move after the press drags",
         kOnScreen,
         {{In::press(1), In::move({250, 150})}},
         {true, 2, 0, 0}},
        {"a press on the screen and a fast move off it in one frame: the screen is held and dragged",
         kOnScreen,
         {{In::press(1), In::move({350, 150})}},
         {true, 4, 0, 0}},
        {"a press beside the screen and a move onto it in one frame: the look turns, nothing is held",
         kBesideScreen,
         {{In::press(1), In::move({150, 150})}},
         {false, 0, 0, -130.0f / 180.0f}},
        {"moves over several frames, then a move and a press: only the move after it drags",
         kOnScreen,
         {{In::move({180, 150})}, {In::move({200, 150})}, {In::move({250, 150}), In::press(1)}, {In::move({260, 150})}},
         {true, 0.2f, 0, 0}},
        {"a move and a press beside the screen, then a drag: the look turns by the drag only",
         kBesideScreen,
         {{In::move({50, 150}), In::press(1)}, {In::move({80, 150})}},
         {false, 0, 0, -30.0f / 180.0f}},
        {"a move and a right press on the screen, then a drag: it turns by the drag only",
         kOnScreen,
         {{In::move({250, 150}), In::press(3)}, {In::move({275, 150})}},
         {true, 0, -0.004f * 25.0f, 0}},
    };
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    ASSERT_TRUE(desk.ready());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        desk.reset(c.rest);
        desk.send(c.batches);
        EXPECT_EQ(desk.held(), c.outcome.held);
        const glm::vec3 y_axis{0, 1, 0};
        const auto& screen = desk.transform(desk.screen);
        EXPECT_NEAR(glm::distance(screen.translation, kScreenAt + glm::vec3(c.outcome.screen_right, 0, 0)), 0.0f, 1e-4f)
            << screen.translation.x << "," << screen.translation.y << "," << screen.translation.z;
        EXPECT_NEAR(angle_between(screen.rotation, glm::angleAxis(c.outcome.screen_yaw, y_axis)), 0.0f, 1e-4f);
        EXPECT_NEAR(angle_between(desk.transform(desk.camera).rotation, glm::angleAxis(c.outcome.camera_yaw, y_axis)),
                    0.0f, 1e-4f);
    }
}

}  // namespace
