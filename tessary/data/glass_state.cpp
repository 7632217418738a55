/*
 * Names and fills the per-model settings record and moves the references head tracking is measured
 * from, starting from the last orientation stored in `quat`.
 */
#include "tessary/data/glass_state.hpp"

#include <cstddef>
#include <utility>

namespace tessary::data {

std::string glass_state_persistent_name(std::string_view model_name) {
    return "glasses_state_" + glasses_file_key(model_name);
}

GlassState GlassState::default_for(std::string file_key) {
    GlassState state;
    state.name = std::move(file_key);
    return state;
}

void GlassState::set_glasses_sensitivity(float value) {
    glasses_sensitivity = value;
    yaw_sensitivity = value;
    pitch_sensitivity = value;
    roll_sensitivity = value;
}

void GlassState::recenter(const glm::quat& camera_rotation, const glm::vec3& camera_position) {
    glasses_reference = quat;
    camera_base_rotation = camera_rotation;
    // Before the first position sample the zero vector serves as the reference.
    position_reference = last_scaled_position.value_or(glm::vec3(0.0f));
    reference_world_position = camera_position;
}

void GlassState::camera_turned(const glm::quat& camera_rotation) {
    // Both position references stay, so head movement still counts from the last recentering.
    glasses_reference = quat;
    camera_base_rotation = camera_rotation;
}

}  // namespace tessary::data
