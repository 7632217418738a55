// Cost of one sample through each orientation filter, as the bridge thread pays it: one
// iteration is one update() on a pre-generated stream of a head turning and nodding.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

#include <benchmark/benchmark.h>
#include <glm/vec3.hpp>

#include "bench_support.hpp"
#include "fennick/orientation_filter.hpp"

namespace {

struct Sample {
    glm::vec3 gyroscope;
    glm::vec3 accelerometer;
    glm::vec3 magnetometer;
};

// A slow head turn with a nod at the XREAL Air's 1 kHz, magnetometer included.
const std::array<Sample, 1024>& stream() {
    static const auto samples = bench::head_turn_and_nod<Sample, true>(42);
    return samples;
}

void run_filter(benchmark::State& state, const fennick::FilterSettings& settings, bool with_field) {
    const auto filter = fennick::create_orientation_filter(settings);
    const auto& samples = stream();
    std::size_t i = 0;
    for (auto _ : state) {
        const Sample& s = samples[i];
        i = (i + 1) % samples.size();
        const auto field = with_field ? std::optional(s.magnetometer) : std::nullopt;
        auto out = filter->update(s.gyroscope, s.accelerometer, field, 0.001F);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Plain(benchmark::State& state) { run_filter(state, fennick::PlainSettings{}, false); }
BENCHMARK(BM_Plain);

void BM_Madgwick(benchmark::State& state) { run_filter(state, fennick::MadgwickSettings{0.025}, false); }
BENCHMARK(BM_Madgwick);

void BM_MadgwickWithField(benchmark::State& state) { run_filter(state, fennick::MadgwickSettings{0.025}, true); }
BENCHMARK(BM_MadgwickWithField);

void BM_Mahony(benchmark::State& state) { run_filter(state, fennick::MahonySettings{0.5, 0.0}, false); }
BENCHMARK(BM_Mahony);

void BM_MahonyWithField(benchmark::State& state) { run_filter(state, fennick::MahonySettings{0.5, 0.0}, true); }
BENCHMARK(BM_MahonyWithField);

// The benchmark runs far longer than the 3 s of initialisation, so this is the settled path.
void BM_FusionAhrs(benchmark::State& state) {
    run_filter(state, fennick::FusionAhrsSettings{0.5F, 0.0F, 10.0F, 20.0F}, false);
}
BENCHMARK(BM_FusionAhrs);

void BM_FusionAhrsWithField(benchmark::State& state) {
    run_filter(state, fennick::FusionAhrsSettings{0.5F, 0.0F, 10.0F, 20.0F}, true);
}
BENCHMARK(BM_FusionAhrsWithField);

// The dearest path: while initialising without a field, every sample also takes the heading
// out (trigonometry on top of the step). With a gain a hair under 10 the ramp's step per
// sample is below float resolution at 10, so the filter stays in that state for the whole run.
void BM_FusionAhrsInitialising(benchmark::State& state) {
    run_filter(state, fennick::FusionAhrsSettings{9.99999F, 0.0F, 10.0F, 20.0F}, false);
}
BENCHMARK(BM_FusionAhrsInitialising);

}  // namespace

BENCHMARK_MAIN();
