// The windowed mode's frame cost under Xvfb with Mesa's software OpenGL: the whole program as
// `build_tavrex` assembles it, with real capture threads grabbing real RandR monitors.
//
// BM_FourMonitorScreensOverEmpty: frame time with four 1920x1080 monitor screens whose
// desktop contents change 60 times a second, divided by the frame time of the same program
// showing no screen, both measured in this run. Besides the times it reports, per frame:
//   uploads       screen images the renderer saw change, each uploaded once (4: every
//                 screen showed a new captured frame);
//   handed_over   of those, images whose pixels are the captured frame's own buffer, handed
//                 over without a copy.
// uploads == handed_over says no captured frame was copied between the capture thread and
// the texture (the one copy is the grab's own, from the shared-memory segment into the frame).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "bench_support.hpp"
#include "bench_window.hpp"
#include "corvell/data/cli_args.hpp"
#include "corvell/json.hpp"
#include "corvell/monitors/monitor_handler.hpp"
#include "ostrel/render/render.hpp"
#include "tessary/data/video_renderer_info.hpp"
#include "tessary/tavrex.hpp"
#include "xvfb.hpp"

// Last: Xlib's macros (None, Bool, Status) would collide with names in the headers above.
#include <X11/Xlib.h>

namespace {

using bench::Clock;

constexpr glm::ivec2 kSource{1920, 1080};
const char* const kSources[] = {"S1", "S2", "S3", "S4"};

// Four source monitors in two rows, the glasses' monitor below them.
struct Desktop {
    fixture::Xvfb x{{2 * kSource.x, 3 * kSource.y}};
    Desktop() {
        if (!x.ok()) return;
        for (int i = 0; i < 4; ++i) x.add_monitor(kSources[i], {(i % 2) * kSource.x, (i / 2) * kSource.y}, kSource);
        x.add_monitor("GLASSES", {0, 2 * kSource.y}, kSource, true);
        // Away from every source, so no cursor is drawn into the grabs.
        x.move_pointer({2 * kSource.x - 10, 3 * kSource.y - 10});
    }
};

// Repaints every source monitor in a new colour 60 times a second from its own connection,
// as a playing video or a scrolling page would.
class Painter {
public:
    Painter() : thread_([this] { paint(); }) {}
    ~Painter() {
        stop_ = true;
        thread_.join();
    }

private:
    void paint() {
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) return;
        const Window root = DefaultRootWindow(d);
        GC gc = XCreateGC(d, root, 0, nullptr);
        for (unsigned long shade = 0; !stop_; ++shade) {
            for (int i = 0; i < 4; ++i) {
                XSetForeground(d, gc, ((shade * 7 + i * 40) & 0xFF) << 16 | ((shade * 3) & 0xFF) << 8 | (i * 60));
                XFillRectangle(d, root, gc, (i % 2) * kSource.x, (i / 2) * kSource.y, kSource.x, kSource.y);
            }
            XSync(d, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        XFreeGC(d, gc);
        XCloseDisplay(d);
    }

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

corvell::RenderingWindow monitor_named(const std::vector<corvell::RenderingWindow>& all, const std::string& name) {
    for (const auto& m : all) {
        if (m.name == name) return m;
    }
    return {};
}

// The program with a launch record showing `screens` (none: the empty scene).
struct Program {
    common::Sender<ketterin::FusionCommand> commands = common::channel<ketterin::FusionCommand>(5).first;
    ostrel::App app;

    explicit Program(std::size_t screens) {
        const auto all = corvell::list_monitors();
        corvell::data::CliArgs cli;
        cli.monitor = monitor_named(all, "GLASSES");
        for (std::size_t i = 0; i < screens; ++i) cli.initial_rendering_monitors.push_back(monitor_named(all, kSources[i]));
        // Without screens in the record the monitor at --monitor-index would be shown: none.
        std::vector<std::string> words = {"tessary", "--monitor-index", "99", "--json", *corvell::json::to_json(cli)};
        auto args = std::get<tessary::data::TavrexArgs>(tessary::data::parse_tavrex_args(words));
        tessary::TavrexSeams seams;
        seams.bridge = [this](auto, auto, auto) {
            auto [sender, receiver] = common::channel<ketterin::FusionEvent>(64);
            return fennick::Fennick::connected(commands, std::move(receiver));
        };
        tessary::build_tavrex(app, args, std::nullopt, std::move(seams));
    }

    void frame() { bench::draw_frame(app); }

    struct ImageState {
        std::uint64_t version = 0;
        const std::uint8_t* pixels = nullptr;
    };
    std::map<std::uint64_t, ImageState> screen_images() {
        std::map<std::uint64_t, ImageState> out;
        auto& images = app.world().resource<ostrel::Assets<ostrel::Image>>();
        ostrel::Query<const tessary::data::VideoRendererInfo> screens(app.world(), 0, 1);
        for (auto [entity, info] : screens) {
            const auto it = images.entries().find(info.image.id);
            if (it != images.entries().end()) out[info.image.id] = {it->second.version, it->second.value.data.data()};
        }
        return out;
    }
};

struct Measured {
    double seconds_per_frame = 0;
    double uploads = 0, handed_over = 0;  // per frame
};

Measured measure(std::size_t screens, int frames) {
    Program p(screens);
    // Start-up: the window goes full screen, the loading screen goes after 30 ready frames,
    // and every screen has shown a captured frame.
    const auto until = Clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 40 || (p.screen_images().size() < screens && Clock::now() < until); ++i) p.frame();
    for (int i = 0; i < 10; ++i) p.frame();

    Measured m;
    auto before = p.screen_images();
    const auto uploads_before = before;
    double busy = 0;
    for (int i = 0; i < frames; ++i) {
        busy += bench::seconds_of([&] { p.frame(); });
        const auto after = p.screen_images();
        for (const auto& [id, now] : after) {
            const auto was = before.find(id);
            if (was == before.end() || was->second.version == now.version) continue;
            m.uploads += 1;
            m.handed_over += static_cast<double>(now.pixels != was->second.pixels);
        }
        before = after;
    }
    m.seconds_per_frame = busy / frames;
    m.uploads /= frames;
    m.handed_over /= frames;
    return m;
}

void BM_FourMonitorScreensOverEmpty(benchmark::State& state) {
    const bench::ScratchFolder folder("tessary-bench-");
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    ::setenv("SPDLOG_LEVEL", "off", 1);
    Desktop desktop;
    if (!desktop.x.ok()) {
        state.SkipWithError(desktop.x.error().c_str());
        return;
    }
    Painter painter;
    Measured empty, four;
    for (auto _ : state) {
        empty = measure(0, 30);
        four = measure(4, 30);
    }
    state.counters["empty_frame_ms"] = empty.seconds_per_frame * 1e3;
    state.counters["four_screens_frame_ms"] = four.seconds_per_frame * 1e3;
    state.counters["ratio"] = four.seconds_per_frame / empty.seconds_per_frame;
    state.counters["uploads"] = four.uploads;
    state.counters["handed_over"] = four.handed_over;
}
BENCHMARK(BM_FourMonitorScreensOverEmpty)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
