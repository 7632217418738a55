// Frame cost of captured screens under Xvfb with Mesa's software OpenGL.
//
// BM_FourScreensOverEmpty: frame time with four 1920x1080 screens whose images are written
// (and so uploaded) every frame, divided by the frame time of an empty scene.
// BM_UploadPerFrame/<height>: the extra time a frame takes when one screen of that size is
// re-uploaded, compared with the same scene left unchanged.
#include <benchmark/benchmark.h>

#include <chrono>

#include "ostrel/ostrel.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "xvfb.hpp"

namespace {

using namespace ostrel;
using Clock = std::chrono::steady_clock;

struct BenchScene {
    fixture::Xvfb x;
    App app;
    std::vector<Handle<Image>> images;

    BenchScene() {
        app.add_plugins(WindowPlugin{}, RenderPlugin{});
        Window w;
        w.title = "bench";
        w.position = WindowPosition::at({0, 0});
        w.resolution = {1920, 1080};
        w.decorations = false;
        w.present_mode = PresentMode::AutoNoVsync;
        app.world().spawn(w, PrimaryWindow{});
        app.world().spawn(Camera{}, PerspectiveProjection{}, Transform::from_xyz(0, 0, 8));
    }
    void add_screen(glm::uvec2 size, float offset_x) {
        auto& world = app.world();
        const auto image = world.resource<Assets<Image>>().add(
            Image::filled(size, TextureFormat::Bgra8UnormSrgb, {0x80, 0x80, 0x80, 0xFF}));
        StandardMaterial m;
        m.base_color_texture = image;
        m.unlit = true;
        m.double_sided = true;
        const auto material = world.resource<Assets<StandardMaterial>>().add(m);
        const auto mesh = world.resource<Assets<Mesh>>().add(Mesh::rectangle(3.0f, 1.6875f));
        world.spawn(Mesh3d{mesh}, MeshMaterial3d<StandardMaterial>{material}, Transform::from_xyz(offset_x, 0, 0));
        images.push_back(image);
    }
    // One frame; with `reupload`, every screen gets a new frame first, as the texture update
    // does when the capture threads deliver.
    void frame(bool reupload, std::uint8_t shade) {
        if (reupload) {
            auto& assets = app.world().resource<Assets<Image>>();
            for (const auto h : images) {
                auto* img = assets.get_mut(h);
                std::fill(img->data.begin(), img->data.end(), shade);
            }
        }
        app.update();
        app.run_schedule(Render);
    }
    double seconds_per_frame(bool reupload, int frames) {
        for (int i = 0; i < 3; ++i) frame(reupload, static_cast<std::uint8_t>(i));
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i) frame(reupload, static_cast<std::uint8_t>(i));
        return std::chrono::duration<double>(Clock::now() - start).count() / frames;
    }
};

void BM_FourScreensOverEmpty(benchmark::State& state) {
    BenchScene empty;
    BenchScene four;
    for (int i = 0; i < 4; ++i) four.add_screen({1920, 1080}, -4.8f + 3.2f * static_cast<float>(i));
    double empty_s = 0, four_s = 0;
    for (auto _ : state) {
        empty_s = empty.seconds_per_frame(false, 20);
        four_s = four.seconds_per_frame(true, 20);
    }
    state.counters["empty_frame_ms"] = empty_s * 1e3;
    state.counters["four_screens_frame_ms"] = four_s * 1e3;
    state.counters["ratio"] = four_s / empty_s;
}
BENCHMARK(BM_FourScreensOverEmpty)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_UploadPerFrame(benchmark::State& state) {
    const auto height = static_cast<unsigned>(state.range(0));
    BenchScene scene;
    scene.add_screen({height * 16 / 9, height}, 0.0f);
    double still = 0, fresh = 0;
    for (auto _ : state) {
        still = scene.seconds_per_frame(false, 20);
        fresh = scene.seconds_per_frame(true, 20);
    }
    state.counters["upload_ms"] = (fresh - still) * 1e3;
    state.counters["frame_ms"] = fresh * 1e3;
}
BENCHMARK(BM_UploadPerFrame)->Arg(1080)->Arg(2160)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
