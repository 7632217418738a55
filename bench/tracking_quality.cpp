// Head-tracking quality of the bridge on synthetic sensor streams: how fast the view drifts in
// yaw at rest after a calibration, how much it wobbles at rest, how far it trails a slow head
// turn, how far the view jumps when the calibration ends, and how far the first orientation is
// from the one the filter settles on, for every orientation filter at the sample rates glasses
// deliver, for level and tilted glasses, with the glasses still being handled when the
// calibration starts, turned slowly all through it (a window to refuse) or lying on a desk that
// is knocked and hums.
//
// Every stream goes through the real `FusionState` (bias removal, filter, smoothing, output on
// the event channel), so the figures are what the engine would receive. Not run by CI: it
// prints numbers rather than checking them, though it ends with one line saying whether every
// case kept within the drift, jump and first-output limits and every window ended as it should,
// and names the cases that did not.
//
//     tracking_quality               the default seeds 12, 13 and 14
//     tracking_quality SEED...       other seeds (unsigned integers)
//
// One table per seed on standard output, then the settled drift, jump and first-output distance
// of every case side by side for all seeds.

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
#include "tracking_streams.hpp"

namespace {

namespace fs = std::filesystem;
namespace ev = ketterin::fusion_event;
using namespace tracking_quality;

constexpr unsigned kDefaultSeeds[] = {12, 13, 14};
constexpr double kJumpSeconds = 2.0;  // how long after the window the view is watched for jumps

// What the cases must keep within.
constexpr double kDriftLimit = 0.01;  // °/s
constexpr double kJumpLimit = 1.0;    // °
constexpr double kFirstLimit = 2.0;   // °, FusionAhrs only (see print_header)
// A window the glasses turned through is refused, or stores a bias this close to the true one.
constexpr double kBiasLimit = 0.001 / kRadPerDeg;  // °/s, 0.001 rad/s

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
    bool calibrated = false;              // the window completed and reported success
    std::optional<std::size_t> ended_at;  // the sample that ended the window, stored or refused
    glm::vec3 gyro_bias{0.0f};            // stored afterwards, rad/s
};

// The calibration stored before a turning window: the true bias, which a refusal must keep.
fennick::CalibrationData earlier_calibration() {
    fennick::CalibrationData data;
    data.gyro_bias = glm::vec3(static_cast<float>(kGyroBias * kRadPerDeg));
    data.accel_bias = glm::vec3(0.0f, 0.0f, static_cast<float>(kStandardGravity));
    return data;
}

RunResult run(const Stream& stream, const corvell::ImuFilterType& choice, bool calibrate, bool calibrated_before,
              const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    if (calibrated_before) {
        std::ofstream(folder / (fennick::calibration_persistent_name("Bench Glasses") + ".json"))
            << corvell::json::to_json(earlier_calibration()).value();
    }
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
                result.ended_at = i;
            }
        }
    }
    result.gyro_bias = state->calibration().gyro_bias;
    fs::remove_all(folder);
    return result;
}

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

double yaw_degrees(const glm::quat& q) { return static_cast<double>(common::math::yxz_from_quat(q).yaw) / kRadPerDeg; }

double wrap_degrees(double d) { return d - 360.0 * std::round(d / 360.0); }

// The angle of the turn from a to b, in degrees, computed in double from the relative rotation
// so that changes of a thousandth of a degree are not lost to acos near 1.
double angle_between(const glm::quat& a, const glm::quat& b) {
    const Quatd relative = glm::conjugate(Quatd(a)) * Quatd(b);
    const double vector = std::sqrt(relative.x * relative.x + relative.y * relative.y + relative.z * relative.z);
    return 2.0 * std::atan2(vector, std::abs(relative.w)) / kRadPerDeg;
}

struct Metrics {
    double drift = kMissing;           // °/s, least-squares slope of yaw over the rest
    double settled_drift = kMissing;   // the same over the rest's second half
    double bias_error = kMissing;      // °/s, largest axis of stored minus true bias
    double jitter = kMissing;          // °, RMS of the change between consecutive outputs at rest
    double settled_jitter = kMissing;  // the same over the rest's second half
    double lag = kMissing;             // °, how far the yaw trails the truth at the turn's midpoint
    double jump = kMissing;            // °, largest change between consecutive outputs around the window's end
    double swing = kMissing;           // °, largest departure from the view shown when the window ended
    double first = kMissing;           // °, tilt between the first output and the settled one
    bool refused = false;              // the window stored nothing
};

