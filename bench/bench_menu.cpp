// Frame cost of the in-scene menu under Xvfb with Mesa's software OpenGL.
//
// BM_OpenMenuOverEmptyScene: frame time of a 1920x1080 window showing the "⚙" menu with every
// section open (glasses connected) and the pointer resting over it, divided by the frame time
// of the same window and empty scene without the menu. The frames are interleaved so that
// load from elsewhere on the machine falls on both.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "corvell/storage/storage_manager.hpp"
#include "ostrel/gui/gui.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "tessary/controller_ui/ostrel_controller_ui.hpp"
#include "tessary/data/glass_state.hpp"
#include "tessary/ostrel_plugins/ostrel_resource_register.hpp"
#include "xvfb.hpp"

namespace {

using namespace ostrel;
using Clock = std::chrono::steady_clock;

struct MenuBench {
    App app;

    MenuBench(bool with_menu, const std::string& title) {
        app.add_plugins(WindowPlugin{}, RenderPlugin{},
                        GuiPlugin{[] { return make_imgui_backend({.start_open = true}); }});
        if (with_menu) {
            app.add_plugins(tessary::OstrelResourceRegisterPlugin{}, tessary::OstrelControllerUiPlugin{});
            tessary::data::GlassState glasses;
            glasses.name = "XREAL Air";
            app.insert_resource(corvell::load_persistent("glasses_state_XREAL_Air", glasses));
        }
        Window w;
        w.title = title;
        w.position = WindowPosition::at({0, 0});
        w.resolution = {1920, 1080};
        w.decorations = false;
        w.present_mode = PresentMode::AutoNoVsync;
        app.world().spawn(w, PrimaryWindow{});
        app.world().spawn(Camera{}, PerspectiveProjection{}, Transform::from_xyz(0, 0, 8));
        for (int i = 0; i < 5; ++i) frame();  // window up, shaders and font texture made
    }
    double frame() {
        const auto start = Clock::now();
        app.update();
        app.run_schedule(Render);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

void BM_OpenMenuOverEmptyScene(benchmark::State& state) {
    fixture::Xvfb x;
    const auto settings = std::filesystem::temp_directory_path() / ("bench-menu-" + std::to_string(::getpid()));
    ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
    {
        MenuBench empty(false, "bench-empty");
        MenuBench menu(true, "bench-menu");
        x.move_pointer({300, 300});  // over the menu, which opens at (50, 50)
        double empty_s = 0, menu_s = 0;
        int frames = 0;
        for (auto _ : state) {
            for (int i = 0; i < 20; ++i) {
                empty_s += empty.frame();
                menu_s += menu.frame();
                ++frames;
            }
        }
        state.counters["empty_frame_ms"] = empty_s / frames * 1e3;
        state.counters["menu_frame_ms"] = menu_s / frames * 1e3;
        state.counters["ratio"] = menu_s / empty_s;
    }
    std::filesystem::remove_all(settings);
}
BENCHMARK(BM_OpenMenuOverEmptyScene)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
