// Head-tracking quality of the bridge on synthetic sensor streams: how fast the view drifts in
// yaw at rest after a calibration, how much it wobbles at rest, how far it trails a slow head
// turn, and how far the view jumps when the calibration ends, for every orientation filter at
// the sample rates glasses deliver and for level and tilted glasses.
//
// Every stream goes through the real `FusionState` (bias removal, filter, smoothing, output on
// the event channel), so the figures are what the engine would receive. Not run by CI: it
// prints numbers rather than checking them, though it ends with one line saying whether every
// case kept within the drift and jump limits.
//
//     tracking_quality               the default seeds 12, 13 and 14
//     tracking_quality SEED...       other seeds (unsigned integers)
//
// One table per seed on standard output, then the drift and jump of every case side by side
// for all seeds.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "common/channel.hpp"
#include "common/log.hpp"
#include "common/math.hpp"
#include "corvell/kinds/imu_filter_type.hpp"
#include "fennick/fusion_data.hpp"
#include "glimwick/glasses_event.hpp"
#include "ketterin/events.hpp"

namespace {

namespace fs = std::filesystem;
namespace ev = ketterin::fusion_event;
using Quatd = common::math::Quat<double>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadPerDeg = kPi / 180.0;
constexpr double kStandardGravity = 9.80665;  // m/s² per g

// A consumer MEMS IMU of the kind glasses carry: gyroscope noise density in the middle of the
// usual 0.005–0.01 °/s/√Hz, accelerometer in the middle of 150–300 µg/√Hz.
constexpr double kGyroNoiseDensity = 0.007;    // °/s/√Hz
constexpr double kAccelNoiseDensity = 200e-6;  // g/√Hz
constexpr double kGyroBias = 0.5;              // °/s, the same on each sensor axis

constexpr double kCalibrationSeconds = 5.0;
constexpr double kRestSeconds = 60.0;
constexpr double kTurnSeconds = 2.0;  // out, and as long again back
constexpr double kTurnDegrees = 90.0;
constexpr unsigned kDefaultSeeds[] = {12, 13, 14};
constexpr double kJumpSeconds = 2.0;  // how long after the window the view is watched for jumps

// What the cases must keep within.
constexpr double kDriftLimit = 0.01;  // °/s
constexpr double kJumpLimit = 1.0;    // °

constexpr int kRates[] = {60, 240, 500, 1000};

// White noise sampled at `rate` after the sensor's own low-pass at the Nyquist frequency:
// σ = density × √(rate / 2).
double per_sample_sigma(double density, int rate) { return density * std::sqrt(static_cast<double>(rate) / 2.0); }

struct Posture {
    const char* name;
    double pitch;  // degrees, YXZ in the output frame (y up); negative looks down
    double roll;
};
constexpr Posture kPostures[] = {{"level", 0.0, 0.0}, {"tilted", -20.0, 10.0}};

struct FilterCase {
    const char* name;
    corvell::ImuFilterType choice;
};
const std::vector<FilterCase>& filter_cases() {
    // Default-constructed alternatives carry the defaults the short filter words stand for.
    static const std::vector<FilterCase> cases = {
        {"Plain", corvell::imu_filter::Plain{}},
        {"Madgwick", corvell::imu_filter::Madgwick{}},
        {"Mahony", corvell::imu_filter::Mahony{}},
        {"FusionAhrs", corvell::imu_filter::FusionAhrs{}},
    };
    return cases;
}

glm::dvec3 rotate(const Quatd& q, const glm::dvec3& v) { return q * v; }

// The glasses report in their sensor frame: sensor x is output −x, sensor y is output z and
// sensor z is output y (up). This is the way back from the output frame.
glm::vec3 to_sensor(const glm::dvec3& output) { return glm::vec3(glm::dvec3(-output.x, output.z, output.y)); }

// One synthetic reading with the truth it was made from.
struct Sample {
    glimwick::glasses_event::ImuSample imu;
    double true_yaw;  // degrees, of the glasses in the output frame
};

// The whole scenario for one rate and posture: calibration window, rest, turn out and back.
// Sample i is taken at i / rate seconds; the window ends on the first sample at 5 s or later.
struct Stream {
    int rate = 0;
    std::vector<Sample> samples;
    std::size_t calibration_end = 0;  // index of the sample that completes the window
    std::size_t rest_end = 0;         // last sample at rest; the turn starts after it
    std::size_t turn_out_mid = 0;     // 45° on the way out
};

std::uint64_t timestamp_us(std::size_t i, int rate) {
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(i) * 1e6 / rate));
}