double degrees_between(const glm::dvec3& a, const glm::dvec3& b) {
    return std::atan2(glm::length(glm::cross(a, b)), glm::dot(a, b)) / kRadPerDeg;
}

// How far the first orientation is from the one the filter settles on: the output just before
// the turn, after the window and the whole rest. Only the tilt counts, where "up" lies seen from
// the glasses: no filter here fixes the heading (there is no magnetometer), and before the
// window the uncalibrated bias turns it by a few degrees. With handling the glasses moved in
// between, so the settled "up" is carried back along the true motion to the first sample's
// attitude before it is compared.
double first_output_distance(const Stream& stream, const RunResult& run, const Output* settled) {
    if (run.outputs.empty() || !settled) return kMissing;
    const Output& first = run.outputs.front();
    const glm::dvec3 up(0.0, 1.0, 0.0);
    const Quatd carry = glm::conjugate(stream.attitudes[first.sample]) * stream.attitudes[settled->sample];
    const glm::dvec3 expected = carry * (glm::conjugate(Quatd(settled->orientation)) * up);
    return degrees_between(glm::conjugate(Quatd(first.orientation)) * up, expected);
}

// A least-squares line through (t, y) points: its slope.
struct LineFit {
    double n = 0.0, sum_t = 0.0, sum_y = 0.0, sum_tt = 0.0, sum_ty = 0.0;
    void add(double t, double y) {
        n += 1.0;
        sum_t += t;
        sum_y += y;
        sum_tt += t * t;
        sum_ty += t * y;
    }
    double slope() const { return n >= 2.0 ? (n * sum_ty - sum_t * sum_y) / (n * sum_tt - sum_t * sum_t) : kMissing; }
};

// The rest: every output after the window's last sample up to the turn. A filter still finding
// its attitude at the rest's start moves the yaw with it; by the second half that has settled
// and only the bias left and the noise move the view.
void measure_rest(const Stream& stream, const RunResult& run, std::size_t window_end, Metrics& m) {
    const std::size_t settled_from = window_end + (stream.rest_end - window_end) / 2;
    LineFit whole, settled;
    double sum_sq = 0.0, settled_sum_sq = 0.0;
    std::size_t steps = 0, settled_steps = 0;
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
        whole.add(t, unwrapped);
        if (out.sample >= settled_from) settled.add(t, unwrapped);
        previous = &out;
    }
    m.drift = whole.slope();
    m.settled_drift = settled.slope();
    if (steps > 0) m.jitter = std::sqrt(sum_sq / static_cast<double>(steps));
    if (settled_steps > 0) m.settled_jitter = std::sqrt(settled_sum_sq / static_cast<double>(settled_steps));
}

Metrics measure(const Stream& stream, const RunResult& run) {
    Metrics m;
    const auto at = [&](std::size_t sample) -> const Output* {
        const auto it = std::lower_bound(run.outputs.begin(), run.outputs.end(), sample,
                                         [](const Output& o, std::size_t s) { return o.sample < s; });
        return it != run.outputs.end() && it->sample == sample ? &*it : nullptr;
    };

    // The sample that ended the window still went through the old bias and filter state, so
    // its output is the last one before the calibration took effect.
    measure_rest(stream, run, run.ended_at.value_or(stream.calibration_end), m);

    // The view must not move when the calibration ends with the glasses still: from the last
    // output before it through kJumpSeconds after it, the largest step between two outputs
    // (what the wearer sees as a lurch), and the farthest the view gets from where it stood.
    if (run.ended_at) {
        const Output* last_before = at(*run.ended_at);
        const auto watch_end = *run.ended_at + static_cast<std::size_t>(std::lround(kJumpSeconds * stream.rate));
        if (last_before) {
            m.jump = 0.0;
            m.swing = 0.0;
            const Output* previous_output = last_before;
            for (const auto& out : run.outputs) {
                if (out.sample <= *run.ended_at || out.sample > watch_end) continue;
                m.jump = std::max(m.jump, angle_between(previous_output->orientation, out.orientation));
                m.swing = std::max(m.swing, angle_between(last_before->orientation, out.orientation));
                previous_output = &out;
            }
        }
        m.refused = !run.calibrated;
    }
    if (run.calibrated) {
        m.bias_error = 0.0;
        for (int axis = 0; axis < 3; ++axis) {
            m.bias_error = std::max(m.bias_error, std::abs(run.gyro_bias[axis] / kRadPerDeg - kGyroBias));
        }
    }

    // Measured from where the output stood when the turn began, so the drift gathered at rest
    // does not count as lag.
    const Output* before = at(stream.rest_end);
    const Output* mid = at(stream.turn_out_mid);
    m.first = first_output_distance(stream, run, before);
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
    const char* start;
    Window window;
    Metrics calibrated;
    Metrics baseline;
};

