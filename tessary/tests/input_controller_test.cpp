// Scene navigation by the key bindings: the movement and turning math, the curvature
// steps, and the systems in an app driven frame by frame with a manual clock.

#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "input_test_support.hpp"
#include "ostrel/ostrel.hpp"
#include "tessary/data/app_triggers.hpp"
#include "tessary/ostrel_plugins/ostrel_input_controller.hpp"

namespace {

using namespace tessary;
using namespace tessary::data;
using ostrel::KeyCode;
using ostrel::MouseButtonKind;

constexpr float diagonal = 0.70710678f;  // 1 / sqrt(2)

// Compares each component with a tolerance of 1e-4, because the expected values come from sines,
// cosines and rounded products. The checks are non-fatal, so one call can report all three
// components, each with its reason.
void expect_near(glm::vec3 actual, glm::vec3 expected, const char* why) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << why;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << why;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << why;
}

TEST(InputControllerMath, Velocity) {
    struct Case {
        InputControllableEntity entity;
        MoveAxes axes;
        float speed;
        glm::vec3 velocity;
        const char* why;
    };
    // The first axis value drives z, the second x and the third y, and forward counts as positive
    // z at this stage. With no key pressed the velocity is multiplied by 1 - damping, with damping
    // held between 0 and 1: 4 * (1 - 0.5) = 2, while a damping of 2 gives 0 and one of -1 leaves
    // 4. The last row would leave 0.00075 without the cut-off, which is above the tolerance of
    // expect_near and so would fail.
    const Case cases[] = {
        {{0.2f, {}}, {1, 0, 0}, 5.0f, {0, 0, 5}, "forward at walking speed"},
        {{0.2f, {}}, {1, 1, 0}, 5.0f, {5 * diagonal, 0, 5 * diagonal}, "diagonals are no faster"},
        {{0.2f, {}}, {1, 1, 0}, 15.0f, {15 * diagonal, 0, 15 * diagonal}, "running"},
        {{0.2f, {}}, {-1, 0, 1}, 5.0f, {0, 5 * diagonal, -5 * diagonal}, "back and up"},
        {{0.5f, {0, 0, 4}}, {}, 5.0f, {0, 0, 2}, "no key: damped"},
        {{2.0f, {0, 0, 4}}, {}, 5.0f, {0, 0, 0}, "damping beyond 1 stops at once"},
        {{-1.0f, {0, 0, 4}}, {}, 5.0f, {0, 0, 4}, "negative damping keeps the velocity"},
        {{0.5f, {0, 0, 0.0015f}}, {}, 5.0f, {0, 0, 0}, "a negligible velocity is cut to zero"},
    };
    for (const auto& c : cases) expect_near(next_velocity(c.entity, c.axes, c.speed), c.velocity, c.why);
}

TEST(InputControllerMath, KeyboardStepFollowsTheTargetButNotItsTilt) {
    // Turned 90 degrees to the left: forward is -x, right is -z; up stays the world's up
    // even when the target looks down.
    const glm::quat left = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    // The step is velocity times time, here 2 * 0.5 = 1 unit. Positive z in the velocity means
    // forward, which for an unturned target is the world's -z and after this turn is -x.
    expect_near(keyboard_step(left, {0, 0, 2}, 0.5f), {-1, 0, 0}, "forward");
    expect_near(keyboard_step(left, {2, 0, 0}, 0.5f), {0, 0, -1}, "right");
    // Looking straight down, the target's own up axis points along the world's -z. A step along
    // that axis would move the target forwards instead of raising it.
    const glm::quat down = glm::angleAxis(glm::radians(-90.0f), glm::vec3(1, 0, 0));
    expect_near(keyboard_step(down, {0, 2, 0}, 0.5f), {0, 1, 0}, "up is the world's up");
}

