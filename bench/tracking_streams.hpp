#pragma once
// The synthetic sensor streams of tracking_quality: glasses of a consumer-grade IMU with a
// gyroscope bias through a calibration window (lying still, handled first, turned all through
// it, or on a vibrating desk), resting, then turning the head out and back, with the truth of
// every sample kept beside it.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "common/math.hpp"
#include "glimwick/glasses_event.hpp"

namespace tracking_quality {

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

constexpr int kRates[] = {60, 240, 500, 1000};

// White noise sampled at `rate` after the sensor's own low-pass at the Nyquist frequency:
// σ = density × √(rate / 2).
inline double per_sample_sigma(double density, int rate) {
    return density * std::sqrt(static_cast<double>(rate) / 2.0);
}

struct Posture {
    const char* name;
    double pitch;  // degrees, YXZ in the output frame (y up); negative looks down
    double roll;
};
constexpr Posture kPostures[] = {{"level", 0.0, 0.0}, {"tilted", -20.0, 10.0}};

// What the glasses do during the calibration window. Handled: put down or adjusted as it
// starts, turned at kHandlingRate about a fixed axis of the world (mostly yaw, some pitch and
// roll, so gravity moves in the accelerometer too) for its first seconds, arriving at the
// posture, then lying still. Turning: turned about the same axis at kTurningRate, a pace a
// gyroscope's bias could have, all through the window, arriving at the posture as it ends; the
// window must be refused. Vibrating: lying still at the posture on a desk that is knocked every
// 0.2 s and hums at 25 Hz, all of which comes back to where it started.
enum class Window { still, handled, turning, vibrating };
struct Start {
    const char* name;
    Window window;
    double turn_seconds;  // handled and turning: how long the turn lasts
    double turn_rate;     // rad/s
};
constexpr double kHandlingRate = 1.0;  // rad/s
constexpr double kTurningRate = 0.05;  // rad/s, about 2.9 deg/s
constexpr Start kStarts[] = {
    {"still", Window::still, 0.0, 0.0},
    {"handled 0.5 s", Window::handled, 0.5, kHandlingRate},
    {"handled 1 s", Window::handled, 1.0, kHandlingRate},
    {"turning", Window::turning, kCalibrationSeconds, kTurningRate},
    {"vibrating", Window::vibrating, 0.0, 0.0},
};
inline const glm::dvec3 kHandlingAxis = glm::normalize(glm::dvec3(0.3, 1.0, 0.5));  // output frame, y up

// The desk's vibration `t` seconds into the window: a knock every 0.2 s rocks the glasses by a
// third of a degree about their pitch axis and back within 40 ms (0.5 rad/s at the fastest) while
// pushing them sideways (3 m/s² at the hardest); the hum swings their roll rate by 0.06 rad/s.
struct Vibration {
    Quatd turn;           // of the glasses, in their own frame
    glm::dvec3 velocity;  // of the glasses, in the world
};
inline Vibration vibration(double t) {
    const double since = t - 0.05;
    const double into = since - 0.2 * std::floor(since / 0.2);
    const double knock = since >= 0.0 && into < 0.04 ? std::pow(std::sin(kPi * into / 0.04), 2) : 0.0;
    const double hum = 0.06 / (2 * kPi * 25) * std::sin(2 * kPi * 25 * t);
    return {glm::angleAxis(0.5 * 0.04 / kPi * knock, glm::dvec3(1, 0, 0)) * glm::angleAxis(hum, glm::dvec3(0, 0, 1)),
            glm::dvec3(3.0 * 0.04 / kPi * knock, 0.0, 0.0)};
}

// The turn from `a` to `b` as a rotation vector in the glasses' own frame.
inline glm::dvec3 turn_between(const Quatd& a, const Quatd& b) {
    Quatd d = glm::conjugate(a) * b;
    if (d.w < 0) d = -d;
    const glm::dvec3 v(d.x, d.y, d.z);
    const double s = glm::length(v);
    return s < 1e-12 ? 2.0 * v : v * (2.0 * std::atan2(s, d.w) / s);
}

inline glm::dvec3 rotate(const Quatd& q, const glm::dvec3& v) { return q * v; }

// The glasses report in their sensor frame: sensor x is output −x, sensor y is output z and
// sensor z is output y (up). This is the way back from the output frame.
inline glm::vec3 to_sensor(const glm::dvec3& output) { return glm::vec3(glm::dvec3(-output.x, output.z, output.y)); }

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
    std::vector<Quatd> attitudes;     // the truth of each sample, output frame
    std::size_t calibration_end = 0;  // index of the sample that completes the window
    std::size_t rest_end = 0;         // last sample at rest; the turn starts after it
    std::size_t turn_out_mid = 0;     // 45° on the way out
};

inline std::uint64_t timestamp_us(std::size_t i, int rate) {
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(i) * 1e6 / rate));
}

