#pragma once
// Keyboard, mouse and touchpad navigation of the scene by the key bindings of
// `InputController`: the camera walks and turns, and a held screen (the selected screen)
// moves, turns and bends instead while it is held. Bound keys also start a calibration of
// the glasses and write the screens' arrangement back into the desktop layout. Nothing
// here runs while a GUI text field takes typing, and the mouse moves nothing while the
// pointer is the GUI's. A held screen that goes away is let go of.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "ketterin/events.hpp"
#include "ostrel/app.hpp"
#include "ostrel/commands.hpp"
#include "ostrel/gui/gui.hpp"
#include "ostrel/render/camera.hpp"
#include "ostrel/render/mesh.hpp"
#include "ostrel/transform.hpp"
#include "ostrel/window/input.hpp"
#include "tessary/data/app_state.hpp"
#include "tessary/data/glass_state.hpp"
#include "tessary/data/input_controller.hpp"
#include "tessary/ostrel_plugins/settings_resources.hpp"

namespace tessary {

// On the scene camera and on every screen: how the keys move it.
struct InputControllableEntity {
    // Share of the velocity lost per frame once no movement key is held (0 keeps it, 1 stops
    // at once). Only the velocity decays; the entity itself moves only while keys are held.
    float damping = 0.2f;
    glm::vec3 velocity{0.0f};  // (right, up, forward) in units per second
};

// Run condition: the GUI uses or wants the pointer or the keyboard. Without a GUI nothing blocks.
bool should_block_input(ostrel::OptRes<ostrel::GuiWants> gui);
// Run condition of what keys drive: a GUI text field takes typing. The pointer over the menu
// (or a click into it) leaves the keys to the program; only its mouse input is set aside.
bool should_block_keys(ostrel::OptRes<ostrel::GuiWants> gui);

struct InputControllerPlugin {
    void build(ostrel::App& app);
};

// ---- the steps, as pure functions ---------------------------------------------------------

// -1, 0 or +1 per axis from the movement bindings.
struct MoveAxes {
    float forward = 0.0f;  // Forward - Back
    float right = 0.0f;    // Right - Left
    float up = 0.0f;       // Up - Down
    bool any() const { return forward != 0.0f || right != 0.0f || up != 0.0f; }
};

MoveAxes move_axes(const data::InputController& controls, const ostrel::ButtonInput<ostrel::Key>& keyboard);

// The velocity after one frame: the diagonal of the held axes at `speed`, or the old
// velocity damped (and cut to zero once it is negligible) when no axis is held.
glm::vec3 next_velocity(const InputControllableEntity& entity, MoveAxes axes, float speed);

// How far one frame of `velocity` carries an entity turned by `rotation`: sideways and
// forward along its own axes, up and down along the world's vertical.
glm::vec3 keyboard_step(const glm::quat& rotation, glm::vec3 velocity, float delta_seconds);

// The camera turned by a mouse drag of `delta` pixels: about the world's vertical, then
// about its own horizontal axis.
glm::quat mouse_look(const glm::quat& rotation, glm::vec2 delta, float sensitivity);

// A held screen turned by a mouse drag: about one axis per frame, the larger one.
glm::quat screen_mouse_turn(const glm::quat& rotation, glm::vec2 delta);

// One press of the curvature keys: 0.1 more or less, wrapping past 1 to 0 and below 0 to 1.
float curvature_increased(float curvature);
float curvature_decreased(float curvature);

// ---- systems ------------------------------------------------------------------------------

void run_input_controller(
    ostrel::Res<ostrel::Time> time, ostrel::Res<ostrel::AccumulatedMouseMotion> motion,
    ostrel::Res<ostrel::ButtonInput<ostrel::MouseButton>> mouse, ostrel::Res<ostrel::AccumulatedMouseScroll> scroll,
    ostrel::Res<ostrel::ButtonInput<ostrel::Key>> keyboard, ostrel::MessageReader<ostrel::PinchGesture> pinches,
    ostrel::ResMut<data::AppState> app_state, ostrel::OptResMut<GlassStateResource> glass_state,
    ostrel::Res<InputControllerResource> settings, ostrel::OptRes<ostrel::GuiWants> gui,
    ostrel::Query<ostrel::Transform, InputControllableEntity, ostrel::Without<ostrel::Camera>> screens,
    ostrel::Query<ostrel::Transform, InputControllableEntity, ostrel::With<ostrel::Camera>> cameras);

void input_controller_listener(ostrel::Commands commands, ostrel::Res<ostrel::ButtonInput<ostrel::Key>> keyboard,
                               ostrel::Res<InputControllerResource> settings,
                               ostrel::MessageWriter<ketterin::FusionCommand> fusion_commands);

// The curvature keys on the held screen. `Screen` is the screen component with its `width`,
// `height`, `curvature` and `mesh` handle; `build_mesh(width, height, curvature)` makes its
// mesh. The new mesh replaces the contents of the screen's mesh asset, under the same handle.
template <class Screen, ostrel::Mesh (*build_mesh)(float, float, float)>
void update_curvature(ostrel::ResMut<ostrel::Assets<ostrel::Mesh>> meshes,
                      ostrel::Res<ostrel::ButtonInput<ostrel::Key>> keyboard, ostrel::ResMut<data::AppState> app_state,
                      ostrel::Res<InputControllerResource> settings, ostrel::Query<Screen> screens) {
    const auto selected = app_state.read().selected_screen;
    if (!selected) return;
    auto screen = screens.get(*selected);
    if (!screen) return;
    if (!meshes.read().contains(screen.read().mesh)) return;
    const auto& controls = settings->get();
    const auto bend = [&](float (*step)(float)) {
        screen->curvature = step(screen.read().curvature);
        const auto& s = screen.read();
        meshes->insert(s.mesh, build_mesh(s.width, s.height, s.curvature));
    };
    if (controls.just_pressed(data::InputAction::CurvatureIncrease, *keyboard)) bend(curvature_increased);
    if (controls.just_pressed(data::InputAction::CurvatureDecrease, *keyboard)) bend(curvature_decreased);
}

}  // namespace tessary