TEST(InputControllerMath, MouseTurns) {
    const glm::quat identity{1, 0, 0, 0};
    // 90 pixels at sensitivity 1: half a radian.
    const glm::quat right = mouse_look(identity, {90, 0}, 1.0f);
    // The turn is relative to the pixels alone, 180 pixels to the radian at sensitivity 1. Moving
    // right has to turn by a negative angle about y, since a positive one turns left.
    expect_near(right * glm::vec3(0, 0, -1), {std::sin(0.5f), 0, -std::cos(0.5f)}, "moving right looks right");
    // Pixel y grows downwards, so an upward movement is negative and must still raise the view.
    const glm::quat up = mouse_look(identity, {0, -90}, 1.0f);
    expect_near(up * glm::vec3(0, 0, -1), {0, std::sin(0.5f), -std::cos(0.5f)}, "moving up looks up");
    // A held screen turns about one axis per frame, the larger one.
    expect_near(screen_mouse_turn(identity, {10, 5}) * glm::vec3(0, 0, 1), {-std::sin(0.04f), 0, std::cos(0.04f)},
                "x wins");
    // A held screen turns by 0.004 radians per pixel: 10 pixels give 0.04 and 5 give 0.02. The
    // smaller movement is dropped for the frame, so the result has no mixed turn. With equal
    // movements the y pixels are used, which turn about the x axis.
    expect_near(screen_mouse_turn(identity, {5, 5}) * glm::vec3(0, 0, 1), {0, -std::sin(0.02f), std::cos(0.02f)},
                "a tie turns about x");
}

TEST(InputControllerMath, CurvatureStepsWrapAround) {
    // Up from flat: 0.1 .. 0.9, then the tenth step gives 1.0000001, which wraps to 0.
    float c = 0.0f;
    for (int i = 1; i <= 9; ++i) {
        c = curvature_increased(c);
        EXPECT_NEAR(c, 0.1f * static_cast<float>(i), 1e-5f) << i;
    }
    // Compared exactly, because the wrap depends on this overshoot. The sum of ten float steps
    // lands just above 1, so stepping up from flat goes from about 0.9 straight to 0 and does not
    // stop at 1.
    EXPECT_EQ(c + 0.1f, 1.0000001f);
    EXPECT_EQ(curvature_increased(c), 0.0f);
    // Down from 1: 0.9 .. 0.0999999, then just below 0 wraps to 1.
    c = 1.0f;
    for (int i = 1; i <= 9; ++i) c = curvature_decreased(c);
    EXPECT_LT(c, 0.1f);  // 0.0999999: the f32 steps never land on 0.1 exactly
    EXPECT_NEAR(c, 0.1f, 1e-6f);
    // 0.0999999 - 0.1 is slightly negative, so the step wraps to 1 and stepping down from 1 skips
    // 0. A change to the step or to the order of the additions can move either wrap by one press.
    EXPECT_EQ(curvature_decreased(c), 1.0f);
    // Flat screens: one press either way.
    EXPECT_FLOAT_EQ(curvature_increased(0.0f), 0.1f);
    // 0 - 0.1 is below 0 and wraps at once, so one press down from flat gives the fullest bend.
    EXPECT_EQ(curvature_decreased(0.0f), 1.0f);
}

// ---- the systems in an app ----------------------------------------------------------------

struct Screen {
    float width = 2.0f;
    float height = 1.0f;
    float curvature = 0.0f;
    // update_curvature takes this component as its type argument and bends it by changing
    // `curvature` and the mesh this handle names. A test therefore has to look at both.
    ostrel::Handle<ostrel::Mesh> mesh;
};

// Stands for the curved mesh: a rectangle whose first position carries the curvature.
ostrel::Mesh marked_mesh(float width, float height, float curvature) {
    auto mesh = ostrel::Mesh::rectangle(width, height);
    // Storing the curvature in a vertex lets a test read from the mesh asset which curvature it
    // was last built with, without needing any real curved geometry.
    mesh.positions[0].z = curvature;
    return mesh;
}

// A resource counting how often the sync trigger fired. The observer registered in Scene raises
// it, and the tests read it back from the world.
struct Triggered {
    int syncs = 0;
};

// An app with the input systems, one camera and a clock that moves only when told to. A test sets
// keys, buttons or mouse movement, calls frame() and then inspects the world. The constructor
// already runs one frame, so what a test changes afterwards is first seen by the second update.
class Scene {
public:
    explicit Scene(InputController controls = {}) {
        app.set_time_source(clock);
        app.insert_resource(AppState{})
            .init_resource<ostrel::ButtonInput<ostrel::Key>>()
            .init_resource<ostrel::ButtonInput<ostrel::MouseButton>>()
            .init_resource<ostrel::AccumulatedMouseMotion>()
            .init_resource<ostrel::AccumulatedMouseScroll>()
            .init_resource<ostrel::Assets<ostrel::Mesh>>()
            .init_resource<Triggered>()
            .add_message<ostrel::PinchGesture>()
            .add_message<ketterin::FusionCommand>()
            .insert_resource(tessary::testing::persistent(folder, "tavrex_keybindings", std::move(controls)))
            .add_observer([](ostrel::Trigger<SyncDisplayPositionsTrigger>, ostrel::ResMut<Triggered> t) { ++t->syncs; })
            .add_plugins(InputControllerPlugin{})
            .add_systems(ostrel::Update, ostrel::fn<update_curvature<Screen, marked_mesh>>);
        camera = app.world().spawn(ostrel::Transform{}, InputControllableEntity{}, ostrel::Camera{});
        // Set before the first update, so the systems can find the camera from the start-up frame
        // on.
        app.world().resource<AppState>().main_camera = camera;
        frame();  // start-up
    }

