// The windowed mode's cost under Xvfb with Mesa's software OpenGL: the whole program as
// `build_tavrex` assembles it, run by its own frame loop (the window's 60 Hz cap included),
// with real capture threads grabbing real RandR monitors. Every figure is the process's CPU
// time (all its threads: engine, capture, the driver's rasterizer), less the bench's own
// painter, and every ratio is against a case measured in the same run.
//
// BM_WindowedCpu: CPU per frame with one and with four 1920x1080 monitor screens whose
// pictures change 60 times a second, over the same program showing no screen; CPU per second
// with two screens whose monitors do not change (while another monitor does), over no screen.
//   uploads_still   screen images uploaded per frame in the still case (0: an unchanged
//                   picture is neither grabbed nor uploaded).
//   minimal_cpu_ms_per_frame, one_over_minimal   the yardstick for drawing one live screen at
//                   all: `bench_grab_and_draw` (grab one monitor with MIT-SHM, draw it as one
//                   textured quad) showing the same changing monitor in the same Xvfb.
// BM_CaptureToPhoton: the time from a monitor's change (a new colour filled in from another
// connection) to that colour in the program's window, read back from the X server; its p50
// over that of `bench_grab_and_draw`, a minimal MIT-SHM grab-and-draw program in the same
// Xvfb.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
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
#include <X11/Xutil.h>

extern char** environ;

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

