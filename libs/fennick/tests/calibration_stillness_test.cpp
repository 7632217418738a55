// The calibration window keeps only the readings taken while the glasses lay still: handling
// at its start stays out of the stored bias, a window that is never still stores nothing, and a
// still window stores the mean of every reading.

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "bridge_support.hpp"
#include "common/print.hpp"
#include "fennick/calibration_window.hpp"

namespace {

using namespace fennick_test;
using std::chrono::milliseconds;

constexpr double kPi = 3.14159265358979323846;
const glm::dvec3 kBias{0.01, -0.004, 0.006};  // rad/s, what the gyroscope reads at rest
const glm::dvec3 kLevel{0.0, 0.0, 9.81};      // the accelerometer of level glasses, sensor frame

// What the glasses really do at `seconds` into the window, before bias and noise.
struct Truth {
    glm::dvec3 rate;           // rad/s, sensor frame
    glm::dvec3 accelerometer;  // sensor frame
};
using Motion = std::function<Truth(double seconds)>;

glm::dvec3 turned(const glm::dvec3& v, const glm::dvec3& axis, double angle) {
    return glm::angleAxis(angle, glm::normalize(axis)) * v;
}

// Turning at 1 rad/s about `axis` for `handling` seconds, then lying still. With `tilting`
// gravity turns with the glasses and comes to rest at `kLevel`; without, the turn is about the
// vertical and only the gyroscope shows it.
Motion handled_then_still(double handling, glm::dvec3 axis, bool tilting) {
    return [=](double t) -> Truth {
        if (t >= handling) return {glm::dvec3(0.0), kLevel};
        return {glm::normalize(axis), tilting ? turned(kLevel, axis, handling - t) : kLevel};
    };
}

struct WindowRun {
    std::vector<std::string> reports;  // every event but orientations and progress
    std::size_t readings = 0;
    glm::dvec3 gyroscope_mean{0.0};  // of every reading, as the bias was taken before
    glm::dvec3 accelerometer_mean{0.0};
};

// A whole calibration window through the state: readings `rate` times a second with the
// gyroscope's bias and noise on both sensors, the clock following the readings.
WindowRun run_window(StateFixture& f, int rate, const Motion& motion, unsigned seed, double gyro_noise = 0.003,
                     double accel_noise = 0.02) {
    std::mt19937 random(seed);
    std::normal_distribution<double> unit_noise(0.0, 1.0);
    const auto noise = [&](double sigma) {
        return glm::dvec3(unit_noise(random), unit_noise(random), unit_noise(random)) * sigma;
    };
    constexpr std::int64_t start_ms = 1'000'000;
    f.clock->set(milliseconds(start_ms));
    f.state->start_calibration();
    WindowRun run;
    glm::dvec3 gyro_sum(0.0), accel_sum(0.0);
    for (std::uint64_t i = 0; f.state->calibrating() && i < static_cast<std::uint64_t>(rate) * 10; ++i) {
        const std::uint64_t t_us = i * 1'000'000u / static_cast<std::uint64_t>(rate);
        f.clock->set(milliseconds(start_ms + static_cast<std::int64_t>(t_us / 1000)));
        const Truth truth = motion(static_cast<double>(t_us) / 1e6);
        const glm::vec3 gyroscope(truth.rate + kBias + noise(gyro_noise));
        const glm::vec3 accelerometer(truth.accelerometer + noise(accel_noise));
        f.state->handle_glasses_event(imu(t_us, gyroscope, accelerometer));
        gyro_sum += glm::dvec3(gyroscope);
        accel_sum += glm::dvec3(accelerometer);
        ++run.readings;
        // Taken as they come: the channel is bounded and the state waits when it is full.
        for (const auto& e : f.take()) {
            if (!std::holds_alternative<ev::UpdateImu>(e) && !std::holds_alternative<ev::CalibrationProgress>(e)) {
                run.reports.push_back(text(e));
            }
        }
    }
    run.gyroscope_mean = gyro_sum / static_cast<double>(run.readings);
    run.accelerometer_mean = accel_sum / static_cast<double>(run.readings);
    return run;
}

const std::vector<std::string> kCompleted = {"CalibrationStarted(true)", "CalibrationStarted(false)",
                                             "Calibrated(true)"};
// The earlier calibration stays in use, and the refusal says so.
const std::vector<std::string> kNotCalibrated = {"CalibrationStarted(true)", "CalibrationStarted(false)",
                                                 "Calibrated(false)", "CalibrationRefused(true)"};

void expect_within(const glm::vec3& got, const glm::dvec3& truth, double tolerance) {
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(got[axis], truth[axis], tolerance) << "axis " << axis;
}

TEST(CalibrationStillness, HandlingAtTheStartStaysOutOfTheBias) {
    struct Case {
        double handling;  // seconds at 1 rad/s before the glasses lie still
        int rate;
        glm::dvec3 axis;
        bool tilting;
        const char* why;
    };
    const Case cases[] = {
        {0.2, 100, {0, 0, 1}, false, "a short turn about the vertical: only the gyroscope shows it"},
        {0.5, 100, {0, 0, 1}, false, "half a second"},
        {1.0, 100, {0, 0, 1}, false, "a whole second"},
        {0.5, 60, {0, 0, 1}, false, "at 60 readings a second, some slices hold none"},
        {0.5, 1000, {0, 0, 1}, false, "at a kilohertz"},
        {1.0, 100, {1, 0.3, 0}, true, "turned over onto the table: gravity moves in the accelerometer too"},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        StateFixture f;
        const auto run = run_window(f, c.rate, handled_then_still(c.handling, c.axis, c.tilting), ++seed);
        EXPECT_EQ(run.reports, kCompleted);
        // The fixture bites: every reading's mean holds the handling many times over.
        EXPECT_GT(glm::length(run.gyroscope_mean - kBias), 0.03);
        expect_within(f.state->calibration().gyro_bias, kBias, 0.001);
        expect_within(f.state->calibration().accel_bias, kLevel, 0.01);  // gravity at rest, not on the way
    }
}

TEST(CalibrationStillness, AWindowThatIsNeverStillStoresNothing) {
    struct Case {
        Motion motion;
        const char* why;
    };
    const Case cases[] = {
        {[](double) {
             return Truth{{0, 0, 1}, kLevel};
         },
         "carried round at 1 rad/s all along: as steady as a bias, but no gyroscope is that far off"},
        {[](double t) {
             return Truth{{0, 0, std::sin(2 * kPi * t)}, kLevel};
         },
         "the head shaken at 1 Hz: the median rate is the bias, but only for instants"},
        {[](double t) {
             const double swing = 0.6 / kPi * (1 - std::cos(kPi * t));  // the integral of the rate
             return Truth{{0.6 * std::sin(kPi * t), 0, 0}, turned(kLevel, {1, 0, 0}, -swing)};
         },
         "nodding at 0.5 Hz, gravity following"},
        {[](double t) {
             return Truth{{0, 0, 0}, kLevel + glm::dvec3(0, 0, std::sin(4 * kPi * t))};
         },
         "walking: the gyroscope quiet, the accelerometer bouncing 1 m/s² at 2 Hz"},
    };
    unsigned seed = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        StateFixture f;
        // An earlier, good calibration, which must survive.
        ASSERT_EQ(run_window(f, 100, handled_then_still(0.0, {0, 0, 1}, false), ++seed).reports, kCompleted);
        const fennick::CalibrationData previous = f.state->calibration();
        const std::string file = f.folder.read("calibration_data_xreal_one.json");
        ASSERT_TRUE(previous.is_calibrated());

        common::PrintedLines lines;
        const auto run = run_window(f, 100, c.motion, ++seed);
        EXPECT_EQ(run.reports, kNotCalibrated);
        EXPECT_EQ(lines.lines(),
                  (std::vector<std::string>{
                      "Calibration auto-completing after 5000ms",
                      "Calibration failed: the glasses were not still. Keep them still and calibrate again"}));
        EXPECT_EQ(f.state->calibration(), previous);
        EXPECT_EQ(f.folder.read("calibration_data_xreal_one.json"), file);
        EXPECT_FALSE(f.state->calibrating());
        EXPECT_EQ(f.state->recorded_gyroscope_samples(), 0u);
    }
}

