// Sustained throughput of the head-tracking bridge: IMU samples from a driver that never
// waits, through calibration, the filter, the pitch and recenter offsets and the smoothing,
// into the event channel, and out of it on the engine side.
//
//   BM_BridgeThread   the real bridge thread against a receiver that takes every event;
//                     with /1 both threads are pinned to one core (the figure the glasses'
//                     ~1 kHz has to fit into), with /0 they may use two.
//   BM_SamplePath     the same per-sample work on one thread without the hand-over, the
//                     engine side draining the channel 64 events at a time as its fixed
//                     step would.
//
// Every iteration is one sample; items_per_second is samples per second.

#include <pthread.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "fennick/fennick.hpp"
#include "fennick/fusion_data.hpp"
#include "glimwick/glasses_driver.hpp"

namespace {

namespace ge = glimwick::glasses_event;

// 1024 samples 1 ms apart: a head turning and nodding with sensor noise.
const std::array<ge::ImuSample, 1024>& stream() {
    static const auto samples = bench::head_turn_and_nod<ge::ImuSample>(7);
    return samples;
}

// Hands out the stream again and again with timestamps that keep rising, as fast as asked.
class EndlessGlasses final : public glimwick::GlassesDriver {
public:
    glimwick::ReadResult read_event() override {
        ge::ImuSample sample = stream()[next_ % stream().size()];
        sample.timestamp = 1'000 + 1'000 * next_++;
        return std::optional<glimwick::GlassesEvent>(sample);
    }
    std::string_view name() const override { return "Xreal Air 2"; }
    std::optional<float> pitch_adjustment() const override { return 2.0F; }

private:
    std::uint64_t next_ = 0;
};

const corvell::ImuFilterType madgwick{corvell::imu_filter::Madgwick{}};

// Restricts the calling thread (and the threads it starts) to the core it runs on.
class PinnedToOneCore {
public:
    PinnedToOneCore() {
        pthread_getaffinity_np(pthread_self(), sizeof(previous_), &previous_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<unsigned>(sched_getcpu()), &one);
        pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
    }
    ~PinnedToOneCore() { pthread_setaffinity_np(pthread_self(), sizeof(previous_), &previous_); }
    PinnedToOneCore(const PinnedToOneCore&) = delete;
    PinnedToOneCore& operator=(const PinnedToOneCore&) = delete;

private:
    cpu_set_t previous_{};
};

void BM_BridgeThread(benchmark::State& state) {
    const bench::ScratchFolder folder("tessary-bench-bridge-");
    std::optional<PinnedToOneCore> pinned;
    if (state.range(0) == 1) pinned.emplace();

    fennick::BridgeSettings settings;
    settings.storage_folder = folder.string();
    settings.filter = madgwick;
    settings.glasses.open_any = [] {
        return glimwick::OpenResult(std::unique_ptr<glimwick::GlassesDriver>(std::make_unique<EndlessGlasses>()));
    };
    auto bridge = fennick::Fennick::start(std::move(settings));
    auto& events = bridge.event_receiver();
    // Connection and calibration reports first; the stream follows.
    for (int i = 0; i < 2; ++i) (void)events.recv();

    std::int64_t samples = 0;
    for (auto _ : state) {
        auto event = events.recv();
        benchmark::DoNotOptimize(event);
        ++samples;
    }
    state.SetItemsProcessed(samples);

    bridge.send_command(ketterin::fusion_command::Shutdown{});
    // Drained so the thread is gone before its folder is.
    while (events.recv()) {}
}
BENCHMARK(BM_BridgeThread)->ArgName("one_core")->Arg(1)->Arg(0)->UseRealTime();

void BM_SamplePath(benchmark::State& state) {
    const bench::ScratchFolder folder("tessary-bench-bridge-");
    auto [sender, receiver] = common::channel<ketterin::FusionEvent>(fennick::Fennick::event_capacity);
    auto fusion = fennick::FusionState::create("Xreal Air 2", 2.0F, sender, folder.string(), madgwick,
                                               fennick::steady_clock());
    if (!fusion) {
        state.SkipWithError("no calibration file");
        return;
    }
    EndlessGlasses glasses;
    std::size_t queued = 0;
    for (auto _ : state) {
        auto reading = glasses.read_event();
        fusion->handle_glasses_event(**reading);
        if (++queued == fennick::Fennick::event_capacity) {
            while (receiver.try_recv()) {}
            queued = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SamplePath);

}  // namespace

BENCHMARK_MAIN();
