// Frame cost of the in-scene GUI under Xvfb with Mesa's software OpenGL.
//
// BM_ChangingGuiOverStaticGui: frame time of a 1920x1080 window whose settings window changes
// every frame (a counter, a moving slider and progress bar), divided by the frame time of the
// same window and widgets left unchanged. Both scenes show a captured-screen quad behind the
// GUI. The frames are interleaved so that load from elsewhere on the machine falls on both.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.hpp"
#include "bench_window.hpp"
#include "ostrel/gui/gui.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "xvfb.hpp"

namespace {

using namespace ostrel;

struct MenuState {
    bool changing = false;
    std::uint64_t frame = 0;
    float value = 0.5f;
    bool flag = true;
};

// About the size of the settings window with two sections open.
void settings_menu(ResMut<GuiContext> gui, ResMut<MenuState> state) {
    auto& ui = gui->ui();
    auto& s = *state;
    if (s.changing) {
        ++s.frame;
        s.value = static_cast<float>(s.frame % 100) / 100.0f;
    }
    if (ui.begin_window("⚙", {glm::vec2(50.0f, 50.0f), true})) {
        ui.label("Frame " + std::to_string(s.frame));
        for (int row = 0; row < 8; ++row) {
            const std::string n = std::to_string(row);
            ui.slider("Sensitivity " + n, s.value, 0.0f, 1.0f, {"", true, true});
            ui.checkbox("Invert " + n, s.flag);
            ui.separator();
        }
        ui.progress_bar(s.value, "Progress");
        if (ui.button("Exit")) s.flag = !s.flag;
        ui.same_line();
        ui.label("Version: 0.0.1");
    }
    ui.end_window();
}

struct GuiBench {
    fixture::Xvfb x;
    App app;

    explicit GuiBench(bool changing) {
        app.add_plugins(WindowPlugin{}, RenderPlugin{}, GuiPlugin{});
        app.insert_resource(MenuState{changing}).add_systems(GuiPass, ostrel::fn<settings_menu>);
        auto& world = app.world();
        bench::spawn_window_and_camera(world, "bench-gui");
        StandardMaterial screen;
        screen.base_color_texture = world.resource<Assets<Image>>().add(
            Image::filled({1920, 1080}, TextureFormat::Bgra8UnormSrgb, {0x80, 0x80, 0x80, 0xFF}));
        screen.unlit = true;
        screen.double_sided = true;
        world.spawn(Mesh3d{world.resource<Assets<Mesh>>().add(Mesh::rectangle(6.0f, 3.375f))},
                    MeshMaterial3d<StandardMaterial>{world.resource<Assets<StandardMaterial>>().add(screen)},
                    Transform{});
        for (int i = 0; i < 5; ++i) frame();  // window up, shaders and font texture made
    }
    double frame() { return bench::frame_seconds(app); }
};

void BM_ChangingGuiOverStaticGui(benchmark::State& state) {
    GuiBench still(false);
    GuiBench changing(true);
    bench::interleave_frames(
        state, [&] { return still.frame(); }, [&] { return changing.frame(); })
        .report(state, "static", "changing");
}
BENCHMARK(BM_ChangingGuiOverStaticGui)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