    // One frame of `seconds`, then the input state moves on as the window layer would move it.
    void frame(double seconds = 0.5) {
        // The clock has to move before the update, or the systems would see no time pass and
        // walking would cover no distance.
        clock->advance(std::chrono::duration_cast<ostrel::Duration>(std::chrono::duration<double>(seconds)));
        app.update();
        // This drops only the just-pressed and just-released marks; a held key stays held until
        // release(). Tests rely on it to keep walking over several frames. The mouse movement and
        // scroll are reset outright, so pixels set for one frame are not applied again in the
        // next.
        keys().clear();
        buttons().clear();
        app.world().resource<ostrel::AccumulatedMouseMotion>() = {};
        app.world().resource<ostrel::AccumulatedMouseScroll>() = {};
    }

    ostrel::ButtonInput<ostrel::Key>& keys() { return app.world().resource<ostrel::ButtonInput<ostrel::Key>>(); }
    ostrel::ButtonInput<ostrel::MouseButton>& buttons() {
        return app.world().resource<ostrel::ButtonInput<ostrel::MouseButton>>();
    }
    // Dereferences the lookup, so the entity must still exist and have a Transform.
    ostrel::Transform& transform(ostrel::Entity e) { return *app.world().get<ostrel::Transform>(e); }
    AppState& state() { return app.world().resource<AppState>(); }
    // Counts from position 0 and marks nothing as read, so a command seen after one frame is
    // counted again after the next. A test for "nothing more was sent" therefore expects the same
    // number, not 0.
    std::size_t calibrations() { return app.world().resource<ostrel::Messages<ketterin::FusionCommand>>().unread(0); }

    // Each screen gets a mesh asset of its own, built flat to match its curvature of 0, so bending
    // one cannot alter another.
    ostrel::Entity spawn_screen(glm::vec3 at) {
        auto mesh = app.world().resource<ostrel::Assets<ostrel::Mesh>>().add(marked_mesh(2, 1, 0));
        return app.world().spawn(ostrel::Transform::from_translation(at), InputControllableEntity{},
                                 Screen{2, 1, 0, mesh});
    }

    // Declared before `app` and so destroyed after it: the key-binding resource was made with this
    // folder, and the app that holds it goes first.
    tessary::testing::TempFolder folder;
    std::shared_ptr<ostrel::ManualClock> clock = std::make_shared<ostrel::ManualClock>();
    ostrel::App app;
    ostrel::Entity camera;
};

TEST(InputControllerSystems, NoInputMovesNothing) {
    Scene scene;
    scene.app.world().get<InputControllableEntity>(scene.camera)->velocity = {3, 0, 3};
    scene.frame();
    EXPECT_EQ(scene.transform(scene.camera), ostrel::Transform{});  // a stored velocity only decays
    // The default damping takes a fifth of the velocity, 3 * 0.8 = 2.4. next_velocity is given no
    // time, so this is per frame however long the frame lasts.
    expect_near(scene.app.world().get<InputControllableEntity>(scene.camera)->velocity, {2.4f, 0, 2.4f}, "damped");
}

TEST(InputControllerSystems, WalkingDiagonallyAndRunning) {
    Scene scene;
    scene.keys().press(KeyCode::KeyW);
    scene.keys().press(KeyCode::KeyD);
    scene.frame(0.5);
    expect_near(scene.transform(scene.camera).translation, {2.5f * diagonal, 0, -2.5f * diagonal},
                "walk for half a second");
    // W and D are still held from the first frame. That frame walked 5 * 0.5 = 2.5 units, and this
    // one adds 15 * 0.5 = 7.5, which makes 10 along the diagonal.
    scene.keys().press(KeyCode::ShiftLeft);
    scene.frame(0.5);
    expect_near(scene.transform(scene.camera).translation, {10.0f * diagonal, 0, -10.0f * diagonal}, "then run");
}