// Yaw of the turn `t` seconds after it started: a half-cosine each way, so the head starts and
// stops smoothly and passes each leg's midpoint at its highest speed (about 71°/s).
inline double turn_yaw(double t) {
    if (t <= 0.0) return 0.0;
    if (t <= kTurnSeconds) return kTurnDegrees / 2.0 * (1.0 - std::cos(kPi * t / kTurnSeconds));
    if (t <= 2.0 * kTurnSeconds) return kTurnDegrees / 2.0 * (1.0 + std::cos(kPi * (t - kTurnSeconds) / kTurnSeconds));
    return 0.0;
}

inline Stream make_stream(unsigned seed, int rate, std::size_t posture_index, const Start& start) {
    const Posture& posture = kPostures[posture_index];
    Stream stream;
    stream.rate = rate;
    stream.calibration_end = static_cast<std::size_t>(std::lround(kCalibrationSeconds * rate));
    stream.rest_end = stream.calibration_end + static_cast<std::size_t>(std::lround(kRestSeconds * rate));
    stream.turn_out_mid = stream.rest_end + static_cast<std::size_t>(std::lround(kTurnSeconds / 2.0 * rate));
    const std::size_t count = stream.rest_end + static_cast<std::size_t>(std::lround(2.0 * kTurnSeconds * rate)) + 1;

    // Every filter and both calibration choices see this very stream; each seed, rate and
    // posture has a noise sequence of its own, the same whatever the window holds.
    std::seed_seq seeds{seed, static_cast<unsigned>(rate), static_cast<unsigned>(posture_index)};
    std::mt19937 random(seeds);
    std::normal_distribution<double> gyro_noise(0.0, per_sample_sigma(kGyroNoiseDensity, rate) * kRadPerDeg);
    std::normal_distribution<double> accel_noise(0.0, per_sample_sigma(kAccelNoiseDensity, rate) * kStandardGravity);

    const Quatd tilt = common::math::quat_from_yxz(0.0, posture.pitch * kRadPerDeg, posture.roll * kRadPerDeg);
    const Quatd to_body = glm::conjugate(tilt);
    const glm::dvec3 vertical_body = rotate(to_body, {0.0, 1.0, 0.0});
    // Turning about a fixed world axis at a steady rate, the glasses see a steady rate about
    // that axis as it stands in their frame at rest: the integral is exact here too.
    const glm::dvec3 window_turn_body = rotate(to_body, kHandlingAxis) * start.turn_rate;
    const double bias = kGyroBias * kRadPerDeg;
    const double dt = 1.0 / rate;

    stream.samples.reserve(count);
    stream.attitudes.reserve(count);
    const std::uint64_t turn_start = timestamp_us(stream.rest_end, rate);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t now = timestamp_us(i, rate);
        const double t_now = static_cast<double>(now) / 1e6;
        double yaw = 0.0;
        double yaw_rate = 0.0;  // rad/s about the world's up
        Quatd attitude = tilt;
        glm::dvec3 gyro(0.0);
        glm::dvec3 push(0.0);  // the glasses' acceleration in the world
        if (t_now < start.turn_seconds) {
            attitude = glm::angleAxis(-(start.turn_seconds - t_now) * start.turn_rate, kHandlingAxis) * tilt;
            gyro = window_turn_body;
        } else if (start.window == Window::vibrating && t_now <= kCalibrationSeconds) {
            // As for the head's turn below: the mean rate and acceleration over the interval.
            const Vibration before = vibration(t_now - dt), after = vibration(t_now);
            attitude = tilt * after.turn;
            gyro = turn_between(before.turn, after.turn) / dt;
            push = (after.velocity - before.velocity) / dt;
        } else if (i > stream.rest_end) {
            const double t = static_cast<double>(now - turn_start) / 1e6;
            const double t_before = static_cast<double>(timestamp_us(i - 1, rate) - turn_start) / 1e6;
            yaw = turn_yaw(t);
            // The mean rate over the sample's interval, as a band-limited gyroscope reports it,
            // so integrating the readings is exact and any lag is the bridge's own.
            yaw_rate = (yaw - turn_yaw(t_before)) * kRadPerDeg / (t - t_before);
            attitude = glm::angleAxis(yaw * kRadPerDeg, glm::dvec3(0.0, 1.0, 0.0)) * tilt;
            gyro = vertical_body * yaw_rate;
        }
        // The support pushes up: at rest the accelerometer reads +g along the world's up.
        const glm::dvec3 up = rotate(glm::conjugate(attitude), glm::dvec3(0.0, kStandardGravity, 0.0) + push);
        Sample s;
        s.true_yaw = yaw;
        s.imu.timestamp = now;
        s.imu.gyroscope = to_sensor(gyro) + glm::vec3(glm::dvec3(bias + gyro_noise(random), bias + gyro_noise(random),
                                                                 bias + gyro_noise(random)));
        s.imu.accelerometer = to_sensor(up) +
                              glm::vec3(glm::dvec3(accel_noise(random), accel_noise(random), accel_noise(random)));
        stream.samples.push_back(s);
        stream.attitudes.push_back(attitude);
    }
    return stream;
}

}  // namespace tracking_quality