// Yaw of the turn `t` seconds after it started: a half-cosine each way, so the head starts and
// stops smoothly and passes each leg's midpoint at its highest speed (about 71°/s).
double turn_yaw(double t) {
    if (t <= 0.0) return 0.0;
    if (t <= kTurnSeconds) return kTurnDegrees / 2.0 * (1.0 - std::cos(kPi * t / kTurnSeconds));
    if (t <= 2.0 * kTurnSeconds) return kTurnDegrees / 2.0 * (1.0 + std::cos(kPi * (t - kTurnSeconds) / kTurnSeconds));
    return 0.0;
}

Stream make_stream(unsigned seed, int rate, std::size_t posture_index) {
    const Posture& posture = kPostures[posture_index];
    Stream stream;
    stream.rate = rate;
    stream.calibration_end = static_cast<std::size_t>(std::lround(kCalibrationSeconds * rate));
    stream.rest_end = stream.calibration_end + static_cast<std::size_t>(std::lround(kRestSeconds * rate));
    stream.turn_out_mid = stream.rest_end + static_cast<std::size_t>(std::lround(kTurnSeconds / 2.0 * rate));
    const std::size_t count = stream.rest_end + static_cast<std::size_t>(std::lround(2.0 * kTurnSeconds * rate)) + 1;

    // Every filter and both calibration choices see this very stream; each seed, rate and
    // posture has a noise sequence of its own.
    std::seed_seq seeds{seed, static_cast<unsigned>(rate), static_cast<unsigned>(posture_index)};
    std::mt19937 random(seeds);
    std::normal_distribution<double> gyro_noise(0.0, per_sample_sigma(kGyroNoiseDensity, rate) * kRadPerDeg);
    std::normal_distribution<double> accel_noise(0.0,
                                                 per_sample_sigma(kAccelNoiseDensity, rate) * kStandardGravity);

    const Quatd tilt = common::math::quat_from_yxz(0.0, posture.pitch * kRadPerDeg, posture.roll * kRadPerDeg);
    const Quatd to_body = glm::conjugate(tilt);
    // The support pushes up: at rest the accelerometer reads +g along the world's up. A yaw
    // turn about the world's up does not change what it reads.
    const glm::dvec3 up_body = rotate(to_body, {0.0, kStandardGravity, 0.0});
    const glm::dvec3 vertical_body = rotate(to_body, {0.0, 1.0, 0.0});
    const double bias = kGyroBias * kRadPerDeg;

    stream.samples.reserve(count);
    const std::uint64_t turn_start = timestamp_us(stream.rest_end, rate);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t now = timestamp_us(i, rate);
        double yaw = 0.0;
        double yaw_rate = 0.0;  // rad/s about the world's up
        if (i > stream.rest_end) {
            const double t = static_cast<double>(now - turn_start) / 1e6;
            const double t_before = static_cast<double>(timestamp_us(i - 1, rate) - turn_start) / 1e6;
            yaw = turn_yaw(t);
            // The mean rate over the sample's interval, as a band-limited gyroscope reports it,
            // so integrating the readings is exact and any lag is the bridge's own.
            yaw_rate = (yaw - turn_yaw(t_before)) * kRadPerDeg / (t - t_before);
        }
        const glm::dvec3 gyro = vertical_body * yaw_rate;
        Sample s;
        s.true_yaw = yaw;
        s.imu.timestamp = now;
        s.imu.gyroscope = to_sensor(gyro) + glm::vec3(glm::dvec3(bias + gyro_noise(random), bias + gyro_noise(random),
                                                                 bias + gyro_noise(random)));
        s.imu.accelerometer = to_sensor(up_body) + glm::vec3(glm::dvec3(accel_noise(random), accel_noise(random),
                                                                       accel_noise(random)));
        stream.samples.push_back(s);
    }
    return stream;
}

