// A calibration window through the real bridge (scripted glasses, the bridge's clock following
// their readings) while the glasses turn or the desk they lie on shakes. A steady turn is
// refused, keeping the previous bias and file, unless the window also holds a rest that can be
// told apart from it; vibration that averages out over the window leaves the true bias.

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

#include "bridge_support.hpp"
#include "corvell/json.hpp"
#include "fennick/fennick.hpp"

namespace {

using namespace fennick_test;
using std::chrono::seconds;

constexpr double kPi = 3.14159265358979323846;
constexpr double kGravity = 9.81;
// What the gyroscope reads at rest, rad/s: a few thousandths, as on real glasses.
const glm::dvec3 kBias{0.0087, -0.005, 0.012};
// The earth's field in the world (z up): towards north, dipping 60° down; microtesla.
const glm::dvec3 kField = 48.0 * glm::dvec3(std::cos(kPi / 3), 0.0, -std::sin(kPi / 3));
// Noise of each reading: a consumer gyroscope, accelerometer and magnetometer.
constexpr double kGyroNoise = 0.003;      // rad/s
constexpr double kAccelNoise = 0.02;      // m/s²
constexpr double kFieldNoise = 0.5;       // µT
constexpr double kBiasTolerance = 0.001;  // rad/s, what a stored bias may be off by

// What a magnetometer reads: the earth's field turned into the glasses' frame, plus an offset
// of the glasses' own that turns with them, and noise on every reading.
struct Magnetometer {
    glm::dvec3 offset{0.0};      // µT, sensor frame
    double noise = kFieldNoise;  // µT per axis and reading
};
// Glasses whose offset cancels the earth's field but for `left` µT while they lie as at the
// start: the raw field is short, and its noise turns it by a good share of a degree.
Magnetometer weak_field(double left, double noise) {
    return {left * glm::normalize(glm::dvec3(1.0, -2.0, 0.5)) - kField, noise};
}

// A calibration stored before, which a refused window must leave as it is.
const fennick::CalibrationData kPrevious{
    {0.03f, 0.03f, -0.03f}, {0.0f, 0.0f, 9.8f}, {0.0f, 0.0f, 0.0f}, glm::quat(1.0f, 0.0f, 0.0f, 0.0f)};

// Where the glasses are `t` seconds into the window: their attitude (world from sensor, world
// z up) and their velocity in the world.
struct Where {
    glm::dquat attitude{1.0, 0.0, 0.0, 0.0};
    glm::dvec3 velocity{0.0};
};
using Motion = std::function<Where(double t)>;

const glm::dvec3 kVertical{0, 0, 1};
const glm::dvec3 kPitchAxis{1, 0, 0};
const glm::dvec3 kRollAxis{0, 1, 0};

Motion still() {
    return [](double) { return Where{}; };
}

// Turning at `rate` about `axis` (world) from the start to `until` seconds, then lying still.
Motion turning(glm::dvec3 axis, double rate, double until = 1e9) {
    return [=](double t) { return Where{glm::angleAxis(rate * std::min(t, until), glm::normalize(axis))}; };
}

// A knock on the desk every 0.2 s: for 40 ms the glasses rock by a third of a degree about
// their pitch axis (0.5 rad/s at the fastest) and are pushed sideways (3 m/s² at the
// hardest), coming back to where they were.
Where knocks(double t) {
    const double since = t - 0.05;
    const double into = since - 0.2 * std::floor(since / 0.2);
    if (since < 0.0 || into >= 0.04) return {};
    const double shape = std::pow(std::sin(kPi * into / 0.04), 2);
    const double angle = 0.5 * 0.04 / kPi * shape;
    return {glm::angleAxis(angle, kPitchAxis), glm::dvec3(3.0 * 0.04 / kPi * shape, 0.0, 0.0)};
}

// A hum of 25 Hz through the desk: the glasses' roll rate swings by 0.06 rad/s either way.
Where hum(double t) {
    const double angle = 0.06 / (2 * kPi * 25) * std::sin(2 * kPi * 25 * t);
    return {glm::angleAxis(angle, kRollAxis)};
}

// Put down over `over` seconds: turning about a slanted axis at 1 rad/s at first, slowing
// smoothly to a stop, then lying still.
Motion put_down(double over) {
    return [=](double t) {
        const double s = std::clamp(t, 0.0, over);
        const double left = 0.5 * (over - s) - over / (2 * kPi) * std::sin(kPi * s / over);
        return Where{glm::angleAxis(-left, glm::normalize(glm::dvec3(0.3, -1, 0.5)))};
    };
}

// Handled at 1 rad/s until `from` and again after `to`, lying still in between.
Motion still_between(double from, double to) {
    return [=](double t) {
        const double angle = t < from ? t - from : t > to ? t - to : 0.0;
        return Where{glm::angleAxis(angle, glm::normalize(glm::dvec3(1, 0.2, -0.4)))};
    };
}

Motion both(Motion a, Motion b) {
    return [=](double t) {
        const Where x = a(t), y = b(t);
        return Where{x.attitude * y.attitude, x.velocity + y.velocity};
    };
}

// The turn from `a` to `b` as a rotation vector in the glasses' own frame.
glm::dvec3 turn_between(const glm::dquat& a, const glm::dquat& b) {
    glm::dquat d = glm::conjugate(a) * b;
    if (d.w < 0) d = -d;
    const glm::dvec3 v(d.x, d.y, d.z);
    const double s = glm::length(v);
    return s < 1e-12 ? 2.0 * v : v * (2.0 * std::atan2(s, d.w) / s);
}

// The readings of one 5 s window at `rate` a second, the reading at 5 s completing it. Each
// gyroscope reading is the mean rate over the time since the one before, as a band-limited
// gyroscope reports it, so the readings add up to the turn the glasses made.
std::vector<glimwick::GlassesEvent> window_readings(const Motion& motion, int rate,
                                                    const std::optional<Magnetometer>& magnetometer, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> unit(0.0, 1.0);
    const auto noise = [&](double sigma) { return glm::dvec3(unit(random), unit(random), unit(random)) * sigma; };
    std::vector<glimwick::GlassesEvent> out;
    const double dt = 1.0 / rate;
    Where before = motion(-dt);
    for (int i = 0; i <= rate * 5; ++i) {
        const std::uint64_t t_us = static_cast<std::uint64_t>(i) * 1'000'000u / static_cast<std::uint64_t>(rate);
        const Where now = motion(static_cast<double>(t_us) / 1e6);
        const glm::dvec3 gyro = turn_between(before.attitude, now.attitude) / dt + kBias + noise(kGyroNoise);
        const glm::dvec3 push = (now.velocity - before.velocity) / dt;
        const glm::dquat to_sensor = glm::conjugate(now.attitude);
        const glm::dvec3 accel = to_sensor * (push + glm::dvec3(0, 0, kGravity)) + noise(kAccelNoise);
        auto sample = imu(t_us, glm::vec3(gyro), glm::vec3(accel));
        if (magnetometer) {
            sample.magnetometer = glm::vec3(to_sensor * kField + magnetometer->offset + noise(magnetometer->noise));
        }
        out.emplace_back(sample);
        before = now;
    }
    return out;
}

struct Outcome {
    std::vector<std::string> reports;  // from the start of the window on, orientations and progress aside
    fennick::CalibrationData stored;   // in the file afterwards
    bool file_kept = false;            // the file is byte for byte what it was before the window
};

std::string next_report(fennick::Fennick& bridge) {
    for (;;) {
        auto r = bridge.event_receiver().recv_timeout(seconds(20));
        if (!r) return "no event";
        const auto& e = r.value();
        if (!std::holds_alternative<ev::UpdateImu>(e) && !std::holds_alternative<ev::CalibrationProgress>(e)) {
            return text(e);
        }
    }
}

// One window through a bridge that opens with `kPrevious` stored.
Outcome calibrate(const Motion& motion, int rate, const std::optional<Magnetometer>& magnetometer, unsigned seed) {
    TempFolder folder;
    const std::string file = "calibration_data_xreal_one.json";
    std::ofstream(folder.path() / file) << corvell::json::to_json(kPrevious).value();
    const std::string before = folder.read(file);

    auto clock = std::make_shared<ManualClock>();
    auto script = std::make_shared<ScriptedDriver::Script>();
    script->follow_clock = clock;
    script->clock_origin = clock->now();
    fennick::BridgeSettings settings;
    settings.storage_folder = folder.path().string();
    settings.clock = clock;
    settings.glasses.open_kind = [](corvell::ArDeviceType) -> glimwick::OpenResult {
        return glimwick::GlassesError{glimwick::glasses_error::NotFound{}};
    };
    settings.glasses.open_any = [script]() -> glimwick::OpenResult {
        return std::unique_ptr<glimwick::GlassesDriver>(
            std::make_unique<ScriptedDriver>("Xreal One", std::nullopt, script));
    };
    auto bridge = fennick::Fennick::start(std::move(settings));
    Outcome outcome;
    if (next_report(bridge) != "GlassConnected(\"Xreal One\")" || next_report(bridge) != "Calibrated(true)") {
        ADD_FAILURE() << "the bridge did not open with the previous calibration";
        return outcome;
    }
    bridge.send_command(ketterin::fusion_command::StartCalibration{});
    outcome.reports.push_back(next_report(bridge));
    for (auto& reading : window_readings(motion, rate, magnetometer, seed)) script->push_reading(std::move(reading));
    while (outcome.reports.size() < 3) outcome.reports.push_back(next_report(bridge));
    bridge.send_command(ketterin::fusion_command::Shutdown{});
    for (std::string report; report != "GlassDisconnected(\"Xreal One\")" && report != "no event";) {
        report = next_report(bridge);
    }
    outcome.file_kept = folder.read(file) == before;
    if (auto stored = corvell::json::from_json<fennick::CalibrationData>(folder.read(file))) outcome.stored = *stored;
    return outcome;
}

enum class Expect { Refused, TrueBias };

struct Case {
    Motion motion;
    bool magnetometer;
    Expect expect;
    const char* why;
    Magnetometer field{};  // what the magnetometer reads, where there is one
};

std::string bias_error(const fennick::CalibrationData& stored) {
    const glm::dvec3 error = glm::dvec3(stored.gyro_bias) - kBias;
    return fmt::format("stored gyro bias {:.4f} {:.4f} {:.4f} rad/s, off by up to {:.4f} rad/s ({:.2f} deg/s)",
                       stored.gyro_bias.x, stored.gyro_bias.y, stored.gyro_bias.z,
                       std::max({std::abs(error.x), std::abs(error.y), std::abs(error.z)}),
                       std::max({std::abs(error.x), std::abs(error.y), std::abs(error.z)}) * 180.0 / kPi);
}

void check(const std::vector<Case>& cases) {
    const std::vector<std::string> refused = {"CalibrationStarted(true)", "CalibrationStarted(false)",
                                              "Calibrated(false)"};
    const std::vector<std::string> completed = {"CalibrationStarted(true)", "CalibrationStarted(false)",
                                                "Calibrated(true)"};
    unsigned seed = 0;
    for (const auto& c : cases) {
        for (const int rate : {60, 1000}) {
            SCOPED_TRACE(fmt::format("{} at {} readings a second", c.why, rate));
            const Outcome o = calibrate(c.motion, rate, c.magnetometer ? std::optional(c.field) : std::nullopt, ++seed);
            if (c.expect == Expect::Refused) {
                EXPECT_EQ(o.reports, refused) << bias_error(o.stored);
                EXPECT_TRUE(o.file_kept);
            } else {
                EXPECT_EQ(o.reports, completed);
                for (int axis = 0; axis < 3; ++axis) {
                    EXPECT_NEAR(o.stored.gyro_bias[axis], kBias[axis], kBiasTolerance) << bias_error(o.stored);
                }
            }
        }
    }
}

TEST(CalibrationThroughTheBridge, ASteadyTurnIsNotTakenForTheBias) {
    std::vector<Case> cases;
    for (const double rate : {0.02, 0.05, 0.1, 0.2, 0.45}) {
        // Gravity turns in the accelerometer: by 5.7° over the window at the slowest.
        cases.push_back({turning(kPitchAxis, rate), false, Expect::Refused, "a steady pitch"});
        cases.push_back({turning(kRollAxis, -rate), false, Expect::Refused, "a steady roll"});
    }
    // Faster than any gyroscope's bias: carried round, whichever way.
    for (const double rate : {0.12, 0.3, 1.0}) {
        cases.push_back({turning(kVertical, rate), false, Expect::Refused, "a turn about the vertical over the cap"});
        cases.push_back({turning({0.3, -1, 0.5}, rate), true, Expect::Refused, "a turn about a slanted axis"});
    }
    // Only the magnetometer sees these: the field turns with the heading.
    for (const double rate : {0.02, 0.05, 0.09}) {
        cases.push_back({turning(kVertical, -rate), true, Expect::Refused, "a slow turn about the vertical"});
    }
    cases.push_back({turning(kVertical, 0.05), true, Expect::Refused, "a slow turn about the vertical, the field clean",
                     Magnetometer{glm::dvec3(0.0), 0.0}});
    cases.push_back({turning(kVertical, 0.05), true, Expect::Refused,
                     "the same with an offset leaving 10 µT: the earth's field turning moves the short raw one more",
                     weak_field(10.0, 1.0)});
    check(cases);
}

TEST(CalibrationThroughTheBridge, ATurnThenARestIsRefusedOrGivesTheRestsBias) {
    const std::vector<Case> cases = {
        {turning(kVertical, 0.2, 3.0), false, Expect::TrueBias, "faster than a bias for 3 s: the rest after it counts"},
        {turning(kVertical, 0.05, 3.0), false, Expect::Refused,
         "3 s at a pace a bias could have, then 2 s at another: either could be the rest"},
        {turning(kVertical, 0.05, 1.0), false, Expect::Refused, "the same with the rest the longer part"},
        {turning(kVertical, 0.05, 3.0), true, Expect::TrueBias, "with a magnetometer the turn shows as one"},
        {turning(kPitchAxis, 0.05, 3.0), false, Expect::TrueBias, "a pitch shows in the accelerometer"},
        {turning(kRollAxis, 0.02, 3.0), false, Expect::TrueBias, "a slow roll too"},
    };
    check(cases);
}

TEST(CalibrationThroughTheBridge, HandlingAroundARestStaysOutOfTheBias) {
    const std::vector<Case> cases = {
        {put_down(1.0), false, Expect::TrueBias, "put down over the first second"},
        {put_down(2.6), false, Expect::TrueBias, "put down over the first 2.6 s, the rest the shorter part"},
        {still_between(1.0, 4.0), false, Expect::TrueBias, "still for 3 s in the middle"},
    };
    check(cases);
}

TEST(CalibrationThroughTheBridge, VibrationThatAveragesOutLeavesTheTrueBias) {
    const std::vector<Case> cases = {
        {still(), false, Expect::TrueBias, "lying still"},
        {still(), true, Expect::TrueBias, "lying still, with a magnetometer's noise"},
        {still(), true, Expect::TrueBias, "lying still, an offset leaving 10 µT of the field, 1 µT of noise",
         weak_field(10.0, 1.0)},
        {still(), true, Expect::TrueBias, "the same leaving 5 µT: the noise turns the field by degrees",
         weak_field(5.0, 1.0)},
        {knocks, false, Expect::TrueBias, "knocks on the desk every 0.2 s"},
        {hum, true, Expect::TrueBias, "a 25 Hz hum"},
        {both(knocks, hum), false, Expect::TrueBias, "both"},
    };
    check(cases);
}

}  // namespace