// A window the glasses turned through is refused, or stores a bias close to the true one; every
// other window stores one.
bool window_ended_right(const Row& r, const Metrics& m) {
    if (r.window == Window::turning) return m.refused || m.bias_error <= kBiasLimit;
    return !m.refused && !std::isnan(m.bias_error);
}

std::string window_outcome(const Metrics& m) {
    if (m.refused) return "refused";
    return std::isnan(m.bias_error) ? "not ended" : "stored, bias err " + cell(m.bias_error, 5, false) + " deg/s";
}

void print_header(const std::vector<unsigned>& seeds) {
    std::printf("Head-tracking quality through FusionState (real bridge path, default filter settings)\n");
    std::printf("Streams: seeds");
    for (const unsigned seed : seeds) std::printf(" %u", seed);
    std::printf("; per rate %.0f s calibration window, %.0f s at rest, then a %.0f deg yaw turn\n", kCalibrationSeconds,
                kRestSeconds, kTurnDegrees);
    std::printf(
        "  over %.0f s (half-cosine, peak %.1f deg/s) and back. Gyroscope bias %.1f deg/s on each sensor axis.\n",
        kTurnSeconds, kTurnDegrees / 2.0 * kPi / kTurnSeconds, kGyroBias);
    std::printf("  tilted = pitch %.0f deg, roll %.0f deg (YXZ, output frame, y up); level = 0, 0.\n",
                kPostures[1].pitch, kPostures[1].roll);
    std::printf("  start: still, or handled for the window's first 0.5 s or 1 s: turned at %.0f rad/s\n",
                kHandlingRate);
    std::printf("  about the world axis (%.2f, %.2f, %.2f) (output frame, mostly yaw), arriving at the\n",
                kHandlingAxis.x, kHandlingAxis.y, kHandlingAxis.z);
    std::printf("  posture, then still; turning: turned about the same axis at %.2f rad/s all through the\n",
                kTurningRate);
    std::printf("  window, arriving at the posture as it ends (a window to refuse: both runs start from a\n");
    std::printf("  calibration stored before with the true bias, which a refusal keeps); vibrating: still at\n");
    std::printf("  the posture while the desk is knocked every 0.2 s (a 40 ms rock of 0.36 deg and back, and a\n");
    std::printf("  sideways push of up to 3 m/s^2) and hums at 25 Hz (+-0.06 rad/s of roll), window only.\n");
    std::printf(
        "Noise (white, Gaussian, independent per axis): gyroscope %.3f deg/s/sqrt(Hz), accelerometer %.0f "
        "ug/sqrt(Hz);\n",
        kGyroNoiseDensity, kAccelNoiseDensity * 1e6);
    std::printf("  per-sample sigma = density x sqrt(rate / 2) (noise bandwidth up to Nyquist):\n");
    for (const int rate : kRates) {
        const double accel = per_sample_sigma(kAccelNoiseDensity, rate);
        std::printf("  %4d Hz: gyroscope %.4f deg/s, accelerometer %.2f mg (%.4f m/s^2)\n", rate,
                    per_sample_sigma(kGyroNoiseDensity, rate), accel * 1e3, accel * kStandardGravity);
    }
    // The columns, as the tables name them.
    static const char* const legend[] = {
        "cal = calibration window first (bias = mean of the raw gyroscope readings the window took",
        "  while the glasses lay still); base = same stream, no window.",
        "drift: least-squares slope of output yaw over the 60 s at rest; \"2nd\" over its last 30 s,",
        "  once a filter still finding its attitude has found it. bias err: largest axis of the",
        "  stored bias minus the true one, or \"refused\" when the window stored nothing.",
        "jitter: RMS of the angle between consecutive outputs at rest (\"2nd half\": its last 30 s).",
        "lag: true yaw change minus output yaw change from the turn's start to its outward midpoint",
        "  (45 deg); positive = behind.",
        "jump: largest angle between consecutive outputs from the last output before the window",
        "  ended to 2 s after it. swing: largest angle between that last output and any output in",
        "  those 2 s; besides a calibration's own effect it holds what a filter still corrects: the",
        "  tilt error the uncalibrated bias left, and a tilt not yet found from the start (Madgwick's",
        "  default turns about 3 deg/s towards it, so tilted it is still on its way when the window",
        "  ends).",
        "first: angle between \"up\" as the first output shows it and as the settled output (the last",
        "  before the turn) shows it, carried back along the true motion when the glasses were",
        "  handled; heading is left out (nothing fixes it without a magnetometer). Madgwick and",
        "  Mahony start from the identity as they are built to, so they show a tilt only once they",
        "  have found it; Plain never finds one and keeps what the uncalibrated window turned it by.",
        "  The limit is FusionAhrs's, which starts from the attitude of its first reading.",
    };
    for (const char* line : legend) std::printf("%s\n", line);
    std::printf("Limits: drift within %.2f deg/s once settled (\"2nd\": a filter still turning towards a tilt\n",
                kDriftLimit);
    std::printf("  it was handled away from moves the yaw as it goes, Madgwick's default for tens of seconds,\n");
    std::printf("  which is not the calibration's doing) and jump within %.0f deg in every case; first within\n",
                kJumpLimit);
    std::printf("  %.0f deg for FusionAhrs; a turning window refused or its bias err within %.4f deg/s\n", kFirstLimit,
                kBiasLimit);
    std::printf("  (0.001 rad/s), every other window stored.\n\n");
}

