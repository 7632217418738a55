/*
 * Triggers become screen entities here. Each activation observer settles which sources can be
 * screens and where they go, then has ScreenStore create and spawn them; shown screens are
 * recognised by the id of their rendering window. A monitor list replaces the shown screens it
 * names, a grid moves the ones already there, and a stored setup adds to them. Grids, setups and
 * lists of two or more finish in after_activation, which sends further triggers for the desktop
 * layout and the camera. A reset gathers the shown sources and goes back through the grid trigger.
 */
#include "tessary/ostrel_plugins/ostrel_rendering_window_manager.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "common/print.hpp"
#include "corvell/json.hpp"
#include "tessary/data/stored_transform.hpp"
#include "tessary/ostrel_plugins/desktop_sync.hpp"
#include "tessary/ostrel_plugins/pointer_focus.hpp"
#include "tessary/ostrel_plugins/screen_arrangement.hpp"

namespace tessary {

namespace {

using corvell::RenderingWindow;

// Sources that can be screens; each one without a size gets a line instead.
bool can_be_screen(const RenderingWindow& source) {
    // A line is printed on each failing call, so an activation should ask once per source.
    // observe_activate_monitor plans with the silent data::has_screen_size first and calls this
    // later, which keeps it to one line.
    if (data::has_screen_size(source)) return true;
    common::print_line("No screen for {} (id {}): its size is {} x {}", source.name, source.id, source.width,
                       source.height);
    return false;
}

// After an activation: the desktop layout follows when the user wants it, and the camera
// steps back to see the screens.
void after_activation(ostrel::Commands& commands, const data::AppSettings& settings) {
    // The layout sync depends on the setting, while the camera trigger is sent either way.
    if (settings.auto_sync_monitors) commands.trigger(data::SyncDisplayPositionsTrigger{});
    commands.trigger(data::ZoomOutCameraTrigger{});
}

// A screen may have no material component yet, so the pointer can be null; ScreenStore::stop then
// gets an empty optional instead of a handle.
std::optional<ostrel::Handle<ostrel::StandardMaterial>> material_of(const ScreenMaterial* material) {
    if (material == nullptr) return std::nullopt;
    return material->handle;
}

}  // namespace

// ScreenCaptures and WindowSizes go in only when absent, so ones inserted before this plugin is
// built stay in use.
void RenderingWindowManagerPlugin::build(ostrel::App& app) {
    using ostrel::fn;
    app.insert_resource_if_absent(data::ScreenCaptures{})
        .insert_resource_if_absent(data::WindowSizes::system())
        .init_resource<data::PendingCaptures>();
    // Our renderer reads every material afresh each frame, so unlike the texture, nothing
    // about the screens' materials needs marking for the highlight.
    app.add_systems(ostrel::Startup, fn<start_window_clicks>)
        .add_systems(ostrel::Update, ostrel::group(fn<highlight_frame>, fn<update_video_texture>))
        .add_systems(ostrel::Update, ostrel::system(fn<track_screen_visiblity>).run_if(fn<should_show_recenter_hint>))
        .add_systems(ostrel::Update, fn<keep_scenery_out_of_picking>)
        .add_systems(ostrel::Last, fn<start_pending_captures>)
        .add_observer(fn<observe_activate_tavrex_display_setup_trigger>)
        .add_observer(fn<observe_activate_fixed_display_setup_trigger>)
        .add_observer(fn<observe_activate_monitor>)
        .add_observer(fn<observe_deactivate_monitor>)
        .add_observer(fn<observe_zoom_out_camera_trigger>)
        .add_observer(fn<observe_reset_displays_trigger>)
        .add_observer(fn<observe_sync_display_positions_trigger>);
}

bool should_show_recenter_hint(ostrel::Res<AppSettingsResource> settings) {
    return settings->get().should_show_recenter_hint;
}

void track_screen_visiblity(ostrel::Query<const ostrel::ViewVisibility, ostrel::With<data::VideoRenderer>> screens,
                            ostrel::ResMut<data::AppState> app_state) {
    // Both flags are needed: with no screens at all `seen` is false too, and `any` keeps that case
    // from counting as out of view. One visible screen out of three is enough for false.
    bool any = false, seen = false;
    for (auto [entity, view] : screens) {
        any = true;
        seen = seen || view.visible;
    }
    const bool out_of_view = any && !seen;
    // Compared through read() and written only on a difference, so a frame without a change leaves
    // AppState alone.
    if (app_state.read().screens_out_of_view != out_of_view) app_state->screens_out_of_view = out_of_view;
}

// Works in three passes: take down the shown screens that are listed and remember their places,
// plan which sources get room and how wide the new ones are, then create in list order. The
// planning has to be complete before the first spawn, because side_by_side_centres needs all the
// new widths together.
void observe_activate_monitor(ostrel::Trigger<data::ActivateMonitorTrigger> trigger, ostrel::Commands commands,
                              ScreenStore store, ostrel::Res<AppSettingsResource> settings,
                              ostrel::Query<const ostrel::Transform, const data::VideoRendererInfo,
                                            const data::VideoRenderer, ostrel::Opt<const ScreenMaterial>>
                                  screens) {
    const auto& list = trigger->monitors;
    if (list.empty()) return;
    const float fov = data::usable_fov_degrees(settings->get());
    const auto listed = [&](std::uint32_t id) {
        return std::any_of(list.begin(), list.end(), [&](const RenderingWindow& r) { return r.id == id; });
    };

    // A source shown already gets a new screen in the old one's place; the others stay, and
    // new screens go to the right of the rightmost of them.
    std::map<std::uint32_t, ostrel::Transform> kept;
    // Stays empty when no screen is left standing, and side_by_side_centres is then given no
    // neighbour to start from.
    std::optional<std::pair<float, float>> rightmost;  // centre x and width
    std::size_t staying = 0;
    for (auto [entity, transform, info, renderer, material] : screens) {
        const auto id = info.rendering_window.id;
        if (listed(id)) {
            // The place is copied before the entity goes; the new screen for this id picks it up
            // in the last loop.
            kept[id] = transform;
            store.stop(info, renderer, material_of(material));
            commands.entity(entity).despawn();
            continue;
        }
        // Only staying screens use up room in advance. A replaced one gives its room back and has
        // to take it again below like a new one.
        ++staying;
        // On equal x the later screen wins: with centres -3, 2 and 2, the width kept is that of
        // the third.
        if (!rightmost || !(transform.translation.x < rightmost->first)) {
            rightmost = std::pair(transform.translation.x, info.width);
        }
    }

    // The sources that become screens: those with a size, while there is room.
    ScreenLimit limit(staying);
    std::vector<bool> room;
    std::vector<float> widths;
    for (const auto& r : list) {
        // The size test comes first, so a source without a size takes no room from the ones after
        // it. `room` gets one entry per listed source.
        room.push_back(data::has_screen_size(r) && limit.take());
        // A source with a kept place needs no new centre, so its width is left out; counting it
        // would leave a gap in the row.
        if (room.back() && !kept.count(r.id)) widths.push_back(data::screen_size(r, fov).x);
    }
    const auto centres = side_by_side_centres(rightmost, widths);
    // `centres` runs parallel to `widths`, not to `list`, hence its own index. With A already
    // shown, B without a size and C new, `room` is true, false, true and C takes centres[0],
    // although it is list[2].
    std::size_t next = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& r = list[i];
        common::print_line("Activating Monitor: {}", corvell::json::to_debug(r));
        if (!can_be_screen(r)) continue;
        if (!room[i]) {
            ScreenLimit::turn_away(r);
            continue;
        }
        // `next` moves on only in the branch for new places, which keeps it in step with `widths`.
        const auto place = kept.find(r.id);
        const ostrel::Transform transform = place != kept.end() ? place->second
                                                                : side_by_side_transform(centres[next++]);
        // New screens are flat, also where they replace a curved one.
        store.spawn(commands, transform, store.create(r, fov, std::nullopt));
    }
    // A single source leaves the camera and the desktop layout as they are. The listed sources
    // count here, not the screens that came of them.
    if (list.size() >= 2) after_activation(commands, settings->get());
}

