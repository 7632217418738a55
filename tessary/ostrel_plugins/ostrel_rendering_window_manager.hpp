#pragma once
// The virtual screens in the scene: shown, arranged, removed, and their pictures kept
// current. Screens are made by the activation triggers (a list of monitors, a fixed grid, a
// saved setup), replaced when a source is activated again, removed by deactivation (the
// last one ends the program), rearranged by a reset, and the camera steps back to see them
// after an activation. At most `max_live_screens` are shown at once: sources past that are
// turned away with a line each.

#include "corvell/data/cli_args.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/camera.hpp"
#include "ostrel/render/material.hpp"
#include "ostrel/render/visibility.hpp"
#include "tessary/data/app_state.hpp"
#include "tessary/data/app_triggers.hpp"
#include "tessary/data/video_renderer.hpp"
#include "tessary/data/video_renderer_info.hpp"
#include "tessary/ostrel_plugins/screen_entities.hpp"
#include "tessary/ostrel_plugins/settings_resources.hpp"

namespace tessary {

struct RenderingWindowManagerPlugin {
    void build(ostrel::App& app);
};

using ScreenMaterial = ostrel::MeshMaterial3d<ostrel::StandardMaterial>;

// Run condition: the recenter hint is switched on in the settings.
bool should_show_recenter_hint(ostrel::Res<AppSettingsResource> settings);

// Per frame while the hint is on: whether screens exist and none of them was in view.
void track_screen_visiblity(ostrel::Query<const ostrel::ViewVisibility, ostrel::With<data::VideoRenderer>> screens,
                            ostrel::ResMut<data::AppState> app_state);

void observe_activate_monitor(ostrel::Trigger<data::ActivateMonitorTrigger> trigger, ostrel::Commands commands,
                              ScreenStore store, ostrel::Res<AppSettingsResource> settings,
                              ostrel::Query<const ostrel::Transform, const data::VideoRendererInfo,
                                            const data::VideoRenderer, ostrel::Opt<const ScreenMaterial>>
                                  screens);

void observe_activate_fixed_display_setup_trigger(ostrel::Trigger<data::ActivateFixedDisplaySetupTrigger> trigger,
                                                  ostrel::Commands commands, ScreenStore store,
                                                  ostrel::Res<AppSettingsResource> settings,
                                                  ostrel::Query<const data::VideoRendererInfo> screens);

void observe_activate_tavrex_display_setup_trigger(ostrel::Trigger<data::ActivateTavrexDisplaySetupTrigger> trigger,
                                                   ostrel::Commands commands, ScreenStore store,
                                                   ostrel::Res<AppSettingsResource> settings,
                                                   ostrel::Query<const data::VideoRendererInfo> screens);

void observe_deactivate_monitor(
    ostrel::Trigger<data::DeactivateMonitorTrigger> trigger, ostrel::Commands commands, ScreenStore store,
    ostrel::Query<const data::VideoRendererInfo, const data::VideoRenderer, ostrel::Opt<const ScreenMaterial>> screens,
    ostrel::MessageWriter<ostrel::AppExit> exit);

void observe_zoom_out_camera_trigger(
    ostrel::Trigger<data::ZoomOutCameraTrigger> trigger,
    ostrel::Query<ostrel::Transform, ostrel::With<ostrel::Camera>> cameras,
    ostrel::Query<const ostrel::Transform, ostrel::With<data::VideoRendererInfo>, ostrel::Without<ostrel::Camera>>
        screens);

void observe_reset_displays_trigger(ostrel::Trigger<data::ResetDisplaysTrigger> trigger,
                                    ostrel::Query<const data::VideoRendererInfo> screens, ostrel::Commands commands,
                                    ostrel::Res<corvell::data::CliArgs> cli_args);

}  // namespace tessary