// The calibration window runs on milliseconds; here they follow the sample times, not the wall.
class SampleClock final : public fennick::Clock {
public:
    std::chrono::milliseconds now() override { return now_; }
    void set(std::chrono::milliseconds now) { now_ = now; }

private:
    std::chrono::milliseconds now_{0};
};

// One orientation the engine received, with the sample that produced it.
struct Output {
    std::size_t sample;
    glm::quat orientation;
};

struct RunResult {
    std::vector<Output> outputs;
    bool calibrated = false;  // the window completed and reported success
    std::optional<std::size_t> completed_at;  // the sample that completed the window
};

RunResult run(const Stream& stream, const corvell::ImuFilterType& choice, bool calibrate, const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto [events, receiver] = common::channel<ketterin::FusionEvent>(64);
    auto clock = std::make_shared<SampleClock>();
    constexpr std::chrono::milliseconds start{1'000'000};
    clock->set(start);
    auto state = fennick::FusionState::create("Bench Glasses", std::nullopt, std::move(events), folder.string(), choice,
                                              clock);
    RunResult result;
    if (!state) return result;
    if (calibrate) state->start_calibration();

    result.outputs.reserve(stream.samples.size());
    for (std::size_t i = 0; i < stream.samples.size(); ++i) {
        const auto& sample = stream.samples[i];
        clock->set(start + std::chrono::milliseconds(sample.imu.timestamp / 1000));
        state->handle_glasses_event(sample.imu);
        // Drained after every sample, so the bridge never waits on a full channel.
        for (auto r = receiver.try_recv(); r; r = receiver.try_recv()) {
            const auto& event = r.value();
            if (const auto* update = std::get_if<ev::UpdateImu>(&event)) {
                result.outputs.push_back({i, update->orientation});
            } else if (const auto* done = std::get_if<ev::Calibrated>(&event)) {
                result.calibrated = done->calibrated;
                if (done->calibrated) result.completed_at = i;
            }
        }
    }
    fs::remove_all(folder);
    return result;
}

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

double yaw_degrees(const glm::quat& q) {
    return static_cast<double>(common::math::yxz_from_quat(q).yaw) / kRadPerDeg;
}

double wrap_degrees(double d) { return d - 360.0 * std::round(d / 360.0); }

// The angle of the turn from a to b, in degrees, computed in double from the relative rotation
// so that changes of a thousandth of a degree are not lost to acos near 1.
double angle_between(const glm::quat& a, const glm::quat& b) {
    const Quatd relative = glm::conjugate(Quatd(a)) * Quatd(b);
    const double vector = std::sqrt(relative.x * relative.x + relative.y * relative.y + relative.z * relative.z);
    return 2.0 * std::atan2(vector, std::abs(relative.w)) / kRadPerDeg;
}

struct Metrics {
    double drift = kMissing;   // °/s, least-squares slope of yaw over the rest
    double jitter = kMissing;  // °, RMS of the change between consecutive outputs at rest
    double settled_jitter = kMissing;  // the same over the rest's second half
    double lag = kMissing;     // °, how far the yaw trails the truth at the turn's midpoint
    double jump = kMissing;    // °, largest change between consecutive outputs around the window's end
    double swing = kMissing;   // °, largest departure from the view shown when the window ended
};