TEST(InputControllerSystems, EmptyBindingsAreUnbound) {
    // A hand-edited file with empty lists must neither drift the camera nor calibrate.
    InputController controls;
    // "All keys of the list are down" is true of an empty list, so an action without keys needs
    // its own check or it would count as pressed in every frame.
    controls.key_bindings[InputAction::Forward] = {};
    controls.key_bindings[InputAction::StartCalibration] = {};
    Scene scene(controls);
    scene.frame();
    scene.frame();
    EXPECT_EQ(scene.transform(scene.camera), ostrel::Transform{});
    EXPECT_EQ(scene.calibrations(), 0u);
}

TEST(InputControllerSystems, ACombinationFiresWhenItsLastKeyGoesDown) {
    InputController controls;
    controls.key_bindings[InputAction::StartCalibration] = {KeyCode::ControlLeft, KeyCode::Space};
    controls.key_bindings[InputAction::SyncDisplaysPositions] = {KeyCode::KeyP};
    Scene scene(controls);
    // Control goes down a frame earlier, so only Space is newly pressed when the combination
    // completes. Requiring both keys to go down in the same frame would fail here.
    scene.keys().press(KeyCode::ControlLeft);
    scene.frame();
    EXPECT_EQ(scene.calibrations(), 0u);
    // Capturing starts after the first frame and covers one frame in which both actions fire, so
    // the comparison also fixes the order of their two lines.
    common::PrintedLines captured;
    scene.keys().press(KeyCode::Space);
    scene.keys().press(KeyCode::KeyP);
    scene.frame();
    EXPECT_EQ(captured.text(), "Starting calibration\nSyncing displays positions\n");
    EXPECT_EQ(scene.calibrations(), 1u);
    EXPECT_EQ(scene.app.world().resource<Triggered>().syncs, 1);
    scene.frame();  // still held: nothing more
    EXPECT_EQ(scene.calibrations(), 1u);
}

TEST(InputControllerSystems, AnUnnamedKeyBindingFiresOnItsOwnKeyOnly) {
    const ostrel::Key bound = ostrel::Key::unidentified(ostrel::NativeKeyCode::xkb(300));
    struct Case {
        const char* why;
        ostrel::Key pressed;
        bool walks;
    };
    const Case cases[] = {
        {"the bound key", bound, true},
        {"another unnamed key", ostrel::Key::unidentified(ostrel::NativeKeyCode::xkb(301)), false},
        {"the same number from another platform", ostrel::Key::unidentified(ostrel::NativeKeyCode::windows(300)),
         false},
        {"the key the action had before", KeyCode::KeyW, false},
    };
    for (const auto& c : cases) {
        InputController controls;
        controls.key_bindings[InputAction::Forward] = {bound};
        Scene scene(controls);
        scene.keys().press(c.pressed);
        scene.frame();
        // Walking covers 5 * 0.5 = 2.5 units, and forward for an unturned camera is -z.
        expect_near(scene.transform(scene.camera).translation, {0, 0, c.walks ? -2.5f : 0.0f}, c.why);
    }
}

TEST(InputControllerSystems, MouseLookTurnsTheCameraAndTheGlassesReference) {
    Scene scene;
    GlassState glasses;
    glasses.quat = glm::angleAxis(0.3f, glm::vec3(0, 1, 0));
    scene.app.insert_resource(tessary::testing::persistent(scene.folder, "glasses_state_test", glasses));
    scene.app.world().resource<ostrel::AccumulatedMouseMotion>().delta = {90, 0};
    scene.frame();
    EXPECT_EQ(scene.transform(scene.camera), ostrel::Transform{});  // not without the grab button
    scene.buttons().press(MouseButtonKind::Left);
    // Set again because frame() cleared the movement of the frame before; without this line the
    // press would have nothing to turn by.
    scene.app.world().resource<ostrel::AccumulatedMouseMotion>().delta = {90, 0};
    scene.frame();
    const glm::quat turned = scene.transform(scene.camera).rotation;
    expect_near(turned * glm::vec3(0, 0, -1), {std::sin(0.5f), 0, -std::cos(0.5f)}, "turned right");
    // The turn also stores a matching pair: the camera's new rotation and the glasses' rotation at
    // that moment. Both must be taken in the same frame to describe one common starting pose.
    const auto& state = scene.app.world().resource<GlassStateResource>().get();
    EXPECT_EQ(state.camera_base_rotation, turned);
    EXPECT_EQ(state.glasses_reference, glasses.quat);
}

