#pragma once
// The scene of the windowed mode, set up in a chain of frames and triggers rather than at
// start-up: once the engine reports the monitors, `track_monitors` picks the one for the
// program's window and fires `SetupCameraTrigger`; its observer builds the window, the
// camera, the light, the loading screen, the recenter hint and the immersive assets, then
// fires `InitialRenderingMonitorsTrigger`, whose observer chooses the first screens. A few
// frames later the window turns borderless full screen on its monitor, and the loading
// screen goes once the renderer has been ready for a while.

#include <cstdint>
#include <optional>
#include <string>

#include "corvell/data/cli_args.hpp"
#include "corvell/records/display_setup.hpp"
#include "corvell/records/stored_transform.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/render/visibility.hpp"
#include "ostrel/window/input.hpp"
#include "ostrel/window/window.hpp"
#include "tessary/data/app_state.hpp"
#include "tessary/data/app_triggers.hpp"
#include "tessary/data/desktop.hpp"
#include "tessary/data/immersive_scene.hpp"
#include "tessary/data/tavrex_args.hpp"
#include "tessary/data/ui_state.hpp"
#include "tessary/ostrel_plugins/settings_resources.hpp"

namespace tessary {

// The monitor the window is to go full screen on, until it has.
struct DesiredMonitor {
    std::optional<ostrel::Entity> monitor;
};

// Whether the renderer can draw everything it was given. Our renderer builds every
// material's shader program the first time it draws, so "ready" is its own report that all
// of them built and a frame went out with them (`RenderStatus::pipelines_ready`), copied
// here after each rendered frame.
struct PipelinesReady {
    bool ready = false;
};

// On a window the set-up spawned itself: the monitor it was made for.
struct MonitorRef {
    ostrel::Entity monitor;
};
struct LoadingScreen {};
struct RecenterOverlay {};
// On each immersive asset's root: the name its placement is stored under.
struct SceneComponent {
    std::string name;
};

struct OstrelSetupPlugin {
    void build(ostrel::App& app);
};

inline constexpr const char* window_title = "Morvane Tavrex";
// Frames with a window and a monitor before the window goes full screen, and frames with
// the renderer ready before the loading screen goes.
inline constexpr std::uint32_t full_screen_delay_frames = 5;
inline constexpr std::uint8_t loading_screen_frames = 30;

// Run conditions.
bool should_track_monitors(ostrel::Res<data::AppState> app_state, ostrel::MessageReader<ostrel::AppExit> exits);

// ---- the chain ------------------------------------------------------------------------------

struct MonitorSearch {
    bool reported = false;  // "No monitor found" said already
};
void track_monitors(ostrel::Commands commands, ostrel::Res<corvell::data::CliArgs> cli_args,
                    ostrel::ResMut<data::AppState> app_state, ostrel::ResMut<DesiredMonitor> desired,
                    ostrel::Res<data::MonitorList> monitor_list,
                    ostrel::Query<const ostrel::Monitor, ostrel::Added<ostrel::Monitor>> added,
                    ostrel::Local<MonitorSearch> search);

void observe_setup_camera_trigger(ostrel::Trigger<data::SetupCameraTrigger> trigger, ostrel::Commands commands,
                                  ostrel::Query<ostrel::Window, ostrel::With<ostrel::PrimaryWindow>> primary_windows,
                                  ostrel::Res<corvell::data::CliArgs> cli_args,
                                  ostrel::Res<AppSettingsResource> settings,
                                  ostrel::ResMut<data::ImmersiveScenePersistent> immersive_scene,
                                  ostrel::ResMut<data::AppState> app_state);

void observe_initial_rendering_monitors_trigger(ostrel::Trigger<data::InitialRenderingMonitorsTrigger> trigger,
                                                ostrel::Commands commands, ostrel::Res<corvell::data::CliArgs> cli_args,
                                                ostrel::Res<data::TavrexArgs> tavrex_args,
                                                ostrel::Res<TavrexDisplaySetupResource> display_setups,
                                                ostrel::ResMut<data::UiState> ui_state,
                                                ostrel::Res<data::MonitorList> monitor_list);

// ---- the frames after --------------------------------------------------------------------------

// Render side, after each rendered frame.
void update_pipelines_ready(ostrel::OptResMut<PipelinesReady> ready, ostrel::OptRes<ostrel::RenderStatus> status);

struct FullScreenDelay {
    std::uint32_t frames = 0;
    bool done = false;
};
void set_full_screen_on_windows_after_delay(ostrel::Local<FullScreenDelay> delay,
                                            ostrel::Query<ostrel::Window, ostrel::With<ostrel::PrimaryWindow>> windows,
                                            ostrel::ResMut<DesiredMonitor> desired,
                                            ostrel::OptRes<PipelinesReady> pipelines);

struct LoadingCountdown {
    std::uint8_t ready_frames = 0;
    bool done = false;
};
void remove_windows_loading_state(ostrel::Local<LoadingCountdown> countdown, ostrel::Res<PipelinesReady> pipelines,
                                  ostrel::Commands commands, ostrel::Query<const LoadingScreen> loading_screens,
                                  ostrel::ResMut<data::AppState> app_state);

void update_cursor_icon(ostrel::Res<ostrel::ButtonInput<ostrel::MouseButton>> buttons,
                        ostrel::Query<ostrel::Window> windows);
void handle_window_close(ostrel::MessageReader<ostrel::WindowCloseRequested> requests,
                         ostrel::MessageWriter<ostrel::AppExit> exit);
void update_recenter_overlay_visibility(ostrel::Res<data::AppState> app_state,
                                        ostrel::Query<ostrel::Visibility, ostrel::With<RecenterOverlay>> overlays);

// ---- immersive assets ---------------------------------------------------------------------------

// Where the asset `name` stands: its stored placement, or else the default one
// (`data::default_asset_transform`), which is then stored and saved.
corvell::StoredTransform immersive_asset_transform(data::ImmersiveScenePersistent& scene, const std::string& name);
// Stores `transform` under `name` and saves the file; a failed save is logged by the wrapper
// and the placement stays in memory.
void set_immersive_asset_transform(data::ImmersiveScenePersistent& scene, const std::string& name,
                                   const corvell::StoredTransform& transform);

}  // namespace tessary