// One row of a seed's table: the case, then the figures as text.
constexpr const char* kTableRow =
    "| %-10s | %5s | %-7s | %-13s | %10s | %10s | %10s | %9s | %10s | %10s | %8s | %8s | %8s | %8s | %8s |\n";

void print_table(unsigned seed, const std::vector<Row>& rows) {
    std::printf("Seed %u\n", seed);
    std::printf(kTableRow, "filter", "Hz", "posture", "start", "drift cal", "drift 2nd", "drift base", "bias err",
                "jitter cal", "jitter 2nd", "lag cal", "lag base", "jump", "swing", "first");
    std::printf(kTableRow, "", "", "", "", "deg/s", "deg/s", "deg/s", "deg/s", "deg", "half, deg", "deg", "deg", "deg",
                "deg", "deg");
    std::printf(
        "|------------|-------|---------|---------------|------------|------------|------------|-----------|"
        "------------|------------|----------|----------|----------|----------|----------|\n");
    for (const auto& r : rows) {
        const Metrics& c = r.calibrated;
        std::printf(kTableRow, r.filter, std::to_string(r.rate).c_str(), r.posture, r.start,
                    cell(c.drift, 5, true).c_str(), cell(c.settled_drift, 5, true).c_str(),
                    cell(r.baseline.drift, 5, true).c_str(),
                    c.refused ? "refused" : cell(c.bias_error, 5, false).c_str(), cell(c.jitter, 6, false).c_str(),
                    cell(c.settled_jitter, 6, false).c_str(), cell(c.lag, 3, true).c_str(),
                    cell(r.baseline.lag, 3, true).c_str(), cell(c.jump, 4, false).c_str(),
                    cell(c.swing, 4, false).c_str(), cell(c.first, 3, false).c_str());
    }
    std::printf("\n");
}

// The worst of one figure over the cases it is checked in, and whether every one was measured.
struct Worst {
    double value = 0.0;
    bool all_measured = true;
    void add(double v) {
        all_measured = all_measured && !std::isnan(v);
        if (!std::isnan(v)) value = std::max(value, std::abs(v));
    }
};

