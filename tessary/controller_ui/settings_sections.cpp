/*
 * Draws the glasses, calibration and advanced sections of the menu and carries their changes into
 * the persistent records. Each widget edits a local copy that is written back only on a change.
 * Checkboxes save at once, whereas sliders only flag the record, which reaches the disk when the
 * owner of the saver calls its end_frame after the widgets and the value has settled. Calibration
 * changes no record here: it reads the glasses' state and sends commands. A new field of view goes
 * through one function that updates the setting, the cameras and the screens together.
 */
#include "tessary/controller_ui/settings_sections.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/math.hpp"
#include "tessary/data/video_renderer_info.hpp"

namespace tessary::controller_ui {

namespace {

// Degrees, applied by the reset button. It equals the initial camera_fov_angle in AppSettings, so
// change the two together.
constexpr float default_fov_angle = 45.0f;

constexpr const char* calibration_instructions[] = {
    "2. Keep them completely still during calibration",
    "3. Avoid magnetic interference",
    "4. Calibration takes 5-10 seconds",
    "5. Repeat if results are unsatisfactory",
    "6. Apply calibration when satisfied",
};

// One row of the per-axis block. The member pointers let a single loop draw each axis with the
// same two helpers.
struct AxisRow {
    const char* id;
    const char* invert_label;
    float data::GlassState::*sensitivity;
    bool data::GlassState::*invert;
};

constexpr AxisRow axis_rows[] = {
    {"yaw", "Invert | Yaw", &data::GlassState::yaw_sensitivity, &data::GlassState::invert_yaw},
    {"pitch", "Invert | Pitch", &data::GlassState::pitch_sensitivity, &data::GlassState::invert_pitch},
    {"roll", "Invert | Roll", &data::GlassState::roll_sensitivity, &data::GlassState::invert_roll},
};

// A checkbox on one field of the glasses' record, saved at once when clicked.
void glass_checkbox(ostrel::Ui& ui, const char* label, bool data::GlassState::*field,
                    ostrel::Mut<GlassStateResource>& glass_state, SettledSave<data::GlassState>& saves) {
    bool value = glass_state.read().get().*field;
    if (!ui.checkbox(label, value)) return;
    glass_state->get_mut().*field = value;
    // Writes the whole record, so a slider change in it that is still settling goes to disk with
    // this click.
    saves.save_now(*glass_state);
}

// A clamped slider without text on one field, saved once the value settles.
bool glass_slider(ostrel::Ui& ui, const char* id, float data::GlassState::*field, float max,
                  ostrel::Mut<GlassStateResource>& glass_state, SettledSave<data::GlassState>& saves) {
    float value = glass_state.read().get().*field;
    if (!ui.slider(id, value, 0.0f, max, {.clamp = true})) return false;
    glass_state->get_mut().*field = value;
    // Only sets a flag. The copy to be saved is taken at the end of the frame, so later changes to
    // the record in the same frame are included.
    saves.changed();
    return true;
}

void field_of_view_rows(ostrel::Ui& ui, FovTargets fov) {
    float angle = fov.app_settings.read().get().camera_fov_angle;
    ui.label("Field of View (FOV)");
    // Typed text may be outside the track or not a finite number. Non-finite input is dropped
    // before it can reach the record; the rest is pulled into the usable range.
    if (ui.slider("##fov", angle, 5.0f, 120.0f, {.suffix = "°"}) && std::isfinite(angle)) {
        angle = clamp_fov_angle(angle);
        set_camera_fov_angle(angle, fov.app_settings, fov.saves, fov.cameras, fov.resize_screens);
    }
    ui.same_line();
    ui.label(fmt::format("{:.1f}°", angle));
    ui.same_line();
    if (ui.button("🔄")) {
        angle = default_fov_angle;
        set_camera_fov_angle(angle, fov.app_settings, fov.saves, fov.cameras, fov.resize_screens);
    }
    ui.label("Please adjust sensitivity based on fov changes");
}

}  // namespace

// Forwards to the rule in the data layer, so the menu and the scene agree on which angles are
// usable.
float clamp_fov_angle(float degrees) { return data::usable_fov_degrees(degrees); }

// Uses the angle as given, without limiting it: a caller with typed input passes it through
// clamp_fov_angle first.
void set_camera_fov_angle(float angle, ostrel::Mut<AppSettingsResource>& app_settings,
                          SettledSave<data::AppSettings>& saves, Cameras& cameras,
                          const ResizeScreens& resize_screens) {
    app_settings->get_mut().camera_fov_angle = angle;
    saves.changed();
    // The setting is in degrees and the projection in radians: 45 becomes about 0.785.
    for (auto [entity, projection] : cameras) projection->fov_y = angle * common::math::radians_per_degree<float>;
    // An empty std::function throws when called, so a caller may pass one to leave the screens
    // alone.
    if (resize_screens) resize_screens(angle);
}

void glasses_section(ostrel::Ui& ui, ostrel::Mut<GlassStateResource>& glass_state, SettledSave<data::GlassState>& saves,
                     FovTargets fov) {
    ui.label("Glasses: " + glass_state.read().get().name);
    glass_checkbox(ui, "Pause 3dof", &data::GlassState::pause_3dof, glass_state, saves);
    glass_checkbox(ui, "Pause 6dof", &data::GlassState::pause_6dof, glass_state, saves);
    ui.separator();
    field_of_view_rows(ui, fov);
    ui.separator();
    for (const auto& row : axis_rows) {
        // The rows share the label "##sensitivity"; the row's id keeps the sliders distinct.
        ostrel::IdScope scope(ui, row.id);
        glass_slider(ui, "##sensitivity", row.sensitivity, 5.0f, glass_state, saves);
        ui.same_line();
        glass_checkbox(ui, row.invert_label, row.invert, glass_state, saves);
    }
    // Moving this to 2 sets yaw, pitch and roll to 2 as well. The link runs one way: a later
    // change to a single axis leaves this value as it was. The helper has already flagged the
    // record, so the three extra writes need no flag of their own.
    if (glass_slider(ui, "All", &data::GlassState::glasses_sensitivity, 5.0f, glass_state, saves)) {
        auto& record = glass_state->get_mut();
        record.yaw_sensitivity = record.pitch_sensitivity = record.roll_sensitivity = record.glasses_sensitivity;
    }
    ui.separator();
    ui.label("6DOF Sensitivity");
    glass_slider(ui, "##six_dof_sensitivity", &data::GlassState::six_dof_sensitivity, 20.0f, glass_state, saves);
    if (glass_state.read().get().last_scaled_position) {
        ui.label("Position tracking: active");
    } else {
        ui.label("Position tracking: waiting for 6DOF data from glasses");
        ui.label("If glasses supports 6dof, try moving glasses around in proper lightning");
    }
}

void calibration_section(ostrel::Ui& ui, const data::GlassState& glasses,
                         ostrel::MessageWriter<ketterin::FusionCommand>& fusion) {
    if (glasses.is_calibrating) {
        ui.label("🔄 Calibrating... Keep glasses still!");
        // Progress may be absent, which shows as an empty bar; a value such as 1.2 is held to a
        // full one.
        ui.progress_bar(std::clamp(glasses.calibration_progress.value_or(0.0f), 0.0f, 1.0f), "Progress");
        if (ui.button("Stop Calibration")) fusion.write(ketterin::fusion_command::StopCalibration{});
    } else {
        // Calibrated glasses offer only a reset, so "Calibrate" returns once the state no longer
        // says calibrated.
        if (glasses.is_calibrated) {
            if (ui.button("Reset Calibration")) fusion.write(ketterin::fusion_command::ResetCalibration{});
        } else if (ui.button("Calibrate")) {
            fusion.write(ketterin::fusion_command::StartCalibration{});
        }
        ui.label("Press space as shortcut to calibrate");
    }
    if (ui.collapsing_header("Calibration Instructions")) {
        for (const char* line : calibration_instructions) ui.label(line);
    }
}

void advanced_section(ostrel::Ui& ui, ostrel::Mut<AppSettingsResource>& app_settings,
                      SettledSave<data::AppSettings>& saves, ostrel::Mut<data::AppState>& app_state,
                      const ostrel::Query<const SystemInfoText>& system_info_texts, ostrel::Commands& commands) {
    bool hint = app_settings.read().get().should_show_recenter_hint;
    if (ui.checkbox("Show Recenter Hint", hint)) {
        app_settings->get_mut().should_show_recenter_hint = hint;
        // The tracking that would clear the flag stops with the switch; hide the hint now.
        if (!hint) app_state->screens_out_of_view = false;
        // Comes after the new value is in the record, since this writes the record as it stands,
        // including a field of view still settling.
        saves.save_now(*app_settings);
    }
    bool info = app_settings.read().get().show_system_info;
    if (ui.checkbox("Show System Info", info)) {
        app_settings->get_mut().show_system_info = info;
        saves.save_now(*app_settings);
        // Switching off removes the overlay's text entities here; switching on only stores the
        // flag.
        if (!info) {
            for (auto [entity, text] : system_info_texts) commands.entity(entity).despawn();
        }
    }
}

}  // namespace tessary::controller_ui