// Repaints the chosen source monitors in a new colour 60 times a second from its own
// connection, as a playing video or a scrolling page would.
class Painter {
public:
    Painter() : thread_([this] { paint(); }) {}
    ~Painter() {
        stop_ = true;
        thread_.join();
    }
    void paint_only(std::set<int> monitors) {
        std::lock_guard lock(mutex_);
        live_ = std::move(monitors);
    }
    // The painter's own CPU seconds, which are not the program's.
    double cpu_seconds() {
        clockid_t id{};
        timespec t{};
        if (pthread_getcpuclockid(thread_.native_handle(), &id) != 0 || clock_gettime(id, &t) != 0) return 0;
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }

private:
    void paint() {
        Display* d = XOpenDisplay(nullptr);
        if (d == nullptr) return;
        const Window root = DefaultRootWindow(d);
        GC gc = XCreateGC(d, root, 0, nullptr);
        for (unsigned long shade = 0; !stop_; ++shade) {
            std::set<int> live;
            {
                std::lock_guard lock(mutex_);
                live = live_;
            }
            for (const int i : live) {
                XSetForeground(d, gc, ((shade * 7 + i * 40) & 0xFF) << 16 | ((shade * 3) & 0xFF) << 8 | (i * 60));
                XFillRectangle(d, root, gc, (i % 2) * kSource.x, (i / 2) * kSource.y, kSource.x, kSource.y);
            }
            XSync(d, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        XFreeGC(d, gc);
        XCloseDisplay(d);
    }

    std::mutex mutex_;
    std::set<int> live_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

corvell::RenderingWindow monitor_called(const std::vector<corvell::RenderingWindow>& all, const std::string& name) {
    for (const auto& m : all) {
        if (m.name == name) return m;
    }
    return {};
}

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// What the program's own frame loop is asked to do in the bench: skip `warm` frames (the
// window going full screen, the loading screen, the first captured frames), then measure
// `measured` frames and end; or, with `measured` at 0, run until `done` is raised.
struct FrameLog {
    int warm = 90;
    int measured = 120;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
    std::function<double()> bench_cpu;  // CPU seconds of the bench's own threads
    int frames = 0;
    double cpu0 = 0, cpu1 = 0, wall0 = 0, wall1 = 0;
    // Screen images: version at the start of the measured frames, and uploads counted.
    std::map<std::uint32_t, std::uint64_t> versions;
    double uploads = 0;
};

double now_seconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

void count_uploads(FrameLog& log, const ostrel::Assets<ostrel::Image>& images,
                   const ostrel::Query<const tessary::data::VideoRendererInfo>& screens) {
    for (auto [entity, info] : screens) {
        const auto version = images.version(info.image);
        auto& seen = log.versions[info.image.id];
        if (seen != 0 && seen != version) log.uploads += 1;
        seen = version;
    }
}

void bench_frames(ostrel::ResMut<FrameLog> log, ostrel::Res<ostrel::Assets<ostrel::Image>> images,
                  ostrel::Query<const tessary::data::VideoRendererInfo> screens,
                  ostrel::MessageWriter<ostrel::AppExit> exit) {
    auto& l = *log;
    ++l.frames;
    if (l.measured == 0) {
        if (l.done->load()) exit.write(ostrel::AppExit::success());
        return;
    }
    if (l.frames > l.warm) count_uploads(l, *images, screens);
    if (l.frames == l.warm) {
        count_uploads(l, *images, screens);
        l.uploads = 0;
        l.cpu0 = process_cpu_seconds() - l.bench_cpu();
        l.wall0 = now_seconds();
    }
    if (l.frames == l.warm + l.measured) {
        l.cpu1 = process_cpu_seconds() - l.bench_cpu();
        l.wall1 = now_seconds();
        exit.write(ostrel::AppExit::success());
    }
}

// The program with a launch record showing the screens of `sources` (none: the empty scene),
// run by its own frame loop until `log` ends it.
FrameLog run_program(const std::vector<int>& sources, FrameLog log) {
    common::Sender<ketterin::FusionCommand> commands = common::channel<ketterin::FusionCommand>(5).first;
    ostrel::App app;
    const auto all = corvell::list_monitors();
    corvell::data::CliArgs cli;
    cli.monitor = monitor_called(all, "GLASSES");
    for (const int i : sources) cli.initial_rendering_monitors.push_back(monitor_called(all, kSources[i]));
    // Without screens in the record the monitor at --monitor-index would be shown: none.
    std::vector<std::string> words = {"tessary", "--monitor-index", "99", "--json", *corvell::json::to_json(cli)};
    auto args = std::get<tessary::data::TavrexArgs>(tessary::data::parse_tavrex_args(words));
    tessary::TavrexSeams seams;
    seams.bridge = [&commands](auto, auto, auto) {
        auto [sender, receiver] = common::channel<ketterin::FusionEvent>(64);
        return fennick::Fennick::connected(commands, std::move(receiver));
    };
    tessary::build_tavrex(app, args, std::nullopt, std::move(seams));
    app.insert_resource(std::move(log));
    app.add_systems(ostrel::Last, ostrel::fn<bench_frames>);
    (void)app.run();
    return std::move(app.world().resource<FrameLog>());
}

// `bench_grab_and_draw` showing S1 on the glasses' monitor, as the program would, until
// destroyed.
class MinimalProgram {
public:
    MinimalProgram() {
        std::vector<std::string> words = {
            BENCH_GRAB_AND_DRAW,          "0", "0", std::to_string(kSource.x), std::to_string(kSource.y), "0",
            std::to_string(2 * kSource.y)};
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, BENCH_GRAB_AND_DRAW, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output_ = ::fdopen(out[0], "r");
    }
    ~MinimalProgram() {
        if (output_ != nullptr) std::fclose(output_);
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int ignored = 0;
        ::waitpid(pid_, &ignored, 0);
    }
    bool running() const { return pid_ > 0 && output_ != nullptr; }

    // Frames drawn so far and the CPU seconds of all its threads, read together.
    std::pair<unsigned long, double> frames_and_cpu() {
        unsigned long frames = 0;
        if (::kill(pid_, SIGUSR1) != 0 || std::fscanf(output_, " frames %lu", &frames) != 1) return {0, 0};
        return {frames, cpu_seconds()};
    }

private:
    double cpu_seconds() const {
        std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid_) + "/stat").c_str(), "r");
        if (stat == nullptr) return 0;
        char line[1024] = {};
        const bool read = std::fgets(line, sizeof line, stat) != nullptr;
        std::fclose(stat);
        // The fields after the command's name, which ends at the last ')': utime and stime
        // are the 12th and 13th of them.
        const char* rest = read ? std::strrchr(line, ')') : nullptr;
        unsigned long utime = 0, stime = 0;
        if (rest == nullptr ||
            std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) {
            return 0;
        }
        return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    pid_t pid_ = -1;
    std::FILE* output_ = nullptr;
};

// CPU per frame of the minimal program showing S1 while the painter changes it.
double minimal_cpu_per_frame(Painter& painter) {
    painter.paint_only({0});
    MinimalProgram minimal;
    if (!minimal.running()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // its window up, its shaders built
    const auto [frames0, cpu0] = minimal.frames_and_cpu();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto [frames1, cpu1] = minimal.frames_and_cpu();
    return frames1 > frames0 ? (cpu1 - cpu0) / static_cast<double>(frames1 - frames0) : 0;
}

struct Cost {
    double cpu_per_frame = 0, cpu_per_second = 0, fps = 0, uploads_per_frame = 0;
};

Cost measure(Painter& painter, const std::vector<int>& sources, std::set<int> live) {
    painter.paint_only(std::move(live));
    FrameLog log;
    log.bench_cpu = [&painter] { return painter.cpu_seconds(); };
    const auto done = run_program(sources, std::move(log));
    Cost c;
    const double cpu = done.cpu1 - done.cpu0, wall = done.wall1 - done.wall0;
    c.cpu_per_frame = cpu / done.measured;
    c.cpu_per_second = cpu / wall;
    c.fps = done.measured / wall;
    c.uploads_per_frame = done.uploads / done.measured;
    return c;
}

void set_environment(const bench::ScratchFolder& folder) {
    ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    ::setenv("SPDLOG_LEVEL", "off", 1);
}

void BM_WindowedCpu(benchmark::State& state) {
    const bench::ScratchFolder folder("tessary-bench-");
    set_environment(folder);
    Desktop desktop;
    if (!desktop.x.ok()) {
        state.SkipWithError(desktop.x.error().c_str());
        return;
    }
    Painter painter;
    std::vector<double> none_frame, one_frame, four_frame, none_second, still_second, one_r, four_r, still_r;
    std::vector<double> fps_none, fps_four, still_uploads, minimal_frame, one_minimal_r;
    for (auto _ : state) {
        const auto none = measure(painter, {}, {});
        const auto one = measure(painter, {0}, {0});
        const auto four = measure(painter, {0, 1, 2, 3}, {0, 1, 2, 3});
        // S3 and S4 stay as they are while S1, shown nowhere, keeps changing.
        const auto still = measure(painter, {2, 3}, {0});
        const double minimal = minimal_cpu_per_frame(painter);
        minimal_frame.push_back(minimal);
        one_minimal_r.push_back(minimal > 0 ? one.cpu_per_frame / minimal : 0);
        none_frame.push_back(none.cpu_per_frame);
        one_frame.push_back(one.cpu_per_frame);
        four_frame.push_back(four.cpu_per_frame);
        none_second.push_back(none.cpu_per_second);
        still_second.push_back(still.cpu_per_second);
        one_r.push_back(one.cpu_per_frame / none.cpu_per_frame);
        four_r.push_back(four.cpu_per_frame / none.cpu_per_frame);
        still_r.push_back(still.cpu_per_second / none.cpu_per_second);
        fps_none.push_back(none.fps);
        fps_four.push_back(four.fps);
        still_uploads.push_back(still.uploads_per_frame);
    }
    state.counters["none_cpu_ms_per_frame"] = bench::median(none_frame) * 1e3;
    state.counters["one_cpu_ms_per_frame"] = bench::median(one_frame) * 1e3;
    state.counters["four_cpu_ms_per_frame"] = bench::median(four_frame) * 1e3;
    state.counters["one_over_none"] = bench::median(one_r);
    state.counters["four_over_none"] = bench::median(four_r);
    state.counters["none_cpu_per_s"] = bench::median(none_second);
    state.counters["two_still_cpu_per_s"] = bench::median(still_second);
    state.counters["two_still_over_none"] = bench::median(still_r);
    state.counters["fps_none"] = bench::median(fps_none);
    state.counters["fps_four"] = bench::median(fps_four);
    state.counters["uploads_still"] = bench::median(still_uploads);
    state.counters["minimal_cpu_ms_per_frame"] = bench::median(minimal_frame) * 1e3;
    state.counters["one_over_minimal"] = bench::median(one_minimal_r);
}
BENCHMARK(BM_WindowedCpu)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- capture to photon ---------------------------------------------------------------------

// Fills S1 with one colour after another and times each until the probed pixel (the middle
// of the window on GLASSES) shows it, read back from the server on its own connection.
std::vector<double> photon_latencies(int samples) {
    std::vector<double> out;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return out;
    const Window root = DefaultRootWindow(d);
    GC gc = XCreateGC(d, root, 0, nullptr);
    const int px = kSource.x / 2, py = 2 * kSource.y + kSource.y / 2;
    const auto shows = [&](unsigned long colour) {
        XImage* image = XGetImage(d, root, px, py, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        const unsigned long got = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        for (int shift : {0, 8, 16}) {
            const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((colour >> shift) & 0xFF);
            if (std::abs(a - b) > 3) return false;
        }
        return true;
    };
    const auto fill = [&](unsigned long colour) {
        XSetForeground(d, gc, colour);
        XFillRectangle(d, root, gc, 0, 0, kSource.x, kSource.y);
        XSync(d, False);
    };
    // First the window must show the monitor at all (start-up, loading screen).
    fill(0x204060);
    const auto ready_by = Clock::now() + std::chrono::seconds(60);
    while (!shows(0x204060) && Clock::now() < ready_by) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::mt19937 random(11);
    for (int k = 0; k < samples; ++k) {
        const unsigned long colour = k % 2 == 0 ? 0xC08020 : 0x2080C0;
        const auto t0 = Clock::now();
        fill(colour);
        while (!shows(colour) && Clock::now() - t0 < std::chrono::seconds(2)) {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        out.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        // Changes land anywhere in the frame's cycle, as the user's do.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 17));
    }
    XFreeGC(d, gc);
    XCloseDisplay(d);
    return out;
}

double p50(std::vector<double> v) { return bench::median(std::move(v)); }

double program_photon_p50(int samples) {
    FrameLog log;
    log.measured = 0;  // until the probe is done
    const auto done = log.done;
    std::vector<double> latencies;
    std::thread probe([&] {
        latencies = photon_latencies(samples);
        done->store(true);
    });
    (void)run_program({0}, std::move(log));
    probe.join();
    return p50(latencies);
}

double minimal_photon_p50(int samples) {
    MinimalProgram minimal;
    if (!minimal.running()) return 0;
    return p50(photon_latencies(samples));
}

void BM_CaptureToPhoton(benchmark::State& state) {
    const bench::ScratchFolder folder("tessary-bench-");
    set_environment(folder);
    Desktop desktop;
    if (!desktop.x.ok()) {
        state.SkipWithError(desktop.x.error().c_str());
        return;
    }
    constexpr int kSamples = 31;
    std::vector<double> program, minimal, ratios;
    for (auto _ : state) {
        program.push_back(program_photon_p50(kSamples));
        minimal.push_back(minimal_photon_p50(kSamples));
        ratios.push_back(program.back() / minimal.back());
    }
    state.counters["program_p50_ms"] = bench::median(program) * 1e3;
    state.counters["minimal_p50_ms"] = bench::median(minimal) * 1e3;
    state.counters["ratio"] = bench::median(ratios);
}
BENCHMARK(BM_CaptureToPhoton)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