// The listed sources come first in the grid, followed by shown screens the list does not name, so
// that those are laid out with the rest and not left standing among the new ones.
void observe_activate_fixed_display_setup_trigger(ostrel::Trigger<data::ActivateFixedDisplaySetupTrigger> trigger,
                                                  ostrel::Commands commands, ScreenStore store,
                                                  ostrel::Res<AppSettingsResource> settings,
                                                  ostrel::Query<const data::VideoRendererInfo> screens) {
    const auto& list = trigger->monitors;
    const float fov = data::usable_fov_degrees(settings->get());
    common::print_line("Activating Fixed Display Setup: ({}, {})", trigger->rows, trigger->columns);
    common::print_line("Initial Rendering Monitors: {}", corvell::json::to_debug(list));

    // Filled before anything is spawned, so it tells the screens to be moved from the ones to be
    // created.
    std::map<std::uint32_t, ostrel::Entity> existing;
    for (auto [entity, info] : screens) existing[info.rendering_window.id] = entity;
    std::vector<RenderingWindow> all = list;
    for (auto [entity, info] : screens) {
        const auto id = info.rendering_window.id;
        if (std::any_of(list.begin(), list.end(), [&](const RenderingWindow& r) { return r.id == id; })) continue;
        common::print_line("Adding existing monitor {} to grid arrangement", id);
        all.push_back(info.rendering_window);
    }
    std::vector<RenderingWindow> grid;
    // Shown screens already hold their room; `limit` has to start from them or the new ones would
    // go past the maximum.
    ScreenLimit limit(existing.size());
    for (auto& r : all) {
        if (!can_be_screen(r)) continue;
        // Screens there already are rearranged; only new ones need room.
        if (!existing.count(r.id) && !limit.admit(r)) continue;
        // The source is moved out of `all`, which is not read again after this loop.
        grid.push_back(std::move(r));
    }

    common::print_line("Arranging {} monitors in grid", grid.size());
    // Sizes, transforms and `grid` share one index. Sources that were turned away had to be
    // dropped before this point, or they would leave empty cells.
    std::vector<glm::vec2> sizes;
    for (const auto& r : grid) sizes.push_back(data::screen_size(r, fov));
    const auto transforms = grid_transforms(sizes, trigger->columns);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const auto& r = grid[i];
        if (auto it = existing.find(r.id); it != existing.end()) {
            // Only its place changes: size, curvature and picture stay.
            common::print_line("Rearranging existing monitor {} to grid position", r.id);
            commands.entity(it->second).insert(transforms[i]);
            continue;
        }
        common::print_line("Creating new monitor {} at grid position", r.id);
        store.spawn(commands, transforms[i], store.create(r, fov, std::nullopt));
    }
    common::print_line("Grid setup completed with {} monitors", grid.size());
    after_activation(commands, settings->get());
}