Metrics measure(const Stream& stream, const RunResult& run) {
    Metrics m;
    const auto at = [&](std::size_t sample) -> const Output* {
        const auto it = std::lower_bound(run.outputs.begin(), run.outputs.end(), sample,
                                         [](const Output& o, std::size_t s) { return o.sample < s; });
        return it != run.outputs.end() && it->sample == sample ? &*it : nullptr;
    };

    // The sample that completed the window still went through the old bias and filter state,
    // so its output is the last one before the calibration took effect.
    const std::size_t window_end = run.completed_at.value_or(stream.calibration_end);

    // The rest: every output after the window's last sample up to the turn.
    double n = 0.0, sum_t = 0.0, sum_y = 0.0, sum_tt = 0.0, sum_ty = 0.0;
    double sum_sq = 0.0;
    std::size_t steps = 0;
    // A filter reset at the end of the window starts the rest with the filter finding its
    // attitude again; by the second half that has settled and only the noise moves the view.
    const std::size_t settled_from = window_end + (stream.rest_end - window_end) / 2;
    double settled_sum_sq = 0.0;
    std::size_t settled_steps = 0;
    const Output* previous = nullptr;
    double unwrapped = 0.0;
    for (const auto& out : run.outputs) {
        if (out.sample <= window_end || out.sample > stream.rest_end) continue;
        const double yaw = yaw_degrees(out.orientation);
        if (previous) {
            unwrapped += wrap_degrees(yaw - yaw_degrees(previous->orientation));
            const double step = angle_between(previous->orientation, out.orientation);
            sum_sq += step * step;
            ++steps;
            if (previous->sample >= settled_from) {
                settled_sum_sq += step * step;
                ++settled_steps;
            }
        } else {
            unwrapped = yaw;
        }
        const double t = static_cast<double>(stream.samples[out.sample].imu.timestamp) / 1e6;
        n += 1.0;
        sum_t += t;
        sum_y += unwrapped;
        sum_tt += t * t;
        sum_ty += t * unwrapped;
        previous = &out;
    }
    if (n >= 2.0) m.drift = (n * sum_ty - sum_t * sum_y) / (n * sum_tt - sum_t * sum_t);
    if (steps > 0) m.jitter = std::sqrt(sum_sq / static_cast<double>(steps));
    if (settled_steps > 0) m.settled_jitter = std::sqrt(settled_sum_sq / static_cast<double>(settled_steps));

    // The view must not move when the calibration ends with the glasses still: from the last
    // output before it through kJumpSeconds after it, the largest step between two outputs
    // (what the wearer sees as a lurch), and the farthest the view gets from where it stood.
    if (run.completed_at) {
        const Output* last_before = at(*run.completed_at);
        const auto watch_end = *run.completed_at + static_cast<std::size_t>(std::lround(kJumpSeconds * stream.rate));
        if (last_before) {
            m.jump = 0.0;
            m.swing = 0.0;
            const Output* previous_output = last_before;
            for (const auto& out : run.outputs) {
                if (out.sample <= *run.completed_at || out.sample > watch_end) continue;
                m.jump = std::max(m.jump, angle_between(previous_output->orientation, out.orientation));
                m.swing = std::max(m.swing, angle_between(last_before->orientation, out.orientation));
                previous_output = &out;
            }
        }
    }

    // Measured from where the output stood when the turn began, so the drift gathered at rest
    // does not count as lag.
    const Output* before = at(stream.rest_end);
    const Output* mid = at(stream.turn_out_mid);
    if (before && mid) {
        const double turned = wrap_degrees(yaw_degrees(mid->orientation) - yaw_degrees(before->orientation));
        m.lag = (stream.samples[stream.turn_out_mid].true_yaw - stream.samples[stream.rest_end].true_yaw) - turned;
    }
    return m;
}

// The bridge announces every completed window on standard output, which would break up the
// table; its output goes to a file while the streams run, and whatever else it said is passed
// on to standard error afterwards.
class CapturedStdout {
public:
    explicit CapturedStdout(fs::path file) : file_(std::move(file)) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (saved_ >= 0 && fd >= 0) ::dup2(fd, STDOUT_FILENO);
        if (fd >= 0) ::close(fd);
    }
    ~CapturedStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
        }
        std::ifstream in(file_);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Calibration auto-completing after ", 0) != 0) std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

private:
    fs::path file_;
    int saved_ = -1;
};

std::string cell(double value, int decimals, bool signed_value) {
    if (std::isnan(value)) return "n/a";
    char text[32];
    if (signed_value) {
        std::snprintf(text, sizeof text, "%+.*f", decimals, value);
    } else {
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
    }
    return text;
}

struct Row {
    const char* filter;
    int rate;
    const char* posture;
    Metrics calibrated;
    Metrics baseline;
};

