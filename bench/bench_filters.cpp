// Cost of one sample through each orientation filter, as the bridge thread pays it: one
// iteration is one update() on a pre-generated stream of a head turning and nodding.

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <random>

#include <benchmark/benchmark.h>
#include <glm/vec3.hpp>

#include "fennick/orientation_filter.hpp"

namespace {

struct Sample {
    glm::vec3 gyroscope;
    glm::vec3 accelerometer;
    glm::vec3 magnetometer;
};

// 1024 samples at 1 kHz (the XREAL Air's rate): a slow head turn with a nod, plus sensor noise,
// so that the filters never sit at an exact optimum where some steps get cheaper.
const std::array<Sample, 1024>& stream() {
    static const auto samples = [] {
        std::array<Sample, 1024> out{};
        std::mt19937 random(42);
        std::normal_distribution<float> noise(0.0F, 0.01F);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const float t = static_cast<float>(i) * 0.001F;
            const float nod = 0.3F * std::sin(2.0F * t);
            out[i].gyroscope = {0.6F * std::cos(2.0F * t) + noise(random), noise(random), 0.4F + noise(random)};
            out[i].accelerometer = {noise(random), 9.81F * std::sin(nod) + noise(random),
                                    9.81F * std::cos(nod) + noise(random)};
            out[i].magnetometer = {24.0F + noise(random), 3.0F + noise(random), -41.0F + noise(random)};
        }
        return out;
    }();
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
