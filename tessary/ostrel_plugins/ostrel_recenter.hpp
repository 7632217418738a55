#pragma once
// Recentering: the camera goes back in front of one screen, 5 units from its centre and
// looking at it, and with glasses connected the head's pose of the moment becomes the one
// that looks straight at it. The digit keys 1 to 9 pick a screen by its place in the
// engine's list; the recenter key binding and the global recenter hotkey go on to the next
// screen each time.
//
// It runs after the frame's updates and before the transforms are propagated, so the view
// turns in the very frame the key was pressed.

#include <cstddef>
#include <cstdint>
#include <span>

#include "ostrel/ostrel.hpp"
#include "ostrel/render/camera.hpp"
#include "ostrel/window/input.hpp"
#include "tessary/data/hotkey_event.hpp"
#include "tessary/data/video_renderer_info.hpp"
#include "tessary/ostrel_plugins/ostrel_input_controller.hpp"

namespace tessary {

struct OstrelRecenter {
    void build(ostrel::App& app);
};

// Where the camera stands after recentering on a screen: this far in front of its centre.
inline constexpr float recenter_distance = 5.0f;

// One frame's choice. `digits` are the digit keys 1 to 9 pressed this frame; `advance` is
// the binding or the hotkey. A digit picks its screen when there are that many (the highest
// such digit wins); advancing then goes on to the next screen, wrapping around. `recenter`
// says whether the camera moves this frame.
struct RecenterStep {
    std::uint64_t selected = 0;
    bool recenter = false;
};
RecenterStep recenter_step(std::uint64_t selected, std::size_t screen_count, std::span<const int> digits, bool advance);

// The camera `camera` moved in front of a screen placed by `screen` and turned to look at
// its centre with +Y up; its scale stays.
ostrel::Transform recentered_camera(const ostrel::Transform& camera, const ostrel::Transform& screen);

using ScreenTransforms =
    ostrel::Query<const ostrel::Transform, ostrel::With<data::VideoRendererInfo>, ostrel::Without<ostrel::Camera>>;

void recenter_screen(ostrel::Local<std::uint64_t> selected, ostrel::Res<ostrel::ButtonInput<ostrel::Key>> keyboard,
                     ostrel::Query<ostrel::Transform, ostrel::With<ostrel::Camera>> cameras, ScreenTransforms screens,
                     ostrel::Res<InputControllerResource> bindings, ostrel::OptResMut<GlassStateResource> glass_state,
                     ostrel::MessageReader<data::HotKeyEvent> hotkeys);

}  // namespace tessary