void print_header(const std::vector<unsigned>& seeds) {
    std::printf("Head-tracking quality through FusionState (real bridge path, default filter settings)\n");
    std::printf("Streams: seeds");
    for (const unsigned seed : seeds) std::printf(" %u", seed);
    std::printf("; per rate %.0f s calibration window, %.0f s at rest, then a %.0f deg yaw turn\n",
                kCalibrationSeconds, kRestSeconds, kTurnDegrees);
    std::printf("  over %.0f s (half-cosine, peak %.1f deg/s) and back. Gyroscope bias %.1f deg/s on each sensor axis.\n",
                kTurnSeconds, kTurnDegrees / 2.0 * kPi / kTurnSeconds, kGyroBias);
    std::printf("  tilted = pitch %.0f deg, roll %.0f deg (YXZ, output frame, y up); level = 0, 0.\n",
                kPostures[1].pitch, kPostures[1].roll);
    std::printf("Noise (white, Gaussian, independent per axis): gyroscope %.3f deg/s/sqrt(Hz), accelerometer %.0f ug/sqrt(Hz);\n",
                kGyroNoiseDensity, kAccelNoiseDensity * 1e6);
    std::printf("  per-sample sigma = density x sqrt(rate / 2) (noise bandwidth up to Nyquist):\n");
    for (const int rate : kRates) {
        const double accel = per_sample_sigma(kAccelNoiseDensity, rate);
        std::printf("  %4d Hz: gyroscope %.4f deg/s, accelerometer %.2f mg (%.4f m/s^2)\n", rate,
                    per_sample_sigma(kGyroNoiseDensity, rate), accel * 1e3, accel * kStandardGravity);
    }
    std::printf("cal = calibration window first (bias = mean of every raw gyroscope reading of the window);\n");
    std::printf("  base = same stream, no window.\n");
    std::printf("drift: least-squares slope of output yaw over the %.0f s at rest. jitter: RMS of the angle between\n",
                kRestSeconds);
    std::printf("  consecutive outputs at rest (\"2nd half\": its last 30 s). lag: true yaw change minus output yaw\n");
    std::printf("  change from the turn's start to its outward midpoint (45 deg); positive = behind.\n");
    std::printf("jump: largest angle between consecutive outputs from the last output before the window ended to\n");
    std::printf("  %.0f s after it. swing: largest angle between that last output and any output in those %.0f s;\n",
                kJumpSeconds, kJumpSeconds);
    std::printf("  besides a calibration's own effect it holds what a filter still corrects: the tilt error the\n");
    std::printf("  uncalibrated bias left, and a tilt not yet found from the start (Madgwick's default turns about\n");
    std::printf("  3 deg/s towards it, so tilted it is still on its way when the window ends).\n");
    std::printf("Limits: drift within %.2f deg/s and jump within %.0f deg in every case.\n\n", kDriftLimit, kJumpLimit);
}

void print_table(unsigned seed, const std::vector<Row>& rows) {
    std::printf("Seed %u\n", seed);
    std::printf("| %-10s | %5s | %-7s | %10s | %10s | %10s | %10s | %8s | %8s | %8s | %8s |\n", "filter", "Hz",
                "posture", "drift cal", "drift base", "jitter cal", "jitter 2nd", "lag cal", "lag base", "jump",
                "swing");
    std::printf("| %-10s | %5s | %-7s | %10s | %10s | %10s | %10s | %8s | %8s | %8s | %8s |\n", "", "", "", "deg/s",
                "deg/s", "deg", "half, deg", "deg", "deg", "deg", "deg");
    std::printf("|------------|-------|---------|------------|------------|------------|------------|----------|----------|----------|----------|\n");
    for (const auto& r : rows) {
        std::printf("| %-10s | %5d | %-7s | %10s | %10s | %10s | %10s | %8s | %8s | %8s | %8s |\n", r.filter, r.rate,
                    r.posture, cell(r.calibrated.drift, 5, true).c_str(), cell(r.baseline.drift, 5, true).c_str(),
                    cell(r.calibrated.jitter, 6, false).c_str(), cell(r.calibrated.settled_jitter, 6, false).c_str(),
                    cell(r.calibrated.lag, 3, true).c_str(), cell(r.baseline.lag, 3, true).c_str(),
                    cell(r.calibrated.jump, 4, false).c_str(), cell(r.calibrated.swing, 4, false).c_str());
    }
    std::printf("\n");
}