TEST(InputControllerSystems, AHeldScreenMovesInsteadOfTheCamera) {
    Scene scene;
    const auto screen = scene.spawn_screen({0, 0, -5});
    scene.state().selected_screen = screen;
    scene.buttons().press(MouseButtonKind::Left);
    scene.buttons().press(MouseButtonKind::Right);
    scene.frame();

    // Both grab buttons: the drag moves and turns the screen in the same frame.
    scene.app.world().resource<ostrel::AccumulatedMouseMotion>().delta = {50, 0};
    // The same 50 pixels are used twice, as 50 * 0.02 = 1 unit of movement and 50 * 0.004 = 0.2
    // radians of turning.
    scene.frame();
    expect_near(scene.transform(screen).translation, {1, 0, -5}, "dragged by 0.02 per pixel");
    expect_near(scene.transform(screen).rotation * glm::vec3(0, 0, 1), {-std::sin(0.2f), 0, std::cos(0.2f)},
                "and turned");

    // Released: the keys and the scroll still act on the screen in this frame...
    scene.buttons().release(MouseButtonKind::Right);
    // W moves a held screen by 0.2 towards +z, the opposite of the camera's forward. In pixel
    // units 16 count as one line, so 32 pixels are two lines of 0.2 each, and z becomes -5 + 0.2 +
    // 0.4 = -4.4.
    scene.keys().press(KeyCode::KeyW);
    scene.app.world().resource<ostrel::AccumulatedMouseScroll>().delta = {0, 32};
    scene.app.world().resource<ostrel::AccumulatedMouseScroll>().unit = ostrel::MouseScrollUnit::Pixel;
    scene.frame();
    expect_near(scene.transform(screen).translation, {1, 0, -5 + 0.2f + 0.4f}, "a key step and two lines of scroll");
    EXPECT_FALSE(scene.state().selected_screen.has_value());
    EXPECT_EQ(scene.transform(scene.camera), ostrel::Transform{});
    // ... and on the camera from the next one on.
    scene.frame();
    // W was never released, so the same key that moved the screen now walks the camera.
    EXPECT_NE(scene.transform(scene.camera).translation, glm::vec3(0.0f));
}

