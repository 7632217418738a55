// Frame cost of the in-scene menu under Xvfb with Mesa's software OpenGL.
//
// BM_OpenMenuOverEmptyScene: frame time of a 1920x1080 window showing the "⚙" menu with every
// section open (glasses connected) and the pointer resting over it, divided by the frame time
// of the same window and empty scene without the menu. The frames are interleaved so that
// load from elsewhere on the machine falls on both.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench_support.hpp"
#include "bench_window.hpp"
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
        bench::spawn_window_and_camera(app.world(), title);
        for (int i = 0; i < 5; ++i) frame();  // window up, shaders and font texture made
    }
    double frame() { return bench::frame_seconds(app); }
};

void BM_OpenMenuOverEmptyScene(benchmark::State& state) {
    fixture::Xvfb x;
    const bench::ScratchFolder settings("bench-menu-");  // outlives both scenes, which save into it
    ::setenv("XDG_CONFIG_HOME", settings.path().c_str(), 1);
    MenuBench empty(false, "bench-empty");
    MenuBench menu(true, "bench-menu");
    x.move_pointer({300, 300});  // over the menu, which opens at (50, 50)
    bench::interleave_frames(
        state, [&] { return empty.frame(); }, [&] { return menu.frame(); })
        .report(state, "empty", "menu");
}
BENCHMARK(BM_OpenMenuOverEmptyScene)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
