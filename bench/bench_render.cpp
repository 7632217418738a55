// Frame cost of captured screens under Xvfb with Mesa's software OpenGL. Every figure is a
// ratio against a baseline measured in the same run, the two timed in alternating rounds so
// that the machine's state changes both alike; counters are medians over the rounds.
//
// BM_FourScreensOverEmpty: frame time with four 1920x1080 screens that get a new frame every
// frame, over the frame time of an empty scene. A new frame reaches an image as the screens'
// texture update hands it over: the frame's buffer is swapped in (no copy), so what the
// frame costs is the upload and the drawing. Beside it, the same four screens left unchanged
// (still_ratio): the drawing alone.
// BM_UploadPerFrame/<height>: the upload of one 16:9 frame of that height into its texture,
// alone, through the render device, over a memcpy of the same bytes.
// BM_UploadCall/<way>: the ways OpenGL can take a 1080p BGRA frame into an sRGB texture,
// each over a memcpy of the same bytes, finished (glFinish) before the clock stops:
// 0 the bytes as RGBA (what the device does, red and blue swapped by the texture's swizzle),
// 1 BGRA as UNSIGNED_INT_8_8_8_8_REV, 2 BGRA as UNSIGNED_BYTE, 3 RGBA through a pixel
// buffer object (copied into a fresh buffer store, then the texture from it).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "ostrel/ostrel.hpp"
#include "ostrel/render/device.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "xvfb.hpp"

