// What the benchmarks share: timing a run, comparing a subject with a baseline measured in the
// same run, a scratch folder and a synthetic head motion. Standard library, POSIX and Google
// Benchmark only, so that every bench can include it whatever it links.
#pragma once

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// The middle value of `v` (the upper middle one for an even count), 0 for none: unlike a mean it
// does not move when a few rounds meet a busy machine.
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

template <class F>
double seconds_of(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The times of a subject and its baseline, one run of each per round.
struct Alternated {
    std::vector<double> subject_s, baseline_s;

    double subject() const { return median(subject_s); }
    double baseline() const { return median(baseline_s); }
    // Medians of the per-round ratios: each round's two runs saw the same machine.
    double subject_over_baseline() const { return median_of_ratios(subject_s, baseline_s); }
    double baseline_over_subject() const { return median_of_ratios(baseline_s, subject_s); }

private:
    static double median_of_ratios(const std::vector<double>& top, const std::vector<double>& bottom) {
        std::vector<double> ratios(top.size());
        for (std::size_t i = 0; i < top.size(); ++i) ratios[i] = top[i] / bottom[i];
        return median(std::move(ratios));
    }
};

// Runs `subject` and `baseline` once each per benchmark round, going first in turn, so that
// whatever else the machine does weighs on both alike.
template <class Subject, class Baseline>
Alternated alternate(benchmark::State& state, Subject&& subject, Baseline&& baseline) {
    Alternated t;
    int round = 0;
    for (auto _ : state) {
        double s = 0, b = 0;
        if (round++ % 2 == 0) {
            s = seconds_of(subject);
            b = seconds_of(baseline);
        } else {
            b = seconds_of(baseline);
            s = seconds_of(subject);
        }
        t.subject_s.push_back(s);
        t.baseline_s.push_back(b);
    }
    return t;
}

// `subject` against a memcpy of `bytes` from `from` into `to`: the floor of anything that moves
// a frame's bytes, so `from` and `to` should be the subject's own input and output.
template <class Subject>
Alternated against_memcpy(benchmark::State& state, Subject&& subject, const std::uint8_t* from, std::uint8_t* to,
                          std::size_t bytes) {
    return alternate(state, subject, [&] {
        std::memcpy(to, from, bytes);
        benchmark::ClobberMemory();
    });
}

// Sums of the frame times of two scenes, their frames interleaved (20 of each per round) so that
// load from elsewhere on the machine falls on both.
struct Interleaved {
    double base_s = 0, subject_s = 0;
    int frames = 0;  // of each

    // Sets `<base>_frame_ms` and `<subject>_frame_ms` (means) and `ratio` (subject over base).
    void report(benchmark::State& state, const std::string& base, const std::string& subject) const {
        state.counters[base + "_frame_ms"] = base_s / frames * 1e3;
        state.counters[subject + "_frame_ms"] = subject_s / frames * 1e3;
        state.counters["ratio"] = subject_s / base_s;
    }
};

// `base_frame` and `subject_frame` each draw one frame and return its seconds.
template <class Base, class Subject>
Interleaved interleave_frames(benchmark::State& state, Base&& base_frame, Subject&& subject_frame) {
    Interleaved t;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            t.base_s += base_frame();
            t.subject_s += subject_frame();
            ++t.frames;
        }
    }
    return t;
}

// A folder of this process's own under the temp folder, gone with the object (and whatever a
// bench wrote into it).
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string string() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// 1024 IMU samples 1 ms apart (the glasses' rate): a slow head turn with a nod, plus sensor noise
// drawn from `seed`, so that the filters never sit at an exact optimum where some steps get
// cheaper. `Sample` has `gyroscope` and `accelerometer` (and with `kWithField` `magnetometer`)
// members that take three floats.
template <class Sample, bool kWithField = false>
std::array<Sample, 1024> head_turn_and_nod(unsigned seed) {
    std::array<Sample, 1024> out{};
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0F, 0.01F);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const float t = static_cast<float>(i) * 0.001F;
        const float nod = 0.3F * std::sin(2.0F * t);
        out[i].gyroscope = {0.6F * std::cos(2.0F * t) + noise(random), noise(random), 0.4F + noise(random)};
        out[i].accelerometer = {noise(random), 9.81F * std::sin(nod) + noise(random),
                                9.81F * std::cos(nod) + noise(random)};
        if constexpr (kWithField) {
            out[i].magnetometer = {24.0F + noise(random), 3.0F + noise(random), -41.0F + noise(random)};
        }
    }
    return out;
}

}  // namespace bench