// Every case's drift and jump for all seeds side by side, and whether they kept the limits.
bool print_summary(const std::vector<unsigned>& seeds, const std::vector<std::vector<Row>>& tables) {
    std::printf("Drift after calibration (deg/s) and jump (deg), per seed\n");
    std::printf("| %-10s | %5s | %-7s |", "filter", "Hz", "posture");
    for (const unsigned seed : seeds) std::printf(" drift s%-3u |", seed);
    for (const unsigned seed : seeds) std::printf(" jump s%-3u |", seed);
    std::printf("\n|------------|-------|---------|");
    for (std::size_t i = 0; i < seeds.size(); ++i) std::printf("------------|");
    for (std::size_t i = 0; i < seeds.size(); ++i) std::printf("-----------|");
    std::printf("\n");

    double worst_drift = 0.0;
    double worst_jump = 0.0;
    bool all_measured = true;
    for (std::size_t row = 0; row < tables.front().size(); ++row) {
        const Row& first = tables.front()[row];
        std::printf("| %-10s | %5d | %-7s |", first.filter, first.rate, first.posture);
        for (const auto& table : tables) {
            const double drift = table[row].calibrated.drift;
            std::printf(" %10s |", cell(drift, 5, true).c_str());
            all_measured = all_measured && !std::isnan(drift);
            if (!std::isnan(drift)) worst_drift = std::max(worst_drift, std::abs(drift));
        }
        for (const auto& table : tables) {
            const double jump = table[row].calibrated.jump;
            std::printf(" %9s |", cell(jump, 4, false).c_str());
            all_measured = all_measured && !std::isnan(jump);
            if (!std::isnan(jump)) worst_jump = std::max(worst_jump, jump);
        }
        std::printf("\n");
    }
    const bool within = all_measured && worst_drift <= kDriftLimit && worst_jump <= kJumpLimit;
    std::printf("\nLargest |drift| %.5f deg/s (limit %.2f), largest jump %.4f deg (limit %.0f): %s\n", worst_drift,
                kDriftLimit, worst_jump, kJumpLimit, within ? "every case within the limits" : "OVER THE LIMITS");
    return within;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<unsigned> seeds;
    for (int i = 1; i < argc; ++i) {
        char* end = nullptr;
        const unsigned long seed = std::strtoul(argv[i], &end, 10);
        if (end == argv[i] || *end != '\0' || seed > std::numeric_limits<unsigned>::max()) {
            std::fprintf(stderr, "usage: tracking_quality [SEED...]  (a seed is an unsigned integer, not \"%s\")\n",
                         argv[i]);
            return 2;
        }
        seeds.push_back(static_cast<unsigned>(seed));
    }
    if (seeds.empty()) seeds.assign(std::begin(kDefaultSeeds), std::end(kDefaultSeeds));

    common::log::set_filter("warn");
    const fs::path scratch = fs::temp_directory_path() / ("tessary-tracking-quality-" + std::to_string(::getpid()));
    fs::create_directories(scratch);

    std::vector<std::vector<Row>> tables;
    bool windows_completed = true;
    {
        CapturedStdout quiet(scratch / "bridge-stdout.txt");
        for (const unsigned seed : seeds) {
            auto& rows = tables.emplace_back();
            for (const auto& filter : filter_cases()) {
                for (const int rate : kRates) {
                    for (std::size_t posture = 0; posture < std::size(kPostures); ++posture) {
                        const Stream stream = make_stream(seed, rate, posture);
                        const auto calibrated = run(stream, filter.choice, true, scratch / "calibrated");
                        const auto baseline = run(stream, filter.choice, false, scratch / "baseline");
                        windows_completed = windows_completed && calibrated.calibrated;
                        rows.push_back({filter.name, rate, kPostures[posture].name, measure(stream, calibrated),
                                        measure(stream, baseline)});
                    }
                }
            }
        }
    }
    fs::remove_all(scratch);

    print_header(seeds);
    for (std::size_t i = 0; i < seeds.size(); ++i) print_table(seeds[i], tables[i]);
    print_summary(seeds, tables);
    if (!windows_completed) {
        std::fprintf(stderr, "a calibration window did not complete: its \"cal\" figures are not calibrated\n");
        return 1;
    }
    return 0;
}
