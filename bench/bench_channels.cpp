// Throughput of one producer thread feeding one consumer thread through a channel: each
// iteration is one value sent by the producer and received by the benchmark thread.

#include <cstddef>
#include <cstdint>
#include <thread>

#include <benchmark/benchmark.h>

#include "common/channel.hpp"

namespace {

// What a device thread pushes at 1000 Hz: a timestamp and a handful of readings.
struct Sample {
    std::int64_t timestamp_ns;
    float gyro[3];
    float accel[3];
};

template <class MakeChannel>
void run_pairs(benchmark::State& state, MakeChannel make_channel) {
    auto [tx, rx] = make_channel();
    const auto total = state.max_iterations;
    std::thread producer([tx = std::move(tx), total]() mutable {
        for (benchmark::IterationCount i = 0; i < total; ++i) {
            if (!tx.send(Sample{static_cast<std::int64_t>(i), {1.0F, 2.0F, 3.0F}, {0.0F, 0.0F, 9.81F}})) {
                return;
            }
        }
    });
    for (auto _ : state) {
        auto sample = rx.recv();
        benchmark::DoNotOptimize(sample);
    }
    producer.join();
    state.SetItemsProcessed(state.iterations());
}

void BM_BoundedChannel(benchmark::State& state) {
    const auto capacity = static_cast<std::size_t>(state.range(0));
    run_pairs(state, [capacity] { return common::channel<Sample>(capacity); });
}
BENCHMARK(BM_BoundedChannel)->Arg(64)->Arg(1024)->UseRealTime();

void BM_UnboundedChannel(benchmark::State& state) {
    run_pairs(state, [] { return common::unbounded_channel<Sample>(); });
}
BENCHMARK(BM_UnboundedChannel)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
