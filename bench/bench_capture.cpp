// Capture costs: the pixel conversion against a plain copy of the same bytes, and a whole
// grab plus conversion of a 1080p display under Xvfb.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "trevolt/capturer.hpp"
#include "trevolt/convert.hpp"
#include "xvfb.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds per copy of `bytes` with memcpy, the best of a few rounds.
double memcpy_seconds(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        const auto start = Clock::now();
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

void BM_Convert(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto height = static_cast<std::uint32_t>(state.range(1));
    const std::size_t bytes = std::size_t{width} * height * 4;
    std::vector<std::uint8_t> in(bytes, 0x5A), out(bytes);
    const double copy = memcpy_seconds(in, out);
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        trevolt::convert_pixels(in.data(), std::size_t{width} * 4, width, height, {}, trevolt::OutputOrder::Rgba,
                                out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    // Throughput of the conversion over that of memcpy on the same buffers (1.0: as fast).
    state.counters["vs_memcpy"] = copy / best;
}
BENCHMARK(BM_Convert)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

// One frame grabbed through MIT-SHM and converted, at an unthrottled rate: the time per
// iteration is what the session thread spends on each 1080p frame.
void BM_GrabAndConvert1080p(benchmark::State& state) {
    fixture::Xvfb x;
    if (!x.ok()) {
        state.SkipWithError(x.error().c_str());
        return;
    }
    trevolt::CaptureOptions options;
    options.fps = 1'000'000;
    options.show_cursor = false;
    auto capturer = trevolt::ScreenCapturer::create(options);
    if (!capturer || !capturer->start()) {
        state.SkipWithError("capture did not start");
        return;
    }
    for (auto _ : state) {
        auto frame = capturer->next_frame(std::chrono::seconds(5));
        if (!frame) {
            state.SkipWithError("no frame");
            break;
        }
        benchmark::DoNotOptimize(frame);
    }
    capturer->stop();
}
BENCHMARK(BM_GrabAndConvert1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
