#include "tessary/ostrel_plugins/ostrel_input_controller.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include <glm/geometric.hpp>

#include "common/print.hpp"
#include "ostrel/system.hpp"
#include "tessary/data/app_triggers.hpp"
#include "tessary/data/screen_mesh.hpp"
#include "tessary/data/video_renderer_info.hpp"

namespace tessary {

namespace {

using data::InputAction;

constexpr float velocity_cut_off = 1e-6f;  // squared length
constexpr float pinch_step = -1.5f;
constexpr float screen_key_step = 0.2f;
constexpr float screen_drag_scale = 0.02f;
constexpr float screen_mouse_rotation_scale = 0.004f;
constexpr float camera_mouse_look_scale = 1.0f / 180.0f;
constexpr float scroll_step = 0.2f;
constexpr float pixel_scroll_factor = 0.0625f;  // a line of scrolling is 16 pixels
constexpr float curvature_step = 0.1f;

const glm::vec3 x_axis{1.0f, 0.0f, 0.0f};
const glm::vec3 y_axis{0.0f, 1.0f, 0.0f};
const glm::vec3 z_axis{0.0f, 0.0f, 1.0f};

float axis(const data::InputController& controls, const ostrel::ButtonInput<ostrel::Key>& keyboard,
           InputAction positive, InputAction negative) {
    return (controls.pressed(positive, keyboard) ? 1.0f : 0.0f) - (controls.pressed(negative, keyboard) ? 1.0f : 0.0f);
}

// What the keys and the mouse act on in this frame.
struct Target {
    ostrel::Mut<ostrel::Transform> transform;
    ostrel::Mut<InputControllableEntity> control;
};

// One frame of input, read once for whichever job runs.
struct FrameInput {
    const data::InputController& controls;
    const ostrel::ButtonInput<ostrel::MouseButton>& mouse;
    MoveAxes axes;
    float speed = 0.0f;
    float dt = 0.0f;
    glm::quat camera_rotation;
    glm::vec2 motion{0.0f};
    float scroll_lines = 0.0f;
};

// What both jobs do first: the velocity follows the movement keys, and a pinch moves the
// target toward or away from the viewer.
void follow_keys_and_pinches(Target& target, const FrameInput& in, const std::vector<float>& pinches) {
    target.control->velocity = next_velocity(target.control.read(), in.axes, in.speed);
    for (const float pinch : pinches) {
        target.transform->translation += in.camera_rotation * glm::vec3(0.0f, 0.0f, pinch_step * pinch);
    }
}

// The camera job: the keys walk it, and dragging with the grab-to-move button looks around.
// Walking moves the glasses' reference point with the camera, and a look turns their
// reference with it.
void drive_camera(Target camera, const FrameInput& in, const std::vector<float>& pinches,
                  GlassStateResource* glass_state) {
    follow_keys_and_pinches(camera, in, pinches);
    auto& transform = camera.transform;
    if (in.axes.any()) {
        transform->translation += keyboard_step(transform.read().rotation, camera.control.read().velocity, in.dt);
        if (glass_state != nullptr) {
            auto& glasses = glass_state->get_mut();
            glasses.position_reference = glasses.last_scaled_position.value_or(glm::vec3(0.0f));
            glasses.reference_world_position = transform.read().translation;
        }
    }
    if (in.motion == glm::vec2(0.0f) || !in.mouse.pressed(in.controls.mouse_key_grab_to_move)) return;
    transform->rotation = mouse_look(transform.read().rotation, in.motion, in.controls.sensitivity);
    if (glass_state != nullptr) glass_state->get_mut().camera_turned(transform.read().rotation);
}

// A held screen is let go when the button that took hold of it comes up, whichever button
// that was (the middle one too); one held without a button goes with either grab button.
bool lets_go(const data::AppState& state, const ostrel::ButtonInput<ostrel::MouseButton>& mouse) {
    if (state.selecting_button) return mouse.just_released(*state.selecting_button);
    return mouse.just_released(ostrel::MouseButtonKind::Left) || mouse.just_released(ostrel::MouseButtonKind::Right);
}

// The held-screen job. The keys turn a screen held with the grab-to-rotate button about its
// own axes, else move it toward or away from the viewer, else walk it by its velocity. The
// mouse drags or turns it while a grab button is held, releasing the button that took hold
// of it lets go of it after this frame, and the wheel moves it toward or away from the viewer.
void drive_held_screen(Target screen, const FrameInput& in, const std::vector<float>& pinches,
                       ostrel::ResMut<data::AppState>& app_state) {
    follow_keys_and_pinches(screen, in, pinches);
    auto& transform = screen.transform;
    const bool grab_move = in.mouse.pressed(in.controls.mouse_key_grab_to_move);
    const bool grab_rotate = in.mouse.pressed(in.controls.mouse_key_grab_to_rotate);
    const MoveAxes& axes = in.axes;
    if (grab_rotate) {
        const float turn = in.controls.rotation_sensitivity;
        if (axes.right != 0.0f)
            transform->rotation = transform.read().rotation * glm::angleAxis(-axes.right * turn, y_axis);
        if (axes.forward != 0.0f)
            transform->rotation = transform.read().rotation * glm::angleAxis(-axes.forward * turn, x_axis);
        if (axes.up != 0.0f) transform->rotation = transform.read().rotation * glm::angleAxis(-axes.up * turn, z_axis);
    } else if (axes.forward != 0.0f) {
        transform->translation += in.camera_rotation * glm::vec3(0.0f, 0.0f, screen_key_step * axes.forward);
    } else if (axes.any()) {
        transform->translation += keyboard_step(transform.read().rotation, screen.control.read().velocity, in.dt);
    }

    if (lets_go(app_state.read(), in.mouse)) {
        app_state->selected_screen.reset();
        app_state->selecting_button.reset();
    }
    const bool moved = in.motion != glm::vec2(0.0f);
    if (grab_move && moved) {
        transform->translation += in.camera_rotation *
                                  glm::vec3(screen_drag_scale * in.motion.x, -screen_drag_scale * in.motion.y, 0.0f);
    }
    if (grab_rotate && moved) transform->rotation = screen_mouse_turn(transform.read().rotation, in.motion);

    if (in.scroll_lines != 0.0f) {
        transform->translation += in.camera_rotation * glm::vec3(0.0f, 0.0f, scroll_step * in.scroll_lines);
    }
}

}  // namespace

bool should_block_input(ostrel::OptRes<ostrel::GuiWants> gui) { return gui && (gui->pointer || gui->keyboard); }

bool should_block_keys(ostrel::OptRes<ostrel::GuiWants> gui) { return gui && gui->keyboard; }

void InputControllerPlugin::build(ostrel::App& app) {
    using ostrel::fn;
    app.add_systems(ostrel::Update,
                    ostrel::group(fn<run_input_controller>, fn<input_controller_listener>,
                                  fn<update_curvature<data::VideoRendererInfo, data::curved_screen_mesh>>)
                        .run_if(ostrel::not_(fn<should_block_keys>)));
}

MoveAxes move_axes(const data::InputController& controls, const ostrel::ButtonInput<ostrel::Key>& keyboard) {
    return {axis(controls, keyboard, InputAction::Forward, InputAction::Back),
            axis(controls, keyboard, InputAction::Right, InputAction::Left),
            axis(controls, keyboard, InputAction::Up, InputAction::Down)};
}

glm::vec3 next_velocity(const InputControllableEntity& entity, MoveAxes axes, float speed) {
    if (!axes.any()) {
        const glm::vec3 damped = entity.velocity * (1.0f - std::min(1.0f, std::max(0.0f, entity.damping)));
        return glm::dot(damped, damped) < velocity_cut_off ? glm::vec3(0.0f) : damped;
    }
    const glm::vec3 direction{axes.right, axes.up, axes.forward};
    return direction * speed / glm::length(direction);
}

glm::vec3 keyboard_step(const glm::quat& rotation, glm::vec3 velocity, float delta_seconds) {
    return rotation * x_axis * (velocity.x * delta_seconds) + glm::vec3(0.0f, velocity.y * delta_seconds, 0.0f) +
           rotation * -z_axis * (velocity.z * delta_seconds);
}

glm::quat mouse_look(const glm::quat& rotation, glm::vec2 delta, float sensitivity) {
    const float k = sensitivity * camera_mouse_look_scale;
    return glm::angleAxis(-delta.x * k, y_axis) * rotation * glm::angleAxis(-delta.y * k, x_axis);
}

glm::quat screen_mouse_turn(const glm::quat& rotation, glm::vec2 delta) {
    if (std::abs(delta.x) > std::abs(delta.y)) {
        return rotation * glm::angleAxis(-screen_mouse_rotation_scale * delta.x, y_axis);
    }
    return rotation * glm::angleAxis(screen_mouse_rotation_scale * delta.y, x_axis);
}

float curvature_increased(float curvature) {
    const float next = curvature + curvature_step;
    return next > 1.0f ? 0.0f : next;
}

float curvature_decreased(float curvature) {
    const float next = curvature - curvature_step;
    return next < 0.0f ? 1.0f : next;
}

void run_input_controller(
    ostrel::Res<ostrel::Time> time, ostrel::Res<ostrel::AccumulatedMouseMotion> motion,
    ostrel::Res<ostrel::ButtonInput<ostrel::MouseButton>> mouse, ostrel::Res<ostrel::AccumulatedMouseScroll> scroll,
    ostrel::Res<ostrel::ButtonInput<ostrel::Key>> keyboard, ostrel::MessageReader<ostrel::PinchGesture> pinches,
    ostrel::ResMut<data::AppState> app_state, ostrel::OptResMut<GlassStateResource> glass_state,
    ostrel::Res<InputControllerResource> settings, ostrel::OptRes<ostrel::GuiWants> gui,
    ostrel::Query<ostrel::Transform, InputControllableEntity, ostrel::Without<ostrel::Camera>> screens,
    ostrel::Query<ostrel::Transform, InputControllableEntity, ostrel::With<ostrel::Camera>> cameras) {
    // Motion, wheel and pinches over the menu are the menu's (a slider dragged, a list
    // scrolled); the keys stay the program's.
    const bool pointer_free = !(gui && gui->pointer);
    std::vector<float> pinch_deltas;
    for (const auto& pinch : pinches.read()) {
        if (pointer_free) pinch_deltas.push_back(pinch.get().delta);
    }
    // The held screen went away (the companion removed it, say): nothing holds it any more,
    // and the keys and the mouse go back to the camera at once.
    if (const auto held = app_state.read().selected_screen; held && !screens.get(*held)) {
        app_state->selected_screen.reset();
        app_state->selecting_button.reset();
    }
    const data::AppState& state = app_state.read();
    if (!state.main_camera) return;
    auto camera = cameras.get(*state.main_camera);
    if (!camera) return;
    auto& [camera_entity, camera_transform, controllable] = *camera;
    const data::InputController& controls = settings->get();
    const float scroll_lines = scroll->delta.y *
                               (scroll->unit == ostrel::MouseScrollUnit::Pixel ? pixel_scroll_factor : 1.0f);
    const FrameInput in{
        controls,
        *mouse,
        move_axes(controls, *keyboard),
        controls.pressed(InputAction::Run, *keyboard) ? controls.run_speed : controls.walk_speed,
        time->delta_secs(),
        camera_transform.read().rotation,
        pointer_free ? motion->delta : glm::vec2(0.0f),
        pointer_free ? scroll_lines : 0.0f,
    };
    if (!state.selected_screen) {
        drive_camera({camera_transform, controllable}, in, pinch_deltas, glass_state ? &*glass_state : nullptr);
        return;
    }
    auto screen = screens.get(*state.selected_screen);
    auto& [screen_entity, screen_transform, held] = *screen;
    drive_held_screen({screen_transform, held}, in, pinch_deltas, app_state);
}

void input_controller_listener(ostrel::Commands commands, ostrel::Res<ostrel::ButtonInput<ostrel::Key>> keyboard,
                               ostrel::Res<InputControllerResource> settings,
                               ostrel::MessageWriter<ketterin::FusionCommand> fusion_commands) {
    const data::InputController& controls = settings->get();
    if (controls.just_pressed(InputAction::StartCalibration, *keyboard)) {
        common::print_line("Starting calibration");
        fusion_commands.write(ketterin::FusionCommand{ketterin::fusion_command::StartCalibration{}});
    }
    if (controls.just_pressed(InputAction::SyncDisplaysPositions, *keyboard)) {
        common::print_line("Syncing displays positions");
        commands.trigger(data::SyncDisplayPositionsTrigger{});
    }
}

}  // namespace tessary