TEST(InputControllerSystems, TheButtonThatTookHoldOfAScreenLetsGoOfIt) {
    struct Case {
        const char* why;
        std::optional<ostrel::MouseButton> took_hold;
        MouseButtonKind released;
        bool still_held;
    };
    const Case cases[] = {
        {"the middle button's hold ends with its release", MouseButtonKind::Middle, MouseButtonKind::Middle, false},
        {"and not with the left's", MouseButtonKind::Middle, MouseButtonKind::Left, true},
        {"nor with the right's", MouseButtonKind::Middle, MouseButtonKind::Right, true},
        {"the left button's hold survives a right click", MouseButtonKind::Left, MouseButtonKind::Right, true},
        {"the right button's ends with the right", MouseButtonKind::Right, MouseButtonKind::Right, false},
        {"held without a button: the right lets go", std::nullopt, MouseButtonKind::Right, false},
        {"held without a button: the middle does not", std::nullopt, MouseButtonKind::Middle, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Scene scene;
        const auto screen = scene.spawn_screen({0, 0, -5});
        scene.state().selected_screen = screen;
        scene.state().selecting_button = c.took_hold;
        // Pressed and released in separate frames, so that the systems see a real release in the
        // second one.
        scene.buttons().press(c.released);
        scene.frame();
        scene.buttons().release(c.released);
        scene.frame();
        EXPECT_EQ(scene.state().selected_screen.has_value(), c.still_held);
        // The remembered button is cleared together with the selection. In the rows without a
        // button it stays empty even while the screen is held.
        EXPECT_EQ(scene.state().selecting_button.has_value(), c.still_held && c.took_hold.has_value());
        // Once let go, the movement keys walk the camera, not the screen.
        scene.keys().press(KeyCode::KeyW);
        scene.frame();
        EXPECT_EQ(scene.transform(scene.camera) == ostrel::Transform{}, c.still_held);
    }
}

TEST(InputControllerSystems, AHeldScreenThatWentAwayIsLetGo) {
    struct Case {
        const char* why;
        bool despawned_while_held;  // else: the selection never named a screen
    };
    const Case cases[] = {
        {"the screen was removed while its button was still down", true},
        {"the selection names an entity that is no screen", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Scene scene;
        const auto held = c.despawned_while_held ? scene.spawn_screen({0, 0, -5}) : scene.app.world().spawn_empty();
        scene.state().selected_screen = held;
        scene.state().selecting_button = MouseButtonKind::Left;
        scene.buttons().press(MouseButtonKind::Left);
        scene.frame();
        // The entity is gone by the frame in which the button is released. Letting go must not
        // depend on finding the screen, or the selection would stay set and the movement keys
        // would never return to the camera.
        scene.app.world().despawn(held);
        scene.buttons().release(MouseButtonKind::Left);
        scene.frame();
        EXPECT_FALSE(scene.state().selected_screen.has_value());
        EXPECT_FALSE(scene.state().selecting_button.has_value());
        // The keys walk the camera again.
        scene.keys().press(KeyCode::KeyA);
        scene.frame();
        expect_near(scene.transform(scene.camera).translation, {-2.5f, 0, 0}, "half a second to the left");
    }
}

TEST(InputControllerSystems, PinchMovesTheCameraScrollDoesNot) {
    Scene scene;
    scene.app.world().resource<ostrel::AccumulatedMouseScroll>().delta = {0, 3};
    scene.app.world().resource<ostrel::Messages<ostrel::PinchGesture>>().write(ostrel::PinchGesture{0.5f});
    scene.frame();
    // The pinch of 0.5 moves the camera 0.5 * 1.5 = 0.75 units forward. The scroll set above adds
    // nothing, because it acts only on a held screen.
    expect_near(scene.transform(scene.camera).translation, {0, 0, -0.75f}, "pinch spreads: forward");
}

TEST(InputControllerSystems, TheGuiTakesTheKeysOnlyWhileATextFieldTakesTyping) {
    struct Case {
        const char* why;
        ostrel::GuiWants gui;
        bool keys_act;
        bool mouse_acts;
    };
    const Case cases[] = {
        {"no GUI in the way", {false, false}, true, true},
        {"the pointer over the menu, or a click into it: the keys stay the program's", {true, false}, true, false},
        {"a text field is being edited", {false, true}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Scene scene;
        scene.app.insert_resource(c.gui);
        // Every kind of input is given in the same frame, so each row shows which of them the GUI
        // holds back and which still get through.
        scene.keys().press(KeyCode::KeyW);
        scene.keys().press(KeyCode::Space);
        scene.buttons().press(MouseButtonKind::Left);
        scene.app.world().resource<ostrel::AccumulatedMouseMotion>().delta = {90, 0};
        scene.app.world().resource<ostrel::Messages<ostrel::PinchGesture>>().write(ostrel::PinchGesture{0.5f});
        scene.frame();
        const auto& camera = scene.transform(scene.camera);
        // Both movements run along -z and add up: with no GUI in the way the camera ends at -2.5 -
        // 0.75 = -3.25.
        const float walked = c.keys_act ? -2.5f : 0.0f;
        const float pinched = c.mouse_acts ? -0.75f : 0.0f;
        // Walked along the camera's heading before the mouse turned it.
        expect_near(camera.translation, {0, 0, walked + pinched}, "walked and pinched");
        EXPECT_EQ(scene.calibrations(), c.keys_act ? 1u : 0u);
        EXPECT_EQ(camera.rotation == glm::quat(1, 0, 0, 0), !c.mouse_acts) << "turned by the mouse";
    }
}

TEST(InputControllerSystems, CurvatureKeysBendTheHeldScreen) {
    Scene scene;
    const auto screen = scene.spawn_screen({0, 0, -5});
    scene.keys().press(KeyCode::KeyC);
    scene.frame();  // nothing held: nothing bends
    EXPECT_EQ(scene.app.world().get<Screen>(screen)->curvature, 0.0f);

    scene.state().selected_screen = screen;
    // C has to be released first, so that V is the only curvature key down in the next frame.
    scene.keys().release(KeyCode::KeyC);
    scene.keys().press(KeyCode::KeyV);
    scene.frame();
    const auto* bent = scene.app.world().get<Screen>(screen);
    EXPECT_EQ(bent->curvature, 1.0f);  // down from flat wraps to fully bent
    // Looked up through the screen's handle, since a new curvature value alone would not show that
    // the mesh was rebuilt with it.
    const auto* mesh = scene.app.world().resource<ostrel::Assets<ostrel::Mesh>>().get(bent->mesh);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->positions[0].z, 1.0f);  // rebuilt under the same handle
}

}  // namespace