// Every case's settled drift, jump and first-output distance for all seeds side by side, and
// whether they kept the limits.
bool print_summary(const std::vector<unsigned>& seeds, const std::vector<std::vector<Row>>& tables) {
    std::printf(
        "Drift after calibration once settled (deg/s, the rest's last 30 s), jump (deg) and first-output\n"
        "distance (deg), per seed\n");
    std::printf("| %-10s | %5s | %-7s | %-13s |", "filter", "Hz", "posture", "start");
    for (const unsigned seed : seeds) std::printf(" drift s%-3u |", seed);
    for (const unsigned seed : seeds) std::printf(" jump s%-3u |", seed);
    for (const unsigned seed : seeds) std::printf(" first s%-3u |", seed);
    std::printf("\n|------------|-------|---------|---------------|");
    for (std::size_t i = 0; i < seeds.size(); ++i) std::printf("------------|");
    for (std::size_t i = 0; i < seeds.size(); ++i) std::printf("-----------|");
    for (std::size_t i = 0; i < seeds.size(); ++i) std::printf("------------|");
    std::printf("\n");

    Worst drift, jump, first, bias_error;
    std::vector<std::string> over;
    std::size_t windows = 0, refused = 0, ended_wrong = 0;
    for (std::size_t row = 0; row < tables.front().size(); ++row) {
        const Row& r = tables.front()[row];
        for (std::size_t i = 0; i < tables.size(); ++i) {
            const Metrics& m = tables[i][row].calibrated;
            bias_error.add(m.bias_error);
            const bool ended_right = window_ended_right(r, m);
            ++windows;
            refused += m.refused ? 1 : 0;
            ended_wrong += ended_right ? 0 : 1;
            if (!(std::abs(m.settled_drift) <= kDriftLimit && m.jump <= kJumpLimit && ended_right)) {
                char line[240];
                std::snprintf(line, sizeof line, "%s %d %s %s, seed %u: drift %s (2nd half %s), jump %s, window %s",
                              r.filter, r.rate, r.posture, r.start, seeds[i], cell(m.drift, 5, true).c_str(),
                              cell(m.settled_drift, 5, true).c_str(), cell(m.jump, 4, false).c_str(),
                              window_outcome(m).c_str());
                over.emplace_back(line);
            }
        }
        std::printf("| %-10s | %5d | %-7s | %-13s |", r.filter, r.rate, r.posture, r.start);
        for (const auto& table : tables) {
            drift.add(table[row].calibrated.settled_drift);
            std::printf(" %10s |", cell(table[row].calibrated.settled_drift, 5, true).c_str());
        }
        for (const auto& table : tables) {
            jump.add(table[row].calibrated.jump);
            std::printf(" %9s |", cell(table[row].calibrated.jump, 4, false).c_str());
        }
        for (const auto& table : tables) {
            if (std::string_view(r.filter) == "FusionAhrs") first.add(table[row].calibrated.first);
            std::printf(" %10s |", cell(table[row].calibrated.first, 3, false).c_str());
        }
        std::printf("\n");
    }
    const bool within = drift.all_measured && jump.all_measured && first.all_measured && drift.value <= kDriftLimit &&
                        jump.value <= kJumpLimit && first.value <= kFirstLimit && ended_wrong == 0;
    std::printf(
        "\nLargest settled |drift| %.5f deg/s (limit %.2f), largest jump %.4f deg (limit %.0f), largest\n"
        "  FusionAhrs first %.3f deg (limit %.0f), windows ended wrong %zu of %zu (%zu refused): %s.\n"
        "  Largest bias error %.5f deg/s.\n",
        drift.value, kDriftLimit, jump.value, kJumpLimit, first.value, kFirstLimit, ended_wrong, windows, refused,
        within ? "every case within the limits" : "OVER THE LIMITS", bias_error.value);
    for (const auto& line : over) std::printf("  over: %s\n", line.c_str());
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
    {
        CapturedStdout quiet(scratch / "bridge-stdout.txt");
        for (const unsigned seed : seeds) {
            auto& rows = tables.emplace_back();
            for (const auto& filter : filter_cases()) {
                for (const int rate : kRates) {
                    for (std::size_t posture = 0; posture < std::size(kPostures); ++posture) {
                        for (const auto& start : kStarts) {
                            const Stream stream = make_stream(seed, rate, posture, start);
                            const bool before = start.window == Window::turning;
                            const auto calibrated = run(stream, filter.choice, true, before, scratch / "calibrated");
                            const auto baseline = run(stream, filter.choice, false, before, scratch / "baseline");
                            rows.push_back({filter.name, rate, kPostures[posture].name, start.name, start.window,
                                            measure(stream, calibrated), measure(stream, baseline)});
                        }
                    }
                }
            }
        }
    }
    fs::remove_all(scratch);

    print_header(seeds);
    for (std::size_t i = 0; i < seeds.size(); ++i) print_table(seeds[i], tables[i]);
    print_summary(seeds, tables);
    for (const auto& rows : tables) {
        for (const auto& row : rows) {
            if (!window_ended_right(row, row.calibrated)) {
                std::fprintf(stderr,
                             "a calibration window did not end as it should: its \"cal\" figures are not "
                             "those of a good calibration\n");
                return 1;
            }
        }
    }
    return 0;
}