// Adds one screen for each stored screen that finds a monitor, with the stored place and
// curvature. Screens already shown are neither moved nor removed, but they do count against the
// limit.
void observe_activate_tavrex_display_setup_trigger(ostrel::Trigger<data::ActivateTavrexDisplaySetupTrigger> trigger,
                                                   ostrel::Commands commands, ScreenStore store,
                                                   ostrel::Res<AppSettingsResource> settings,
                                                   ostrel::Query<const data::VideoRendererInfo> screens) {
    const float fov = data::usable_fov_degrees(settings->get());
    const auto& stored = trigger->setup;
    const auto& monitors = trigger->monitors;
    // One entry per stored screen: an index into `monitors`, or nothing when none is left for it.
    const auto picks = pick_setup_monitors(stored, monitors);
    ScreenLimit limit(screens.count());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (!picks[i]) {
            // More stored screens than monitors: the surplus has nothing to show.
            common::print_line("No monitor left for stored screen {} of display setup {}", i + 1, trigger->name);
            continue;
        }
        const auto& monitor = monitors[*picks[i]];
        // The size is tested before room is asked for, so a monitor that cannot be shown does not
        // use up a place.
        if (!can_be_screen(monitor) || !limit.admit(monitor)) continue;
        store.spawn(commands, data::to_engine_transform(stored[i].transform),
                    store.create(monitor, fov, stored[i].curvature));
    }
    after_activation(commands, settings->get());
}