namespace {

using namespace ostrel;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

template <class F>
double seconds_of(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct BenchScene {
    fixture::Xvfb x;
    App app;
    Entity window;
    std::vector<Handle<Image>> images;
    std::vector<std::vector<std::uint8_t>> next_frames;  // one waiting frame per screen
    bool fresh_frames = true;                             // false: the screens never change

    BenchScene() {
        app.add_plugins(WindowPlugin{}, RenderPlugin{});
        Window w;
        w.title = "bench";
        w.position = WindowPosition::at({0, 0});
        w.resolution = {1920, 1080};
        w.decorations = false;
        w.present_mode = PresentMode::AutoNoVsync;
        window = app.world().spawn(w, PrimaryWindow{});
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
        next_frames.emplace_back(std::size_t{size.x} * size.y * 4, std::uint8_t{0x40});
    }
    // One frame; every screen first gets the frame waiting for it, and its old bytes wait to
    // be the next one (as a capture session's frame pool would have them written again).
    void frame() {
        auto& assets = app.world().resource<Assets<Image>>();
        for (std::size_t i = 0; fresh_frames && i < images.size(); ++i) {
            assets.get_mut(images[i])->data.swap(next_frames[i]);
        }
        app.update();
        app.run_schedule(Render);
    }
    double seconds_per_frame(int frames) {
        return seconds_of([&] {
                   for (int i = 0; i < frames; ++i) frame();
               }) /
               frames;
    }
};

void BM_FourScreensOverEmpty(benchmark::State& state) {
    BenchScene empty, four, still;
    if (!empty.x.ok() || !four.x.ok() || !still.x.ok()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    for (int i = 0; i < 4; ++i) {
        four.add_screen({1920, 1080}, -4.8f + 3.2f * static_cast<float>(i));
        still.add_screen({1920, 1080}, -4.8f + 3.2f * static_cast<float>(i));
    }
    still.fresh_frames = false;
    // Warm up: pipelines built, textures made at their size.
    for (auto* scene : {&empty, &four, &still}) scene->seconds_per_frame(5);
    std::vector<double> empty_s, four_s, still_s, ratios, still_ratios;
    int round = 0;
    for (auto _ : state) {
        // Each scene goes first, second and third in turn.
        BenchScene* order[3] = {&empty, &four, &still};
        std::rotate(order, order + round++ % 3, order + 3);
        double e = 0, f = 0, s = 0;
        for (auto* scene : order) {
            const double t = scene->seconds_per_frame(10);
            (scene == &empty ? e : scene == &four ? f : s) = t;
        }
        empty_s.push_back(e);
        four_s.push_back(f);
        still_s.push_back(s);
        ratios.push_back(f / e);
        still_ratios.push_back(s / e);
    }
    state.counters["empty_frame_ms"] = median(empty_s) * 1e3;
    state.counters["four_screens_frame_ms"] = median(four_s) * 1e3;
    state.counters["ratio"] = median(ratios);
    // The same four screens without new frames: what drawing them costs, uploads aside.
    state.counters["still_frame_ms"] = median(still_s) * 1e3;
    state.counters["still_ratio"] = median(still_ratios);
}
BENCHMARK(BM_FourScreensOverEmpty)->Iterations(9)->Unit(benchmark::kMillisecond);

void BM_UploadPerFrame(benchmark::State& state) {
    const auto height = static_cast<unsigned>(state.range(0));
    const glm::uvec2 size{height * 16 / 9, height};
    // A window to hold a context of the bench's own, so that the device is driven directly.
    BenchScene scene;
    if (!scene.x.ok()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    scene.app.update();
    std::string error;
    auto device = create_gl_device(scene.app.world().resource<WindowBackend>().windows->sdl_window(scene.window), error);
    if (!device) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::size_t bytes = std::size_t{size.x} * size.y * 4;
    std::vector<std::uint8_t> frame(bytes, 0x5A), copy(bytes);
    const auto texture = device->create_texture(TextureFormat::Bgra8UnormSrgb, size, frame);
    device->write_texture(texture, TextureFormat::Bgra8UnormSrgb, size, frame);
    std::vector<double> upload_s, memcpy_s, ratios;
    int round = 0;
    for (auto _ : state) {
        const auto upload = [&] { device->write_texture(texture, TextureFormat::Bgra8UnormSrgb, size, frame); };
        const auto plain = [&] {
            std::memcpy(copy.data(), frame.data(), bytes);
            benchmark::ClobberMemory();
        };
        double u = 0, m = 0;
        if (round++ % 2 == 0) {
            u = seconds_of(upload);
            m = seconds_of(plain);
        } else {
            m = seconds_of(plain);
            u = seconds_of(upload);
        }
        upload_s.push_back(u);
        memcpy_s.push_back(m);
        ratios.push_back(u / m);
    }
    device->destroy_texture(texture);
    state.counters["upload_ms"] = median(upload_s) * 1e3;
    state.counters["memcpy_ms"] = median(memcpy_s) * 1e3;
    state.counters["upload_over_memcpy"] = median(ratios);
}
BENCHMARK(BM_UploadPerFrame)->Arg(1080)->Arg(2160)->Iterations(41)->Unit(benchmark::kMillisecond);

// ---- the OpenGL call itself --------------------------------------------------------------------

enum class UploadWay : int { RgbaBytes, BgraRev, BgraBytes, RgbaPixelBuffer };

const char* name_of(UploadWay way) {
    switch (way) {
        case UploadWay::RgbaBytes: return "RGBA bytes + swizzle";
        case UploadWay::BgraRev: return "BGRA 8_8_8_8_REV";
        case UploadWay::BgraBytes: return "BGRA bytes";
        case UploadWay::RgbaPixelBuffer: return "RGBA via pixel buffer";
    }
    return "";
}

void BM_UploadCall(benchmark::State& state) {
    const auto way = static_cast<UploadWay>(state.range(0));
    const glm::uvec2 size{1920, 1080};
    BenchScene scene;
    if (!scene.x.ok()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    scene.app.update();
    // The device only to make the window's context current on this thread.
    std::string error;
    auto device = create_gl_device(scene.app.world().resource<WindowBackend>().windows->sdl_window(scene.window), error);
    if (!device) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::size_t bytes = std::size_t{size.x} * size.y * 4;
    std::vector<std::uint8_t> frame(bytes, 0x5A), copy(bytes);
    const auto w = static_cast<GLsizei>(size.x), h = static_cast<GLsizei>(size.y);
    const GLenum format = way == UploadWay::BgraRev || way == UploadWay::BgraBytes ? GL_BGRA : GL_RGBA;
    const GLenum type = way == UploadWay::BgraRev ? GL_UNSIGNED_INT_8_8_8_8_REV : GL_UNSIGNED_BYTE;
    GLuint texture = 0, pixels = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, w, h, 0, format, type, frame.data());
    if (way == UploadWay::RgbaBytes) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    }
    if (way == UploadWay::RgbaPixelBuffer) glGenBuffers(1, &pixels);
    const auto upload = [&] {
        if (way == UploadWay::RgbaPixelBuffer) {
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pixels);
            glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_DRAW);
            if (void* mapped = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY)) {
                std::memcpy(mapped, frame.data(), bytes);
                glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
            }
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, type, nullptr);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, type, frame.data());
        }
        glFinish();
    };
    const auto plain = [&] {
        std::memcpy(copy.data(), frame.data(), bytes);
        benchmark::ClobberMemory();
    };
    upload();
    std::vector<double> upload_s, memcpy_s, ratios;
    int round = 0;
    for (auto _ : state) {
        double u = 0, m = 0;
        if (round++ % 2 == 0) {
            u = seconds_of(upload);
            m = seconds_of(plain);
        } else {
            m = seconds_of(plain);
            u = seconds_of(upload);
        }
        upload_s.push_back(u);
        memcpy_s.push_back(m);
        ratios.push_back(u / m);
    }
    if (pixels != 0) glDeleteBuffers(1, &pixels);
    glDeleteTextures(1, &texture);
    state.SetLabel(name_of(way));
    state.counters["upload_ms"] = median(upload_s) * 1e3;
    state.counters["memcpy_ms"] = median(memcpy_s) * 1e3;
    state.counters["upload_over_memcpy"] = median(ratios);
}
BENCHMARK(BM_UploadCall)->DenseRange(0, 3)->Iterations(41)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
