#pragma once
// The tuning and tracking state of the connected pair of glasses (windowed mode). The
// first eleven fields are the user's tuning, kept in one settings file per glasses model;
// the other nine are tracking state that lives only while the glasses stay connected:
// never written, skipped when read, shown only in the debug text.

#include <optional>
#include <string>
#include <string_view>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "corvell/json.hpp"
#include "corvell/json/glm.hpp"
#include "corvell/storage/storage_manager.hpp"

namespace tessary::data {

// The key that names a glasses model's files; shared with the calibration files.
using corvell::glasses_file_key;

// "glasses_state_" followed by the model's file key.
std::string glass_state_persistent_name(std::string_view model_name);

struct GlassState {
    // ---- persisted tuning ----
    std::string name;         // shown as "Glasses: " + name; the file key in a fresh record
    bool pause_3dof = false;  // orientations (and the positions with them) are dropped
    float yaw_sensitivity = 1.0f;
    bool invert_yaw = false;
    float pitch_sensitivity = 1.0f;
    bool invert_pitch = false;
    float roll_sensitivity = 1.0f;
    bool invert_roll = false;
    // The menus' common slider: changing it sets the three axis sensitivities; the camera
    // reads only those.
    float glasses_sensitivity = 1.0f;
    float six_dof_sensitivity = 5.0f;
    bool pause_6dof = false;

    // ---- tracking state, in memory only ----
    // Head turns are measured from here (last recentering or mouse turn of the camera).
    glm::quat glasses_reference{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 position_reference{0.0f};
    std::optional<glm::vec3> last_scaled_position;  // none until the first position sample
    glm::vec3 reference_world_position{0.0f};
    // Head turns are applied on top of this camera rotation.
    glm::quat camera_base_rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat quat{1.0f, 0.0f, 0.0f, 0.0f};  // the latest orientation from the glasses
    bool is_calibrated = false;
    bool is_calibrating = false;
    std::optional<float> calibration_progress;  // 0.0 to 1.0 while a calibration runs

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("GlassState",
        corvell::json::field("name", &GlassState::name),
        corvell::json::field("pause_3dof", &GlassState::pause_3dof),
        corvell::json::field("yaw_sensitivity", &GlassState::yaw_sensitivity),
        corvell::json::field("invert_yaw", &GlassState::invert_yaw),
        corvell::json::field("pitch_sensitivity", &GlassState::pitch_sensitivity),
        corvell::json::field("invert_pitch", &GlassState::invert_pitch),
        corvell::json::field("roll_sensitivity", &GlassState::roll_sensitivity),
        corvell::json::field("invert_roll", &GlassState::invert_roll),
        corvell::json::field("glasses_sensitivity", &GlassState::glasses_sensitivity),
        corvell::json::field("six_dof_sensitivity", &GlassState::six_dof_sensitivity),
        corvell::json::field("pause_6dof", &GlassState::pause_6dof),
        corvell::json::field("glasses_reference", &GlassState::glasses_reference).not_in_json(),
        corvell::json::field("position_reference", &GlassState::position_reference).not_in_json(),
        corvell::json::field("last_scaled_position", &GlassState::last_scaled_position).not_in_json(),
        corvell::json::field("reference_world_position", &GlassState::reference_world_position).not_in_json(),
        corvell::json::field("camera_base_rotation", &GlassState::camera_base_rotation).not_in_json(),
        corvell::json::field("quat", &GlassState::quat).not_in_json(),
        corvell::json::field("is_calibrated", &GlassState::is_calibrated).not_in_json(),
        corvell::json::field("is_calibrating", &GlassState::is_calibrating).not_in_json(),
        corvell::json::field("calibration_progress", &GlassState::calibration_progress).not_in_json());
    // clang-format on

    // The record written when a model has no file yet: default tuning under the file key.
    static GlassState default_for(std::string file_key);

    // The menus' common sensitivity: sets it and the three axis sensitivities at once.
    void set_glasses_sensitivity(float value);
    // Makes the current head pose the straight-ahead one for a camera that now stands at
    // `camera_position` turned by `camera_rotation`. Tracking state only; nothing to save.
    void recenter(const glm::quat& camera_rotation, const glm::vec3& camera_position);
    // The mouse turned the camera: head turns count from here, on top of the new rotation.
    void camera_turned(const glm::quat& camera_rotation);

    friend bool operator==(const GlassState&, const GlassState&) = default;
};

}  // namespace tessary::data