TEST(CalibrationStillness, AStillWindowStoresTheMeanOfEveryReading) {
    // Noise of a real gyroscope and accelerometer, tails included: nothing of it is taken for
    // motion, so the bias is the mean of every reading.
    for (const int rate : {60, 1000}) {
        SCOPED_TRACE(std::to_string(rate) + " readings a second");
        StateFixture f;
        const auto run = run_window(f, rate, handled_then_still(0.0, {0, 0, 1}, false), 7, 0.005, 0.05);
        EXPECT_EQ(run.reports, kCompleted);
        const auto& data = f.state->calibration();
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_FLOAT_EQ(data.gyro_bias[axis], static_cast<float>(run.gyroscope_mean[axis])) << axis;
            EXPECT_FLOAT_EQ(data.accel_bias[axis], static_cast<float>(run.accelerometer_mean[axis])) << axis;
        }
    }
}

// The window on its own, with exact readings one a millisecond for 5 s (5001 of them, 20 a
// slice, the last slice 21): where the limits of stillness lie, and what a disturbance leaves
// out.
TEST(CalibrationWindow, WhatCountsAsStill) {
    struct Reading {
        glm::vec3 gyroscope;
        glm::vec3 accelerometer;
        glm::vec3 magnetometer;
    };
    struct Case {
        std::function<Reading(int ms)> at;
        std::size_t still;
        const char* why;
    };
    constexpr std::size_t all = 5001;
    const glm::vec3 bias(0.01f, 0.0f, 0.0f);
    const glm::vec3 gravity(0.0f, 0.0f, 9.81f);
    const glm::vec3 field(24.0f, 3.0f, -41.0f);
    const auto between = [](int ms, int from, int to) { return ms >= from && ms < to; };
    // From 2 s to 3 s the glasses turn `extra` faster about x, or are pushed along gravity.
    const auto second_turn = [=](float extra) {
        return [=](int ms) {
            return Reading{bias + glm::vec3(between(ms, 2000, 3000) ? extra : 0.0f, 0, 0), gravity, field};
        };
    };
    const auto second_push = [=](float share) {
        return [=](int ms) { return Reading{bias, gravity * (between(ms, 2000, 3000) ? 1.0f + share : 1.0f), field}; };
    };
    // Turning steadily about x (gravity turns) or z (the field turns) at `rate` on top of the bias.
    const auto pitching = [=](float rate) {
        return [=](int ms) {
            const float angle = rate * static_cast<float>(ms) / 1000.0f;
            return Reading{bias + glm::vec3(rate, 0, 0), glm::angleAxis(-angle, glm::vec3(1, 0, 0)) * gravity, field};
        };
    };
    const auto heading = [=](float rate) {
        return [=](int ms) {
            const float angle = rate * static_cast<float>(ms) / 1000.0f;
            return Reading{bias + glm::vec3(0, 0, rate), gravity, glm::angleAxis(-angle, glm::vec3(0, 0, 1)) * field};
        };
    };
    const Case cases[] = {
        {second_turn(0.0f), all, "quiet all along"},
        {[=](int ms) {
             const float knock = between(ms, 2000, 2020) ? 0.5f : between(ms, 2020, 2040) ? -0.5f : 0.0f;
             return Reading{bias + glm::vec3(knock, 0, 0), gravity, field};
         },
         all - 21 * 20, "a knock, rocked out and back in 40 ms: left out only where a 200 ms mean holds part of it"},
        {second_turn(0.0099f), all, "a second's turn just slower than the tolerance: the same pace"},
        {second_turn(0.0101f), 0, "just faster: two paces, and either could be the bias"},
        {second_push(0.019f), all, "a second's push along gravity just under 2 %"},
        {second_push(0.021f), all - 2 * 20,
         "just over: at each edge, the one slice whose means around it span the whole push is left out"},
        {pitching(0.0034f), all, "a pitch turning gravity by just under 0.5° between the halves"},
        {pitching(0.0036f), 0, "just over"},
        {heading(0.0133f), all, "a heading turn turning the field by just under 1° between the halves"},
        {heading(0.0142f), 0, "just over"},
        {[=](int) {
             return Reading{glm::vec3(0, 0, 0.099f), gravity, field};
         },
         all, "a steady rate just under the largest bias, nothing else moving: taken for a bias"},
        {[=](int) {
             return Reading{glm::vec3(0, 0, 0.101f), gravity, field};
         },
         0, "just over: turned, not still"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fennick::CalibrationWindow window(milliseconds(5000));
        glm::dvec3 gyroscope_sum(0.0);
        for (int ms = 0; ms <= 5000; ++ms) {
            const Reading r = c.at(ms);
            window.add(milliseconds(ms), r.gyroscope, r.accelerometer, r.magnetometer);
            gyroscope_sum += glm::dvec3(r.gyroscope);
        }
        const auto means = window.still_means();
        EXPECT_EQ(means.readings, all);
        EXPECT_EQ(means.still_readings, c.still);
        EXPECT_EQ(means.still_magnetometer_readings, c.still);
        // The mean of what is left: of every reading when all are still, and without the
        // disturbance when it was left out.
        if (c.still == all) {
            expect_within(means.gyroscope, gyroscope_sum / static_cast<double>(all), 1e-6);
        } else if (c.still > 0) {
            expect_within(means.gyroscope, bias, 1e-6);
            expect_within(means.magnetometer, field, 1e-4);
        }
    }
}

// Fifty windows a row, each with noise of its own, fed to the window as the bridge does: the
// field's turn between the halves of a rest is weighed against what its own noise turns it by.
// Where the glasses' offset cancels most of the earth's field, the raw field is short and its
// noise alone turned it by more than a fixed degree in many still windows; a clean field still
// shows a heading turn too slow for the gyroscope to tell from a bias.
TEST(CalibrationWindow, TheFieldsTurnIsWeighedAgainstItsNoise) {
    // The earth's field, 50 µT towards north and dipping 60°, in the frame of level glasses.
    const glm::dvec3 earth = 50.0 * glm::dvec3(std::cos(kPi / 3), 0.0, -std::sin(kPi / 3));
    // An offset of the glasses' own that leaves `left` µT of the field while they lie still.
    const auto cancelled_to = [&](double left) { return left * glm::normalize(glm::dvec3(1, -2, 0.5)) - earth; };
    struct Case {
        glm::dvec3 offset;                // µT, added to every magnetometer reading
        double noise;                     // µT per axis and reading
        double turn;                      // rad/s about the vertical, on top of the bias
        int rate;                         // readings a second
        int least_refused, most_refused;  // of 50 windows
        const char* why;
    };
    const Case cases[] = {
        {cancelled_to(10), 1.0, 0.0, 60, 0, 3, "still, 10 µT left of the field with 1 µT of noise"},
        {cancelled_to(10), 1.0, 0.0, 100, 0, 3, "the same at 100 readings a second"},
        {cancelled_to(5), 1.0, 0.0, 60, 0, 3, "still, 5 µT left: the field's own noise turns it by degrees"},
        {cancelled_to(5), 1.0, 0.0, 100, 0, 3, "the same at 100 readings a second"},
        {glm::dvec3(0.0), 0.5, 0.0, 60, 0, 0, "still, the whole field with a magnetometer's usual noise"},
        {glm::dvec3(0.0), 0.0, 0.05, 60, 50, 50,
         "a slow heading turn, a clean field: it turns by 3.6° between the halves"},
        {glm::dvec3(0.0), 0.0, 0.05, 100, 50, 50, "the same at 100 readings a second"},
        {cancelled_to(10), 1.0, 0.05, 60, 50, 50,
         "the same turn with 10 µT left: the turning earth's field moves the short raw one further"},
    };
    const auto gravity = glm::vec3(kLevel);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int refused = 0;
        for (unsigned seed = 1; seed <= 50; ++seed) {
            std::mt19937 random(seed);
            std::normal_distribution<double> unit(0.0, 1.0);
            const auto noise = [&](double sigma) {
                return glm::dvec3(unit(random), unit(random), unit(random)) * sigma;
            };
            fennick::CalibrationWindow window(milliseconds(5000));
            for (int i = 0; i <= 5 * c.rate; ++i) {
                const double t = static_cast<double>(i) / c.rate;
                const glm::dvec3 field = turned(earth, {0, 0, 1}, -c.turn * t) + c.offset + noise(c.noise);
                window.add(milliseconds(1000 * i / c.rate), glm::vec3(kBias + glm::dvec3(0, 0, c.turn) + noise(0.003)),
                           gravity + glm::vec3(noise(0.02)), glm::vec3(field));
            }
            // Refused as the bridge refuses: too few still readings for a mean.
            if (window.still_means().still_readings < fennick::FusionState::min_samples_for_mean) ++refused;
        }
        EXPECT_GE(refused, c.least_refused);
        EXPECT_LE(refused, c.most_refused);
    }
}

}  // namespace
