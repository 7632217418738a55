/*
 * Turns pointer presses and clicks on the scene's screens into a focus and into input on the real
 * desktop. A press stores its target and button in the shared `AppState`, and `highlight_frame`
 * draws its outline around whatever target is stored there. A click that is short enough goes one
 * of two ways by its screen's source: a picked window's click is handed to `WindowClicks`, any
 * other source moves the PC's cursor through `InputReplay`. `start_window_clicks` has to insert
 * `WindowClicks` before `pointer_click` can use it.
 */
#include "tessary/ostrel_plugins/pointer_focus.hpp"

#include <algorithm>
#include <chrono>
#include <variant>

#include "common/log.hpp"
#include "common/print.hpp"
#include "ostrel/render/material.hpp"
#include "tessary/data/curved_screen.hpp"

namespace tessary {

namespace {

// Messages logged here appear under the window manager's name, so a log filter has to use that
// one. The static local makes the lookup happen once, on first use.
const auto& logger() {
    static const auto log = common::log::get("tessary::ostrel_plugins::ostrel_rendering_window_manager");
    return log;
}

// Primary leaves the switch and shares the final return, so a value outside the listed cases also
// counts as the left button.
ostrel::MouseButton mouse_button(ostrel::PointerButton button) {
    switch (button) {
        case ostrel::PointerButton::Secondary: return ostrel::MouseButtonKind::Right;
        case ostrel::PointerButton::Middle: return ostrel::MouseButtonKind::Middle;
        case ostrel::PointerButton::Primary: break;
    }
    return ostrel::MouseButtonKind::Left;
}

// False both for other window types, where `get_if` gives null, and for a picked target that is
// not a window; `pointer_click` treats both as monitors.
bool is_picked_window(const corvell::RenderingWindow& source) {
    const auto* picked = std::get_if<corvell::rendering_window_type::PickedTarget>(&source.window_type);
    return picked != nullptr && picked->is_window;
}

// Moves the PC's cursor to the clicked point of the monitor, or to its centre on a miss.
void point_at_monitor(const corvell::RenderingWindow& source, std::optional<glm::vec2> position,
                      const data::MonitorList& monitors, const data::InputReplay& replay) {
    const auto list = monitors.list();
    // The screen carries its own copy of the source, so the monitor is looked up again by id to
    // get its present position and size.
    const auto monitor = std::find_if(list.begin(), list.end(),
                                      [&](const corvell::RenderingWindow& m) { return m.id == source.id; });
    if (monitor == list.end()) {
        logger()->error("Monitor not found: {}", source.id);
        return;
    }
    if (position) {
        const auto pixel = data::picture_pixel(*position, monitor->width, monitor->height);
        logger()->info("Screen Hit: x: {}, y: {}", pixel.x, pixel.y);
    } else {
        common::print_line("Center position {} {}", monitor->x + source.width * 0.5, monitor->y + source.height * 0.5);
    }
    const auto target = monitor_click_target(*monitor, source, position, virtual_screen_origin(list));
    if (auto moved = replay.simulate(wendle::input_event_kind::MouseMove{target.x, target.y}); !moved) {
        common::print_line("Error: {}", wendle::debug_text(moved.error()));
    }
}

}  // namespace

glm::vec4 highlight_colour() { return ostrel::srgb_u8(0, 128, 0, 1.0f); }

// Samples the curved surface at its column boundaries, so the outline bends with the picture. With
// n columns there are n + 1 points per edge: for n = 4, u runs 0, 0.25, 0.5, 0.75, 1. The loop
// runs at least for k = 0, so neither edge is ever empty, which `highlight_frame` relies on for
// `front()` and `back()`.
ScreenOutline screen_outline(float width, float height, float curvature, const ostrel::Transform& transform) {
    const data::CurvedScreen screen(width, height, curvature);
    const std::uint32_t n = screen.columns();
    ScreenOutline outline;
    outline.top.reserve(n + 1);
    outline.bottom.reserve(n + 1);
    for (std::uint32_t k = 0; k <= n; ++k) {
        const float u = static_cast<float>(k) / static_cast<float>(n);
        outline.top.push_back(transform.transform_point(screen.point({u, 1.0f})));
        outline.bottom.push_back(transform.transform_point(screen.point({u, 0.0f})));
    }
    return outline;
}

// The minimum is taken per axis and starts from zero, so the origin is never positive. Monitors at
// (0, 0) and (-1920, 200) give (-1920, 0), a corner that belongs to neither; an empty list gives
// (0, 0).
glm::dvec2 virtual_screen_origin(const std::vector<corvell::RenderingWindow>& monitors) {
    glm::dvec2 origin(0.0);
    for (const auto& m : monitors) origin = glm::min(origin, glm::dvec2(m.x, m.y));
    return origin;
}

// A hit is scaled by the monitor's size, a miss takes half the source's size. Subtracting the
// origin makes the result count from the desktop's top-left corner: a miss on a 1920 x 1080
// monitor at (-1920, 0), with the origin there too, gives (-960, 540) and then (960, 540).
glm::dvec2 monitor_click_target(const corvell::RenderingWindow& monitor, const corvell::RenderingWindow& source,
                                std::optional<glm::vec2> position, glm::dvec2 origin) {
    const glm::dvec2 corner(monitor.x, monitor.y);
    const glm::dvec2 at = position ? corner + data::picture_pixel(*position, monitor.width, monitor.height)
                                   : corner + glm::dvec2(source.width, source.height) * 0.5;
    return at - origin;
}

void pointer_down(ostrel::Trigger<ostrel::Pointer<ostrel::Press>> press, ostrel::ResMut<data::AppState> app_state) {
    if (!app_state.read().display_control_enabled) return;
    // The target is stored without checking that it is a screen; `highlight_frame` looks it up and
    // draws nothing if it is not.
    app_state->selected_screen = press->target;
    app_state->selecting_button = mouse_button(press->event.button);
}

void start_window_clicks(ostrel::Commands commands, ostrel::Res<data::InputReplay> replay,
                         ostrel::Res<data::WindowSizes> windows) {
    commands.insert_resource(data::WindowClicks(replay->simulate_on_window, *windows));
}

void pointer_click(ostrel::Trigger<ostrel::Pointer<ostrel::Click>> click,
                   ostrel::Query<const data::VideoRendererInfo> screens, data::VideoRendererPointer pointer,
                   ostrel::Res<data::MonitorList> monitors, ostrel::Res<data::InputReplay> replay,
                   ostrel::ResMut<data::WindowClicks> window_clicks) {
    // The cast drops fractions of a millisecond and the comparison is strict, so a press held for
    // exactly the limit, or less than 1 ms beyond it, still counts as a click.
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(click->event.duration).count();
    if (held > longest_click_ms) {
        common::print_line("Ignore click, duration too long: {} ms", held);
        return;
    }
    const auto position = pointer.pointer_to_display_uv(click->target, click->event.hit.position);
    const auto screen = screens.get(click->target);
    if (!screen) {
        // Its picture went away this frame: nothing to click into.
        logger()->error("Display entity not found in pointer_click");
        return;
    }
    const auto& source = screen->rendering_window;
    if (is_picked_window(source)) {
        // A miss on a window does nothing: there is no sensible place to click instead. The
        // click goes in on its own thread, with the button held there, never in this frame.
        if (position) window_clicks->click({source.id, source.friendly_name, *position});
        return;
    }
    point_at_monitor(source, position, *monitors, *replay);
}

// Without the mark, a mesh standing in front of a screen could take the pointer's hit. The second
// filter leaves out meshes already marked, so a repeated run only touches new ones.
void keep_scenery_out_of_picking(
    ostrel::Commands commands,
    ostrel::Query<const ostrel::Mesh3d, ostrel::Without<data::VideoRenderer>, ostrel::Without<ostrel::NotPickable>>
        scenery) {
    for (auto [entity, mesh] : scenery) commands.entity(entity).insert(ostrel::NotPickable{});
}

void highlight_frame(ostrel::ResMut<ostrel::Gizmos> gizmos, ostrel::Res<data::AppState> app_state,
                     ostrel::Query<const ostrel::Transform, const data::VideoRendererInfo> screens) {
    const auto& focused = app_state->selected_screen;
    if (!focused) return;
    // The focused screen may have gone since the press; the stored focus is then left as it is and
    // nothing is drawn.
    const auto screen = screens.get(*focused);
    if (!screen) return;
    const auto& [entity, transform, info] = *screen;
    const auto outline = screen_outline(info.width, info.height, info.curvature, transform);
    const auto colour = highlight_colour();
    gizmos->linestrip(outline.top, colour);
    gizmos->linestrip(outline.bottom, colour);
    // The two strips cover only the curved top and bottom; joining their first and last points
    // closes the frame at the sides.
    gizmos->line(outline.top.front(), outline.bottom.front(), colour);
    gizmos->line(outline.top.back(), outline.bottom.back(), colour);
}

}  // namespace tessary