void observe_deactivate_monitor(
    ostrel::Trigger<data::DeactivateMonitorTrigger> trigger, ostrel::Commands commands, ScreenStore store,
    ostrel::Query<const data::VideoRendererInfo, const data::VideoRenderer, ostrel::Opt<const ScreenMaterial>> screens,
    ostrel::MessageWriter<ostrel::AppExit> exit) {
    const auto id = trigger->monitor.id;
    common::print_line("Monitor Deactivated: {}", id);
    // Counted down by hand while the removals go through `commands`. With two screens and an id
    // that matches neither, it stays at 2 and the program goes on.
    std::size_t count = screens.count();
    for (auto [entity, info, renderer, material] : screens) {
        if (info.rendering_window.id != id) continue;
        common::print_line("Removing Entity {}", entity.to_string());
        store.stop(info, renderer, material_of(material));
        commands.entity(entity).despawn();
        --count;
    }
    // Also true when no screen was shown to begin with, so a deactivation then ends the program as
    // well.
    if (count == 0) {
        common::print_line("No Window to render, Closing Tavrex");
        exit.write(ostrel::AppExit::success());
    }
}

// The two queries cannot meet on one entity: the camera's transform is written, and the screens
// are read with cameras excluded.
void observe_zoom_out_camera_trigger(
    ostrel::Trigger<data::ZoomOutCameraTrigger> /*trigger*/,
    ostrel::Query<ostrel::Transform, ostrel::With<ostrel::Camera>> cameras,
    ostrel::Query<const ostrel::Transform, ostrel::With<data::VideoRendererInfo>, ostrel::Without<ostrel::Camera>>
        screens) {
    common::print_line("Zooming out camera");
    auto camera = cameras.single();
    if (!camera) return;
    std::vector<glm::vec3> positions;
    for (auto [entity, transform] : screens) positions.push_back(transform.translation);
    // Only the position changes and the camera keeps its direction. When zoom_out_position gives
    // nothing, it stays where it is.
    if (auto to = zoom_out_position(positions)) camera->translation = *to;
}

// Rearranges by way of the grid observer: the windows sent are those of shown screens, so it finds
// their ids among the existing ones and gives them new places without creating any.
void observe_reset_displays_trigger(ostrel::Trigger<data::ResetDisplaysTrigger> /*trigger*/,
                                    ostrel::Query<const data::VideoRendererInfo> screens, ostrel::Commands commands,
                                    ostrel::Res<corvell::data::CliArgs> cli_args) {
    common::print_line("Resetting displays");
    std::vector<RenderingWindow> windows;
    for (auto [entity, info] : screens) windows.push_back(info.rendering_window);
    // The count is read here, before `windows` is moved into the trigger.
    const auto [rows, columns] = reset_grid_shape(windows.size(), cli_args->fixed_row_column);
    common::print_line("Resetting displays with {} rows and {} columns", rows, columns);
    commands.trigger(data::ActivateFixedDisplaySetupTrigger{std::move(windows), rows, columns});
}

}  // namespace tessary
