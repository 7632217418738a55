#pragma once
// The mouse on the virtual screens: a press takes hold of a screen (the focused screen, which
// the highlight outlines in green and the keys then move), and a short click reaches the
// screen's source: on a picked window it is replayed there as a left click (on a thread of
// its own, `data/window_clicks.hpp`), on a monitor it moves the PC's cursor to the same point
// of that monitor (its centre when the click missed the picture).
//
// The two observers are attached to every screen as it is spawned; `highlight_frame` runs
// every frame beside the texture update.

#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "corvell/records/rendering_window.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/picking/picking.hpp"
#include "ostrel/render/gizmos.hpp"
#include "ostrel/render/mesh.hpp"
#include "tessary/data/app_state.hpp"
#include "tessary/data/desktop.hpp"
#include "tessary/data/pointer.hpp"
#include "tessary/data/video_renderer_info.hpp"
#include "tessary/data/window_clicks.hpp"

namespace tessary {

// Clicks held longer than this are drags, not clicks.
inline constexpr std::int64_t longest_click_ms = 200;

// The focused screen's outline: sRGB (0, 128, 0), opaque.
glm::vec4 highlight_colour();

// The outline of a screen of `width` × `height` world units bent by `curvature`, placed by
// `transform`: the top edge and the bottom edge, a point at each of the mesh's column edges
// along the same arc (`data::CurvedScreen`).
struct ScreenOutline {
    std::vector<glm::vec3> top;
    std::vector<glm::vec3> bottom;
};
ScreenOutline screen_outline(float width, float height, float curvature, const ostrel::Transform& transform);

// The top-left corner of the whole desktop, which system-wide pointer moves count from: the
// primary monitor's corner (0, 0), moved left and up by any monitor placed left of or above it.
glm::dvec2 virtual_screen_origin(const std::vector<corvell::RenderingWindow>& monitors);

// Where a click on a monitor's screen sends the cursor, relative to the desktop's top-left
// corner (`virtual_screen_origin`): the picture position on `monitor` as it is now, or,
// for a click off the picture, the centre of the screen's `source` record placed at the
// monitor's current position.
glm::dvec2 monitor_click_target(const corvell::RenderingWindow& monitor, const corvell::RenderingWindow& source,
                                std::optional<glm::vec2> position, glm::dvec2 origin);

// A press on a screen takes hold of it while display control is enabled; the button is kept
// so that its release lets go.
void pointer_down(ostrel::Trigger<ostrel::Pointer<ostrel::Press>> press, ostrel::ResMut<data::AppState> app_state);

// Start-up: the clicks into windows get their thread's resource, with the replay and the
// window sizes the app was given.
void start_window_clicks(ostrel::Commands commands, ostrel::Res<data::InputReplay> replay,
                         ostrel::Res<data::WindowSizes> windows);

// A click of at most 200 ms on a screen reaches its source (see above); a window's click is
// queued for `data::WindowClicks`, which replays it on its own thread.
void pointer_click(ostrel::Trigger<ostrel::Pointer<ostrel::Click>> click,
                   ostrel::Query<const data::VideoRendererInfo> screens, data::VideoRendererPointer pointer,
                   ostrel::Res<data::MonitorList> monitors, ostrel::Res<data::InputReplay> replay,
                   ostrel::ResMut<data::WindowClicks> window_clicks);

// Per frame: every mesh that is not a screen (an immersive scene, the floor grid) leaves the
// picking set as it appears. Only screens answer the pointer, and a large scene tested ray
// against triangle in every frame would cost milliseconds for nothing; it would also take
// clicks meant for the screens it stands in front of.
void keep_scenery_out_of_picking(
    ostrel::Commands commands,
    ostrel::Query<const ostrel::Mesh3d, ostrel::Without<data::VideoRenderer>, ostrel::Without<ostrel::NotPickable>>
        scenery);

// Per frame: outlines the focused screen, if it is one.
void highlight_frame(ostrel::ResMut<ostrel::Gizmos> gizmos, ostrel::Res<data::AppState> app_state,
                     ostrel::Query<const ostrel::Transform, const data::VideoRendererInfo> screens);

}  // namespace tessary
