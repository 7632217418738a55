// Frame cost of captured screens under Xvfb with Mesa's software OpenGL. Every figure is a
// ratio against a baseline measured in the same run, the two timed in alternating rounds so
// that the machine's state changes both alike; counters are medians over the rounds.
//
// BM_FourScreensOverEmpty: frame time with four 1920x1080 screens that get a new frame every
// frame, over the frame time of an empty scene, every frame of both drawn (as while the head
// turns). A new frame reaches an image as the screens' texture update hands it over: the
// frame's buffer is swapped in (no copy), so what the frame costs is the upload and the
// drawing. Beside it, the same four screens left unchanged (still_ratio): the drawing alone;
// and those four with nothing changing at all (unchanged_frame_ms): the window keeps its
// frame.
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
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "bench_window.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/device.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "xvfb.hpp"

namespace {

using namespace ostrel;
using bench::median;
using bench::seconds_of;

struct BenchScene {
    fixture::Xvfb x;
    App app;
    Entity window;
    std::vector<Handle<Image>> images;
    std::vector<common::ByteBuffer> next_frames;  // one waiting frame per screen
    bool fresh_frames = true;                     // false: the screens never change
    // Every frame drawn, as when the head turns: the clear colour flips by one step of blue.
    // Without it a frame that changes nothing is not drawn at all.
    bool redraw = true;

    BenchScene() {
        app.add_plugins(WindowPlugin{}, RenderPlugin{});
        window = bench::spawn_window_and_camera(app.world(), "bench");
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
        if (redraw) {
            auto& clear = app.world().resource<ClearColor>().color;
            clear.b = clear.b == 0.0f ? 1.0f / 255.0f : 0.0f;
        }
        bench::draw_frame(app);
    }
    double seconds_per_frame(int frames) {
        return seconds_of([&] {
                   for (int i = 0; i < frames; ++i) frame();
               }) /
               frames;
    }
};

void BM_FourScreensOverEmpty(benchmark::State& state) {
    BenchScene empty, four, still, unchanged;
    if (!empty.x.ok() || !four.x.ok() || !still.x.ok() || !unchanged.x.ok()) {
        state.SkipWithError("no Xvfb");
        return;
    }
    for (int i = 0; i < 4; ++i) {
        four.add_screen({1920, 1080}, -4.8f + 3.2f * static_cast<float>(i));
        still.add_screen({1920, 1080}, -4.8f + 3.2f * static_cast<float>(i));
        unchanged.add_screen({1920, 1080}, -4.8f + 3.2f * static_cast<float>(i));
    }
    still.fresh_frames = false;
    unchanged.fresh_frames = false;
    unchanged.redraw = false;
    // Warm up: pipelines built, textures made at their size.
    for (auto* scene : {&empty, &four, &still, &unchanged}) scene->seconds_per_frame(5);
    std::vector<double> empty_s, four_s, still_s, unchanged_s, ratios, still_ratios;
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
        unchanged_s.push_back(unchanged.seconds_per_frame(10));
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
    // Nothing changes and the head is still: the window keeps its frame, nothing is drawn.
    state.counters["unchanged_frame_ms"] = median(unchanged_s) * 1e3;
}
BENCHMARK(BM_FourScreensOverEmpty)->Iterations(9)->Unit(benchmark::kMillisecond);

// A scene's window whose OpenGL context the bench drives directly, made current on this thread
// by a render device of the bench's own.
struct DirectContext {
    BenchScene scene;
    std::unique_ptr<RenderDevice> device;
    std::string error;

    // False, with the benchmark skipped, without Xvfb or a device.
    bool open(benchmark::State& state) {
        if (!scene.x.ok()) {
            state.SkipWithError("no Xvfb");
            return false;
        }
        scene.app.update();
        device = create_gl_device(scene.app.world().resource<WindowBackend>().windows->sdl_window(scene.window), error);
        if (!device) {
            state.SkipWithError(error.c_str());
            return false;
        }
        return true;
    }
};

// `upload` (of `frame`, finished before it returns) against a memcpy of the same bytes; sets the
// medians of both times and of their per-round ratio.
template <class Upload>
void upload_against_memcpy(benchmark::State& state, Upload&& upload, const std::vector<std::uint8_t>& frame) {
    std::vector<std::uint8_t> copy(frame.size());
    const auto t = bench::against_memcpy(state, upload, frame.data(), copy.data(), frame.size());
    state.counters["upload_ms"] = t.subject() * 1e3;
    state.counters["memcpy_ms"] = t.baseline() * 1e3;
    state.counters["upload_over_memcpy"] = t.subject_over_baseline();
}

void BM_UploadPerFrame(benchmark::State& state) {
    const auto height = static_cast<unsigned>(state.range(0));
    const glm::uvec2 size{height * 16 / 9, height};
    DirectContext context;
    if (!context.open(state)) return;
    auto& device = *context.device;
    const std::vector<std::uint8_t> frame(std::size_t{size.x} * size.y * 4, 0x5A);
    const auto texture = device.create_texture(TextureFormat::Bgra8UnormSrgb, size, frame);
    device.write_texture(texture, TextureFormat::Bgra8UnormSrgb, size, frame);
    upload_against_memcpy(
        state, [&] { device.write_texture(texture, TextureFormat::Bgra8UnormSrgb, size, frame); }, frame);
    device.destroy_texture(texture);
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
    DirectContext context;
    if (!context.open(state)) return;
    const std::size_t bytes = std::size_t{size.x} * size.y * 4;
    const std::vector<std::uint8_t> frame(bytes, 0x5A);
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
    upload();
    upload_against_memcpy(state, upload, frame);
    if (pixels != 0) glDeleteBuffers(1, &pixels);
    glDeleteTextures(1, &texture);
    state.SetLabel(name_of(way));
}
BENCHMARK(BM_UploadCall)->DenseRange(0, 3)->Iterations(41)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
