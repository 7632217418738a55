// A window with a camera and the debug floor grid, nothing else: what the process test looks
// at until the windowed program itself can be started under Xvfb. The camera stands 2 units
// above the floor, off the world's origin, looking level along -z, so the horizon runs
// through the middle of the window and the world's y axis is behind it. Closing the window
// ends the process.

#include "ostrel/ostrel.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "tessary/debug_grid/plugin.hpp"
#include "xvfb.hpp"

namespace {

void exit_when_closed(ostrel::MessageReader<ostrel::WindowClosed> closed, ostrel::MessageWriter<ostrel::AppExit> exit) {
    if (!closed.is_empty()) exit.write(ostrel::AppExit::success());
    closed.clear();
}

}  // namespace

int main() {
    fixture::keep_gl_driver_loaded();
    ostrel::App app;
    ostrel::Window window;
    window.title = "debug grid viewer";
    window.position = ostrel::WindowPosition::at({0, 0});
    window.resolution = {640, 480};
    window.decorations = false;
    ostrel::WindowPlugin windows;
    windows.primary_window = window;
    app.add_plugins(std::move(windows), ostrel::RenderPlugin{},
                    tessary::debug_grid::TrackedDebugGridPlugin<ostrel::Camera>{true});
    ostrel::Camera camera;
    camera.clear_color = ostrel::ClearColorConfig::custom({0, 0, 0, 1});
    app.world().spawn(camera, ostrel::PerspectiveProjection{}, ostrel::Transform::from_xyz(0.5f, 2.0f, -3.0f));
    app.add_systems(ostrel::Last, exit_when_closed);
    return ostrel::run_windowed(app).kind == ostrel::AppExit::Kind::Success ? 0 : 1;
}
