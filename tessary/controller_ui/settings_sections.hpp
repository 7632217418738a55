#pragma once
// Three sections of the menu: the connected glasses (pauses, field of view, per-axis
// sensitivities, position tracking), their calibration, and "Advanced" (the recenter hint
// and the system-information overlay).

#include <functional>

#include "ketterin/events.hpp"
#include "ostrel/commands.hpp"
#include "ostrel/gui/ui.hpp"
#include "ostrel/params.hpp"
#include "ostrel/render/camera.hpp"
#include "tessary/controller_ui/menu_records.hpp"
#include "tessary/ostrel_plugins/ostrel_diagonstic_manager.hpp"

namespace tessary::controller_ui {

using Cameras = ostrel::Query<ostrel::PerspectiveProjection, ostrel::With<ostrel::Camera>>;

// The field of view a typed angle gives (degrees), by the rule the scene applies to the
// stored setting: within 1..179 as typed (the slider's track covers only 5 to 120), outside
// pulled in, since 0 or less, or 180 or more, would give a degenerate projection and
// zero-sized or mirrored screens.
float clamp_fov_angle(float degrees);

// Resizes every screen and rebuilds its mesh for a field of view in degrees.
using ResizeScreens = std::function<void(float)>;

// Stores the angle (saved once it settles), turns it into every perspective camera's
// vertical field of view and resizes the screens for it.
void set_camera_fov_angle(float angle, ostrel::Mut<AppSettingsResource>& app_settings,
                          SettledSave<data::AppSettings>& saves, Cameras& cameras, const ResizeScreens& resize_screens);

// What the glasses section changes besides the glasses' own record.
struct FovTargets {
    ostrel::Mut<AppSettingsResource>& app_settings;
    SettledSave<data::AppSettings>& saves;
    Cameras& cameras;
    const ResizeScreens& resize_screens;
};

void glasses_section(ostrel::Ui& ui, ostrel::Mut<GlassStateResource>& glass_state, SettledSave<data::GlassState>& saves,
                     FovTargets fov);

// Writes at most one calibration command per click; the layout follows the glasses state,
// which the bridge's events update.
void calibration_section(ostrel::Ui& ui, const data::GlassState& glasses,
                         ostrel::MessageWriter<ketterin::FusionCommand>& fusion);

void advanced_section(ostrel::Ui& ui, ostrel::Mut<AppSettingsResource>& app_settings,
                      SettledSave<data::AppSettings>& saves, ostrel::Mut<data::AppState>& app_state,
                      const ostrel::Query<const SystemInfoText>& system_info_texts, ostrel::Commands& commands);

}  // namespace tessary::controller_ui
