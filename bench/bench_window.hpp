// The window and camera every frame-time bench draws into, and the timing of one frame.
#pragma once

#include <string>

#include "bench_support.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"

namespace bench {

// A borderless 1920x1080 primary window at the screen's corner that presents without waiting
// for vsync (a frame costs what it draws), and a camera 8 units back looking at the origin.
inline ostrel::Entity spawn_window_and_camera(ostrel::World& world, std::string title) {
    ostrel::Window w;
    w.title = std::move(title);
    w.position = ostrel::WindowPosition::at({0, 0});
    w.resolution = {1920, 1080};
    w.decorations = false;
    w.present_mode = ostrel::PresentMode::AutoNoVsync;
    const auto window = world.spawn(w, ostrel::PrimaryWindow{});
    world.spawn(ostrel::Camera{}, ostrel::PerspectiveProjection{}, ostrel::Transform::from_xyz(0, 0, 8));
    return window;
}

// One frame as the program draws it: update, then render.
inline void draw_frame(ostrel::App& app) {
    app.update();
    app.run_schedule(ostrel::Render);
}

inline double frame_seconds(ostrel::App& app) {
    return seconds_of([&] { draw_frame(app); });
}

}  // namespace bench
