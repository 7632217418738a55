/*
 * Checks the sample arithmetic, the plugins driven frame by frame, the procfs parsers on fixed
 * text, and the system shares from scripted and then live readings. Clocked pairs an App with a
 * hand-moved clock so that frame lengths are exact; the live test leaves the app's own time source
 * in place and checks ranges instead. Plugins are added before the store is read, because their
 * build registers the series the tests look up.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ostrel/diagnostics/diagnostics.hpp"
#include "ostrel/ostrel.hpp"

namespace {

using namespace ostrel;
using namespace std::chrono_literals;

// In the frame-time cases a jump from 60 to 30 moves the average by 30 * 2 / 121, about 0.496, to
// 59.504. The second 30 takes it to about 59.017.
TEST(Diagnostic, SmoothingFollowsEachSampleByTheFactor) {
    struct Case {
        const char* why;
        double factor;
        std::vector<double> series;
        double expected;
    };
    const Case cases[] = {
        {"the first sample starts the average", 0.5, {10}, 10.0},
        {"half way towards each new sample", 0.5, {10, 20, 40}, 27.5},
        {"factor 1 is the last sample", 1.0, {3, 9, 4}, 4.0},
        // 2/121: after a jump from 60 to 30 the average moves 1/60.5 of the way per frame.
        {"frame-time smoothing after one jump", 2.0 / 121.0, {60, 30}, 60.0 - 30.0 * 2.0 / 121.0},
        {"frame-time smoothing after two",
         2.0 / 121.0,
         {60, 30, 30},
         (60.0 - 30.0 * 2.0 / 121.0) + (2.0 / 121.0) * (30.0 - (60.0 - 30.0 * 2.0 / 121.0))},
    };
    for (const auto& c : cases) {
        // The history is longer than any series here, so no sample is dropped.
        Diagnostic d("x", 120, c.factor);
        for (double v : c.series) d.add_measurement({0ns, v});
        ASSERT_TRUE(d.smoothed()) << c.why;
        EXPECT_NEAR(*d.smoothed(), c.expected, 1e-12) << c.why;
    }
}

// Five samples into three places leave 3, 4 and 5: sum 12, mean 4, newest 5. The sum is right only
// if the dropped 1 and 2 were subtracted.
TEST(Diagnostic, HistoryKeepsTheNewestSamplesAndTheirSum) {
    Diagnostic d("x", 3);
    EXPECT_FALSE(d.average());
    EXPECT_FALSE(d.smoothed());
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) d.add_measurement({0ns, v});
    EXPECT_EQ(d.history_len(), 3u);
    EXPECT_DOUBLE_EQ(d.history_sum(), 12.0);
    EXPECT_DOUBLE_EQ(*d.average(), 4.0);
    EXPECT_DOUBLE_EQ(*d.value(), 5.0);

    // A frame-rate history of 59.6, 60.2 and 60.4 averages to about 60.07.
    Diagnostic fps("fps", 120, 2.0 / 121.0);
    for (double v : {59.6, 60.2, 60.4}) fps.add_measurement({0ns, v});
    EXPECT_NEAR(*fps.average(), 60.0667, 1e-4);
}

// The test and the app share one clock. It is handed over in the constructor, before any update
// can run.
struct Clocked {
    App app;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    Clocked() { app.set_time_source(clock); }
    void frames(int n, Duration step) {
        for (int i = 0; i < n; ++i) {
            // Advancing before the update makes that update see the step as its frame length.
            clock->advance(step);
            app.update();
        }
    }
};

TEST(FrameTimeDiagnostics, RateAndLengthOfFrames) {
    Clocked c;
    c.app.add_plugins(FrameTimeDiagnosticsPlugin{}, EntityCountDiagnosticsPlugin{});
    c.app.update();  // the first frame has no length
    const auto& store = c.app.world().resource<DiagnosticsStore>();
    // That frame has zero length, so it is counted but adds neither a rate nor a length.
    EXPECT_EQ(store.get(diagnostic_paths::fps)->history_len(), 0u);
    c.frames(4, 20ms);
    // The pointer stays usable over later frames because the store is a std::map, whose elements
    // do not move.
    const auto* fps = store.get(diagnostic_paths::fps);
    EXPECT_EQ(fps->history_len(), 4u);
    EXPECT_NEAR(*fps->value(), 50.0, 1e-9);
    EXPECT_NEAR(*store.get(diagnostic_paths::frame_time)->value(), 20.0, 1e-9);
    // Four timed frames plus the first one make 5, while the rate has four samples.
    EXPECT_DOUBLE_EQ(*store.get(diagnostic_paths::frame_count)->value(), 5.0);
    EXPECT_EQ(fps->max_history(), 120u);
    // These are the plugin's defaults; a Diagnostic built without arguments for them would smooth
    // by 2 / 21.
    EXPECT_DOUBLE_EQ(fps->smoothing_factor(), 2.0 / 121.0);

    c.app.world().spawn();
    c.app.world().spawn();
    c.frames(1, 20ms);
    // The sample is compared with the world's own count, and the next check asks for at least 2,
    // so entities the app itself might hold do not break the test.
    EXPECT_DOUBLE_EQ(*store.get(diagnostic_paths::entity_count)->value(),
                     static_cast<double>(c.app.world().entity_count()));
    EXPECT_GE(*store.get(diagnostic_paths::entity_count)->value(), 2.0);
}

TEST(ProcParsers, ReadTheKernelsText) {
    // Eight counters: user nice system idle iowait irq softirq steal.
    const auto cpu = parse_proc_stat("cpu  100 5 50 800 20 3 2 0 0 0\ncpu0 50 2 25 400 10 1 1 0 0 0\n");
    ASSERT_TRUE(cpu);
    // 100 + 5 + 50 + 800 + 20 + 3 + 2 + 0 = 980, and idle plus iowait is 800 + 20 = 820. The cpu0
    // line must not be added, as its time is already in the summary line.
    EXPECT_EQ(cpu->total, 980u);
    EXPECT_EQ(cpu->idle, 820u);
    EXPECT_FALSE(parse_proc_stat("intr 1 2 3\n")) << "no cpu line";

    const auto mem = parse_meminfo("MemTotal:       16000000 kB\nMemFree: 1 kB\nMemAvailable:   12000000 kB\n");
    ASSERT_TRUE(mem);
    EXPECT_EQ(mem->total_kib, 16000000u);
    EXPECT_EQ(mem->available_kib, 12000000u);
    EXPECT_FALSE(parse_meminfo("MemTotal: 5 kB\n")) << "no MemAvailable line";

    // A command name with a space and a parenthesis does not shift the fields.
    const auto ticks = parse_process_cpu_ticks("42 (odd) name) S 1 2 3 4 5 6 7 8 9 10 70 30 0 0 20 0\n");
    ASSERT_TRUE(ticks);
    // After the last parenthesis, S is word 0 and the numbers 1 to 10 follow, so 70 and 30 are
    // words 11 and 12.
    EXPECT_EQ(*ticks, 100u);
    // Without a closing parenthesis there is no place to start counting fields.
    EXPECT_FALSE(parse_process_cpu_ticks("42 (cut"));

    EXPECT_EQ(parse_process_rss_kib("Name: x\nVmRSS:\t  2048 kB\n"), 2048u);
    EXPECT_FALSE(parse_process_rss_kib("Name: x\n"));
}

// Figures that move by known amounts between readings.
class ScriptedStats final : public SystemStatsSource {
public:
    // Moved on by process() alone, which the sampler calls after cpu(), so both answer for the
    // same reading. The first reading is all zeros.
    int reading = 0;
    std::optional<CpuTimes> cpu() override {
        // 1000 jiffies pass per reading, 250 of them idle: 75 % busy.
        return CpuTimes{1000u * static_cast<unsigned>(reading), 250u * static_cast<unsigned>(reading)};
    }
    // 600 of 1000 KiB are in use, 60 percent; the process's 100 KiB are 10 percent.
    std::optional<MemInfo> memory() override { return MemInfo{1000, 400}; }
    std::optional<ProcessTimes> process() override {
        // 150 ticks at 100 a second per one-second reading: one and a half cores.
        return ProcessTimes{150u * static_cast<unsigned>(reading++), 100};
    }
    double ticks_per_second() override { return 100.0; }
    unsigned core_count() override { return 4; }
};

TEST(SystemInformationDiagnostics, SharesFromScriptedReadings) {
    Clocked c;
    // The interval equals the frame step used below, so the timer finishes on each frame after the
    // baseline.
    c.app.add_plugins(SystemInformationDiagnosticsPlugin{1s, 120, [] { return std::make_unique<ScriptedStats>(); }});
    c.frames(1, 1s);  // baseline
    c.frames(2, 1s);  // two readings a second apart each
    const auto& store = c.app.world().resource<DiagnosticsStore>();
    EXPECT_NEAR(*store.get(diagnostic_paths::system_cpu_usage)->value(), 75.0, 1e-9);
    EXPECT_NEAR(*store.get(diagnostic_paths::process_cpu_usage)->value(), 150.0, 1e-9);
    EXPECT_NEAR(*store.get(diagnostic_paths::system_mem_usage)->value(), 60.0, 1e-9);
    EXPECT_NEAR(*store.get(diagnostic_paths::process_mem_usage)->value(), 10.0, 1e-9);
    // Three readings give two differences. The memory series would hold three samples, as it needs
    // no baseline.
    EXPECT_EQ(store.get(diagnostic_paths::system_cpu_usage)->history_len(), 2u);
}

TEST(SystemInformationDiagnostics, LiveProcessFiguresArePlausible) {
    App app;
    // The empty source selects procfs. A 10 ms interval gets several readings without a long wait.
    app.add_plugins(SystemInformationDiagnosticsPlugin{10ms, 120, {}});
    const auto& store = app.world().resource<DiagnosticsStore>();
    const auto* process_cpu = store.get(diagnostic_paths::process_cpu_usage);
    // Busy frames, so the process has CPU time to show.
    for (int i = 0; i < 2000 && process_cpu->history_len() < 3; ++i) {
        // volatile keeps the compiler from removing a loop whose result is unused.
        volatile double x = 0;
        for (int k = 0; k < 20000; ++k) x = x + k * 0.5;
        app.update();
        std::this_thread::sleep_for(1ms);
    }
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    // The loop above gives up after 2000 frames, so a sample must be confirmed before value() is
    // dereferenced.
    ASSERT_GE(process_cpu->history_len(), 1u);
    EXPECT_GE(*process_cpu->value(), 0.0);
    // One core counts as 100, so a process with several busy threads may exceed 100 up to this
    // limit.
    EXPECT_LE(*process_cpu->value(), 100.0 * cores);
    const auto* system_cpu = store.get(diagnostic_paths::system_cpu_usage);
    ASSERT_GE(system_cpu->history_len(), 1u);
    EXPECT_GE(*system_cpu->value(), 0.0);
    EXPECT_LE(*system_cpu->value(), 100.0);
    for (auto path : {diagnostic_paths::process_mem_usage, diagnostic_paths::system_mem_usage}) {
        const auto* mem = store.get(path);
        ASSERT_GE(mem->history_len(), 1u) << path;
        // A running process has resident memory and the machine has memory in use, so zero would
        // mean a misread figure.
        EXPECT_GT(*mem->value(), 0.0) << path;
        EXPECT_LE(*mem->value(), 100.0) << path;
    }
}

}  // namespace
