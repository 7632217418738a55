/*
 * Puts the camera in front of a chosen screen, facing it. Digit keys choose a screen by number,
 * while the recenter binding or hotkey event steps to the next one. The system gathers these
 * inputs, recenter_step turns them into an index, and recentered_camera works out the new pose,
 * which also goes to the glasses state if there is one. The index is a system-local value, so
 * stepping continues from the last choice across frames.
 */
#include "tessary/ostrel_plugins/ostrel_recenter.hpp"

#include <array>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

namespace tessary {

namespace {

constexpr std::array<ostrel::KeyCode, 9> digit_keys = {
    ostrel::KeyCode::Digit1, ostrel::KeyCode::Digit2, ostrel::KeyCode::Digit3,
    ostrel::KeyCode::Digit4, ostrel::KeyCode::Digit5, ostrel::KeyCode::Digit6,
    ostrel::KeyCode::Digit7, ostrel::KeyCode::Digit8, ostrel::KeyCode::Digit9,
};

constexpr float degenerate = 1e-6f;

// A rotation whose forward axis (-Z) points along `direction`, with +Y up as far as it can
// be; no turn at all for a direction of no length.
glm::quat look_along(glm::vec3 direction) {
    // The negated comparison also catches a NaN length, which normalize would otherwise spread
    // into the rotation.
    if (!(glm::length(direction) > degenerate)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::vec3 back = -glm::normalize(direction);
    glm::vec3 right = glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), back);
    if (!(glm::length(right) > degenerate)) {
        // Straight up or down: any axis across the view will do.
        right = glm::cross(std::abs(back.x) < 0.9f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f), back);
    }
    right = glm::normalize(right);
    // Right, up and back form a right-handed orthonormal basis, as the conversion to a quaternion
    // needs; for direction (0, 0, -1) they are the X, Y and Z axes, so the result is no turn.
    const glm::vec3 up = glm::cross(back, right);
    return glm::normalize(glm::quat_cast(glm::mat3(right, up, back)));
}

}  // namespace

void OstrelRecenter::build(ostrel::App& app) {
    using ostrel::fn;
    // Runs before transform propagation so that the moved camera counts in the same frame.
    app.add_message<data::HotKeyEvent>().add_systems(ostrel::PostUpdate,
                                                     ostrel::system(fn<recenter_screen>)
                                                         .run_if(ostrel::not_(fn<should_block_keys>))
                                                         .before(fn<ostrel::propagate_transforms>));
}

// Digits are tried in rising order, so the highest valid one wins, and an advance then counts from
// it: with 3 screens, digits 2 and 5 give index 1, and an advance as well gives 2. The modulo
// wraps from the last screen to the first.
RecenterStep recenter_step(std::uint64_t selected, std::size_t screen_count, std::span<const int> digits,
                           bool advance) {
    bool picked = false;
    for (int digit = 1; digit <= 9; ++digit) {
        if (std::find(digits.begin(), digits.end(), digit) == digits.end()) continue;
        if (digit > 1 && std::size_t(digit) > screen_count) continue;
        selected = static_cast<std::uint64_t>(digit - 1);
        picked = true;
    }
    if (advance && screen_count > 0) {
        selected = (selected + 1) % screen_count;
        return {selected, true};
    }
    return {selected, picked};
}

ostrel::Transform recentered_camera(const ostrel::Transform& camera, const ostrel::Transform& screen) {
    ostrel::Transform moved = camera;
    moved.translation = screen.translation + recenter_distance * screen.forward();
    // Uses the translation just set, so it must come second.
    moved.rotation = look_along(screen.translation - moved.translation);
    return moved;
}

void recenter_screen(ostrel::Local<std::uint64_t> selected, ostrel::Res<ostrel::ButtonInput<ostrel::Key>> keyboard,
                     ostrel::Query<ostrel::Transform, ostrel::With<ostrel::Camera>> cameras, ScreenTransforms screens,
                     ostrel::Res<InputControllerResource> bindings, ostrel::OptResMut<GlassStateResource> glass_state,
                     ostrel::MessageReader<data::HotKeyEvent> hotkeys) {
    // Without screens the hotkeys stay unread: they expire like any message.
    const std::size_t count = screens.count();
    if (count == 0) return;
    bool advance = false;
    // Several events in one frame still make a single step.
    for (const data::HotKeyEvent& event : hotkeys.read()) advance = advance || event == data::HotKeyEvent::Recenter;
    std::vector<int> digits;
    for (std::size_t i = 0; i < digit_keys.size(); ++i) {
        if (keyboard->just_pressed(digit_keys[i])) digits.push_back(static_cast<int>(i) + 1);
    }
    advance = bindings->get().just_pressed(data::InputAction::Recenter, *keyboard) || advance;

    const auto step = recenter_step(*selected, count, digits, advance);
    *selected = step.selected;
    if (!step.recenter) return;

    std::optional<ostrel::Transform> screen;
    // The index counts screens in the query's order, not by entity.
    std::uint64_t at = 0;
    for (auto [entity, transform] : screens) {
        if (at++ == step.selected) {
            screen = transform;
            break;
        }
    }
    if (!screen) return;
    auto camera = cameras.single();
    if (!camera) return;
    auto& [camera_entity, transform] = *camera;
    *transform = recentered_camera(transform.read(), *screen);
    // Reads the transform after the write above, so the glasses get the new pose.
    if (glass_state) glass_state->get_mut().recenter(transform.read().rotation, transform.read().translation);
}

}  // namespace tessary
