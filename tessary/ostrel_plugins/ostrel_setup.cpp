/*
 * Startup runs as a chain: track_monitors looks for a monitor frame by frame, and once it has one
 * sends the trigger that builds window, camera, light, overlays and assets; that observer ends by
 * sending the trigger that turns the command line into a screen activation. AppState carries the
 * marks between the steps: window created, main camera, loading screen. Afterwards per-frame
 * systems finish the job, taking the window to full screen after a delay and removing the loading
 * screen once the pipelines have been ready long enough. DesiredMonitor holds the chosen monitor
 * until the full-screen switch uses it up.
 */
#include "tessary/ostrel_plugins/ostrel_setup.hpp"

#include <utility>
#include <vector>

#include "common/log.hpp"
#include "common/math.hpp"
#include "common/print.hpp"
#include "corvell/json.hpp"
#include "ostrel/gltf/gltf.hpp"
#include "ostrel/render/camera.hpp"
#include "ostrel/render/text.hpp"
#include "tessary/data/stored_transform.hpp"
#include "tessary/data/video_renderer_info.hpp"
#include "tessary/ostrel_plugins/ostrel_input_controller.hpp"

namespace tessary {

namespace {

auto& log() {
    // Fetched on the first call and kept from then on, so nothing depends on the order in which
    // globals are initialised.
    static const auto logger = common::log::get("tessary::ostrel_plugins::ostrel_setup");
    return *logger;
}

constexpr const char* recenter_hint_text = "Recenter to view the screens\n(Disable Recenter hint from Tavrex Menu)";

// The window opens as an ordinary one centred on the monitor;
// set_full_screen_on_windows_after_delay makes it borderless later.
ostrel::Window window_for(ostrel::Entity monitor) {
    ostrel::Window w;
    w.title = window_title;
    w.position = ostrel::WindowPosition::centered(ostrel::MonitorSelection::of(monitor));
    w.mode = ostrel::WindowMode::windowed();
    w.resizable = false;
    w.window_level = ostrel::WindowLevel::AlwaysOnTop;
    return w;
}

// A node filling the window with its content in the middle.
ostrel::Node full_window_node() {
    ostrel::Node node;
    node.width = ostrel::Val::percent(100.0f);
    node.height = ostrel::Val::percent(100.0f);
    node.justify_content = ostrel::Align::Center;
    node.align_items = ostrel::Align::Center;
    return node;
}

// Which engine monitor the window goes on. The launch record's monitor is matched by name
// first: on X a RandR monitor spanning the whole root shares its top-left corner with the
// first output, so a point alone could never tell them apart. The desktop point is the
// fall-back, for a record whose name the engine does not report.
std::optional<std::pair<ostrel::Entity, const ostrel::Monitor*>> choose_monitor(
    const std::optional<corvell::RenderingWindow>& wanted, const data::MonitorList& monitor_list,
    ostrel::Query<const ostrel::Monitor, ostrel::Added<ostrel::Monitor>>& added) {
    // All names are tried before any point. In a single loop, a first monitor that merely contains
    // the point would win over a second one with the right name.
    for (auto [entity, monitor] : added) {
        if (!wanted) {
            common::print_line("No monitor from arg, using first monitor");
            return std::pair(entity, &monitor);
        }
        if (monitor.name && *monitor.name == wanted->name) return std::pair(entity, &monitor);
    }
    // Without a wanted monitor the loop above returns at the first entry, so this is reached only
    // when no monitor was added.
    if (!wanted) return std::nullopt;
    for (auto [entity, monitor] : added) {
        if (monitor_list.monitor_at_point(*wanted, monitor.physical_position.x, monitor.physical_position.y)) {
            return std::pair(entity, &monitor);
        }
    }
    return std::nullopt;
}

}  // namespace

void OstrelSetupPlugin::build(ostrel::App& app) {
    using ostrel::fn;
    // A MonitorList inserted before this plugin is built is kept; the empty one is for when there
    // is none.
    app.init_resource<DesiredMonitor>().insert_resource_if_absent(data::MonitorList{});
    app.add_observer(fn<observe_setup_camera_trigger>)
        .add_observer(fn<observe_initial_rendering_monitors_trigger>)
        .add_systems(ostrel::Update, ostrel::system(fn<track_monitors>).run_if(fn<should_track_monitors>))
        .add_systems(ostrel::Update,
                     ostrel::system(fn<update_cursor_icon>).run_if(ostrel::not_(fn<should_block_input>)))
        .add_systems(ostrel::Update, fn<update_recenter_overlay_visibility>, fn<handle_window_close>);
    app.init_resource<PipelinesReady>();
    // After the renderer's own frame, which is what it reports on.
    app.add_systems(ostrel::Render, fn<update_pipelines_ready>)
        .add_systems(ostrel::Update,
                     ostrel::group(fn<set_full_screen_on_windows_after_delay>, fn<remove_windows_loading_state>));
}

// Also not once the app ends: a server lost before its monitors were read leaves none, and
// its one line says all there is to say.
bool should_track_monitors(ostrel::Res<data::AppState> app_state, ostrel::MessageReader<ostrel::AppExit> exits) {
    // Once the window exists the search stops for good, as nothing here sets the flag back.
    return !app_state->window_created && exits.is_empty();
}

void track_monitors(ostrel::Commands commands, ostrel::Res<corvell::data::CliArgs> cli_args,
                    ostrel::ResMut<data::AppState> app_state, ostrel::ResMut<DesiredMonitor> desired,
                    ostrel::Res<data::MonitorList> monitor_list,
                    ostrel::Query<const ostrel::Monitor, ostrel::Added<ostrel::Monitor>> added,
                    ostrel::Local<MonitorSearch> search) {
    // Repeats half of the run condition, so a call without that condition does not make a second
    // window either.
    if (app_state.read().window_created) return;
    const auto chosen = choose_monitor(cli_args->monitor, *monitor_list, added);
    if (!chosen) {
        // Tried again next frame, with the monitors added by then. Said once, and again only
        // when monitors came that still do not match: not in every frame of a long wait.
        if (!search->reported || !added.is_empty()) log().error("No monitor found");
        search->reported = true;
        return;
    }
    const auto [entity, monitor] = *chosen;
    common::print_line("Selected Monitor: {}", monitor->name.value_or("<no name>"));
    // A monitor that is already wanted is kept: the window still opens on the one chosen here, but
    // goes full screen on the kept one.
    if (!desired.read().monitor) desired->monitor = entity;
    // Set together with the trigger, so the search does not run again next frame and send a second
    // one.
    app_state->window_created = true;
    commands.trigger(data::SetupCameraTrigger{window_for(entity), entity});
}

// Builds the whole scene once. The order matters at the two ends: the window comes first because
// the camera has to name it as its target, and the trigger for the first screens comes last.
void observe_setup_camera_trigger(ostrel::Trigger<data::SetupCameraTrigger> trigger, ostrel::Commands commands,
                                  ostrel::Query<ostrel::Window, ostrel::With<ostrel::PrimaryWindow>> primary_windows,
                                  ostrel::Res<corvell::data::CliArgs> cli_args,
                                  ostrel::Res<AppSettingsResource> settings,
                                  ostrel::ResMut<data::ImmersiveScenePersistent> immersive_scene,
                                  ostrel::ResMut<data::AppState> app_state) {
    // The window: the primary one takes the new settings, or one is made for the monitor.
    ostrel::RenderTarget target;
    // With a primary window already there, `target` keeps its default; only a window made here is
    // named in it by entity.
    if (auto primary = primary_windows.single()) {
        auto& [primary_entity, primary_window] = *primary;
        *primary_window = trigger->window;
    } else {
        auto window = trigger->window;
        window.cursor.icon = ostrel::CursorIcon::Pointer;
        target.window = commands.spawn(std::move(window), MonitorRef{trigger->monitor}, ostrel::PrimaryWindow{}).id();
    }

    // The screens' sizes are worked out from this same value in the activation observers, so
    // camera and screens have to go on reading it from the same function.
    const float fov = data::usable_fov_degrees(settings->get());
    ostrel::Camera camera;
    camera.target = target;
    camera.hdr = true;
    ostrel::PerspectiveProjection projection;
    // The setting is in degrees and the projection takes radians: 45 degrees become about 0.785.
    projection.fov_y = fov * common::math::radians_per_degree<float>;
    projection.aspect_ratio = 1.0f;
    projection.near_plane = 0.1f;
    projection.far_plane = 1000.0f;
    // The entity is kept in AppState so that others can reach the camera without a query.
    app_state->main_camera = commands
                                 .spawn(camera, projection, ostrel::Transform::from_xyz(0.0f, 0.0f, 5.0f),
                                        InputControllableEntity{0.5f, glm::vec3(0.0f)})
                                 .id();

    // One sun with the ambient light: lit glTF materials then show about as authored (with
    // the ambient alone they would show at a tenth of their colour). Screens are unlit.
    commands.spawn(ostrel::DirectionalLight{},
                   ostrel::Transform::from_xyz(3.0f, 10.0f, 5.0f).looking_at(glm::vec3(0.0f)));

    ostrel::Text loading;
    loading.text = "Loading...";
    // The outer node fills the window and centres the text, which is its child. The marker is what
    // remove_windows_loading_state finds it by.
    const auto loading_screen = commands.spawn(full_window_node(), LoadingScreen{}).id();
    commands.spawn(ostrel::Node{}, loading).set_parent(loading_screen);
    app_state->loading_screen = loading_screen;

    ostrel::Text hint;
    hint.text = recenter_hint_text;
    hint.color = glm::vec4(1.0f, 1.0f, 1.0f, 0.5f);
    hint.font_size = 12.0f;
    hint.justify = ostrel::Justify::Center;
    // Starts hidden, and update_recenter_overlay_visibility shows it once the screens are out of
    // view.
    const auto overlay = commands.spawn(full_window_node(), RecenterOverlay{}, ostrel::Visibility::Hidden).id();
    commands.spawn(ostrel::Node{}, hint).set_parent(overlay);

    for (const auto& asset : cli_args->immersive_assets) {
        common::print_line("Adding immersive asset: {}", corvell::json::to_debug(asset));
        // Looking a placement up may also store a default one, which is why the scene resource is
        // taken as mutable. Placements go by name, so two assets of the same name share one.
        const auto placement = data::to_engine_transform(immersive_asset_transform(*immersive_scene, asset.name));
        commands.spawn(ostrel::SceneRoot{asset.path, 0}, placement, SceneComponent{asset.name});
    }

    // Applied after everything above, so the first arrangement finds the camera in place.
    commands.trigger(data::InitialRenderingMonitorsTrigger{});
}

// Four sources are tried in order and the first that is given decides: a named setup, a fixed
// grid, a list of monitors, and last the monitor index. At most one activation is sent.
void observe_initial_rendering_monitors_trigger(ostrel::Trigger<data::InitialRenderingMonitorsTrigger> /*trigger*/,
                                                ostrel::Commands commands, ostrel::Res<corvell::data::CliArgs> cli_args,
                                                ostrel::Res<data::TavrexArgs> tavrex_args,
                                                ostrel::Res<TavrexDisplaySetupResource> display_setups,
                                                ostrel::ResMut<data::UiState> ui_state,
                                                ostrel::Res<data::MonitorList> monitor_list) {
    const auto& cli = *cli_args;
    // A named setup that is unknown or short of monitors ends here with an error; it does not fall
    // through to the grid or the list.
    if (cli.tavrex_display_setup) {
        const auto& name = *cli.tavrex_display_setup;
        common::print_line("Tavrex Display Setup: {}", name);
        const auto& setups = display_setups->get().setups;
        const auto found = setups.find(name);
        if (found == setups.end()) {
            log().error("Tavrex Display Setup not found: {}", name);
            return;
        }
        // Spare monitors are fine, missing ones are not: three stored screens with two monitors
        // are refused, with four they go on.
        if (cli.initial_rendering_monitors.size() < found->second.size()) {
            log().error("Monitor count is less than transforms count");
            return;
        }
        commands.trigger(data::ActivateTavrexDisplaySetupTrigger{name, found->second, cli.initial_rendering_monitors});
        // The menus' layout-name field shows the setup that is on.
        ui_state->layout_name = name;
        common::print_line("Activated Tavrex Display Setup: {}", name);
        return;
    }
    if (cli.fixed_row_column) {
        const auto [rows, columns] = *cli.fixed_row_column;
        common::print_line("Fixed Row Column: ({}, {})", rows, columns);
        commands.trigger(data::ActivateFixedDisplaySetupTrigger{cli.initial_rendering_monitors, rows, columns});
        return;
    }
    if (!cli.initial_rendering_monitors.empty()) {
        commands.trigger(data::ActivateMonitorTrigger{cli.initial_rendering_monitors});
        return;
    }
    // An index without a monitor activates nothing.
    if (auto monitor = monitor_list->by_index(tavrex_args->monitor_index)) {
        commands.trigger(data::ActivateMonitorTrigger{{std::move(*monitor)}});
    }
}

void update_pipelines_ready(ostrel::OptResMut<PipelinesReady> ready, ostrel::OptRes<ostrel::RenderStatus> status) {
    if (!ready) return;
    // A missing status counts as not ready.
    const bool now = status && status->pipelines_ready;
    // Written only when it flips, so a long run of ready frames leaves the resource alone.
    if (ready.read().ready != now) ready->ready = now;
}

// Switches the primary window to borderless once. Two things have to hold: enough frames have
// passed and the pipelines are ready.
void set_full_screen_on_windows_after_delay(ostrel::Local<FullScreenDelay> delay,
                                            ostrel::Query<ostrel::Window, ostrel::With<ostrel::PrimaryWindow>> windows,
                                            ostrel::ResMut<DesiredMonitor> desired,
                                            ostrel::OptRes<PipelinesReady> pipelines) {
    if (delay->done || !desired.read().monitor) return;
    auto window = windows.single();
    if (!window) return;
    // Frames count only while there is both a wanted monitor and a primary window, so the delay
    // starts with the window and not with the program.
    ++delay->frames;
    // Without the PipelinesReady resource the frame count alone decides; otherwise the window
    // would wait for ever.
    const bool ready = pipelines ? pipelines->ready : true;
    if (delay->frames < full_screen_delay_frames || !ready) return;
    // Copied out first, because the next line empties the resource it comes from.
    const auto monitor = *desired.read().monitor;
    desired->monitor.reset();
    common::print_line("Setting borderless (frame: {}, pipelines ready: {})", delay->frames, ready);
    window->mode = ostrel::WindowMode::borderless_fullscreen(ostrel::MonitorSelection::of(monitor));
    delay->done = true;
}

void remove_windows_loading_state(ostrel::Local<LoadingCountdown> countdown, ostrel::Res<PipelinesReady> pipelines,
                                  ostrel::Commands commands, ostrel::Query<const LoadingScreen> loading_screens,
                                  ostrel::ResMut<data::AppState> app_state) {
    // Once only: after the loading screen went, readiness may come and go without a word.
    if (countdown->done) return;
    // The frames are added up and need not be consecutive: two ready frames, a pause and one more
    // make three.
    if (pipelines->ready) ++countdown->ready_frames;
    if (countdown->ready_frames < loading_screen_frames) return;
    common::print_line("Pipelines is ready");
    for (auto [entity, marker] : loading_screens) commands.entity(entity).despawn();
    // The entity is gone with the loop above, so its id is dropped from AppState too.
    if (app_state.read().loading_screen) app_state->loading_screen.reset();
    countdown->done = true;
}

void update_cursor_icon(ostrel::Res<ostrel::ButtonInput<ostrel::MouseButton>> buttons,
                        ostrel::Query<ostrel::Window> windows) {
    using ostrel::MouseButtonKind;
    const auto any = [&](auto&& test) {
        return test(MouseButtonKind::Left) || test(MouseButtonKind::Right) || test(MouseButtonKind::Middle);
    };
    std::optional<ostrel::CursorIcon> icon;
    // Releases are looked at first: when one button goes up in the same frame as another goes
    // down, the pointer icon wins.
    if (any([&](ostrel::MouseButton b) { return buttons->just_released(b); })) {
        icon = ostrel::CursorIcon::Pointer;
    } else if (any([&](ostrel::MouseButton b) { return buttons->just_pressed(b); })) {
        icon = ostrel::CursorIcon::Move;
    }
    // A button that is merely held gives neither event, so the move icon stays until a release.
    if (!icon) return;
    for (auto [entity, window] : windows) {
        if (window.read().cursor.icon != *icon) window->cursor.icon = *icon;
    }
}

// A request for any window ends the whole program, not just that window.
void handle_window_close(ostrel::MessageReader<ostrel::WindowCloseRequested> requests,
                         ostrel::MessageWriter<ostrel::AppExit> exit) {
    for (const auto& request : requests.read()) {
        (void)request;
        exit.write(ostrel::AppExit::success());
    }
}

void update_recenter_overlay_visibility(ostrel::Res<data::AppState> app_state,
                                        ostrel::Query<ostrel::Visibility, ostrel::With<RecenterOverlay>> overlays) {
    // The flag is set by track_screen_visiblity in the window manager plugin, which leaves it
    // false when there are no screens.
    const auto wanted = app_state->screens_out_of_view ? ostrel::Visibility::Visible : ostrel::Visibility::Hidden;
    for (auto [entity, visibility] : overlays) visibility.set_if_neq(wanted);
}

// Returns the stored placement, or on first use stores the default under this name and returns
// that, so the next lookup finds an entry.
corvell::StoredTransform immersive_asset_transform(data::ImmersiveScenePersistent& scene, const std::string& name) {
    const auto& stored = scene.transforms.get();
    if (auto it = stored.find(name); it != stored.end()) return it->second;
    const auto placement = data::default_asset_transform();
    // `stored` and its iterator are not used past this call, which changes the map they refer to.
    set_immersive_asset_transform(scene, name, placement);
    return placement;
}

void set_immersive_asset_transform(data::ImmersiveScenePersistent& scene, const std::string& name,
                                   const corvell::StoredTransform& transform) {
    // The wrapper logs a failed save; the placement is kept in memory either way.
    (void)scene.transforms.update([&](data::ImmersiveSceneTransforms& map) { map.insert_or_assign(name, transform); });
}

}  // namespace tessary
