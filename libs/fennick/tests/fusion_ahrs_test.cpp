// FusionAhrs beyond the shared contract: its output mapping, the gain ramp, gyroscope range
// recovery, rejection of disturbed readings and the pinned heading while initialising.

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "fennick/fusion_ahrs.hpp"
#include "synthetic_imu.hpp"

namespace {

using namespace fennick_test;
using fennick::FusionAhrsFilter;
using fennick::FusionAhrsSettings;

// Radians in one degree. The cases below state angles and rates in degrees, while the filter's
// rates and the rotation helpers take radians.
constexpr double kDegree = 0.017453292519943295;
// In order: the final gain, the gyroscope range in degrees per second with 0 for no limit, then
// the rejection thresholds of 10° for the accelerometer and 20° for the magnetometer.
const FusionAhrsSettings kDefaults{0.5F, 0.0F, 10.0F, 20.0F};

// Aerospace yaw (orientation = Rz(yaw) · Ry(pitch) · Rx(roll)) of a FusionAhrs orientation.
double aerospace_yaw(const Rotation& q) {
    // Needs a unit quaternion, as the second argument is a cosine written as 1 minus squares. For
    // a plain turn by a about z, where z = sin(a/2) and w = cos(a/2), this becomes atan2(sin a,
    // cos a), which is a.
    return std::atan2(2.0 * (q.x * q.y + q.w * q.z), 1.0 - 2.0 * (q.y * q.y + q.z * q.z));
}

TEST(FusionAhrsOutput, MapsAxesAndAddsAHalfTurnAboutX) {
    struct Case {
        Quatd ahrs;
        Quatd expected;
        const char* why;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // In the general case 0.01 + 0.04 + 0.09 = 0.14, so a last component of √0.86 makes the length
    // 1. Its four different values expose a swapped component or a lost minus sign that the axis
    // cases could miss.
    const Case cases[] = {
        {identity(), xyzw(1, 0, 0, 0), "the start orientation is upside down for z-up glasses"},
        {xyzw(1, 0, 0, 0), identity(), "level glasses: north-east-down is a half turn from z up"},
        {xyzw(0.1, 0.2, 0.3, std::sqrt(0.86)), xyzw(std::sqrt(0.86), -0.2, 0.3, 0.1), "(w, −y, z, x) in general"},
        {xyzw(nan, 0, 0, 1), xyzw(1, 0, 0, 0), "a NaN state reports the half turn alone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Rotation ahrs = common::math::quat_xyzw(static_cast<float>(c.ahrs.x), static_cast<float>(c.ahrs.y),
                                                      static_cast<float>(c.ahrs.z), static_cast<float>(c.ahrs.w));
        const Rotation out = fennick::fusion_ahrs_output(ahrs);
        EXPECT_LT(angle_between(out, c.expected), 1e-6) << show(out);
        // q and −q describe the same rotation, so an angle cannot pin the sign. In the general
        // case w has to be 0.1 and not −0.1.
        EXPECT_NEAR(out.w, c.expected.w, 1e-6) << "the sign is part of the contract here";
    }
}

// The ramp starts at 10 and reaches the configured gain after 3 s, so after t seconds the gain is
// 10 − t · (10 − gain) / 3. With 0.5 that gives 6.83 at 1 s; with 2.0 the slope is 8/3 per second,
// which gives 6 at 1.5 s.
TEST(FusionAhrs, GainRampsDownOverTheInitialisationPeriod) {
    struct Case {
        float gain;
        double seconds;  // of 10 ms samples at rest
        float expected_gain;
        bool initialising;
        const char* why;
    };
    const Case cases[] = {
        {0.5F, 1.0, 10.0F - 9.5F / 3.0F, true, "linear: a third of the way after 1 s"},
        {0.5F, 2.0, 10.0F - 2.0F * 9.5F / 3.0F, true, "two thirds after 2 s"},
        {0.5F, 2.99, 10.0F - 2.99F * 9.5F / 3.0F, true, "still ramping just before 3 s"},
        {0.5F, 3.01, 0.5F, false, "done just after 3 s"},
        {0.5F, 10.0, 0.5F, false, "and then it stays"},
        {2.0F, 1.5, 6.0F, true, "the slope follows the gain: 3 s whatever it is"},
        {0.0F, 0.01, 0.0F, false, "a zero gain ends initialisation at the first sample"},
        {10.0F, 0.01, 10.0F, false, "so does a gain of 10, where the ramp has nowhere to go"},
        {12.0F, 0.01, 12.0F, false, "and a gain above it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FusionAhrsFilter filter(FusionAhrsSettings{c.gain, 0.0F, 10.0F, 20.0F});
        SyntheticImu imu{Motion{}};
        run(filter, imu, c.seconds);
        // One 10 ms sample moves the 0.5 ramp by about 0.032, so this tolerance absorbs float
        // rounding but still catches a ramp that is one sample early or late.
        EXPECT_NEAR(filter.ahrs().ramped_gain(), c.expected_gain, 1e-3F);
        EXPECT_EQ(filter.ahrs().initialising(), c.initialising);
    }
}

TEST(FusionAhrs, ReadingBeyondTheGyroscopeRangeReinitialises) {
    struct Case {
        float range;  // degrees per second
        glm::vec3 reading;
        bool recovers;
        const char* why;
    };
    // For a range of 2000 the limit is 0.98 · 2000 = 1960 degrees per second, so 1961 and 1959 sit
    // just on either side of it.
    const Case cases[] = {
        {2000.0F, {1961.0F, 0.0F, 0.0F}, true, "just above 0.98 × range"},
        {2000.0F, {1959.0F, 0.0F, 0.0F}, false, "just below it"},
        {2000.0F, {0.0F, 0.0F, -1961.0F}, true, "the magnitude counts, on any axis"},
        {0.0F, {1e4F, 0.0F, 0.0F}, false, "a zero range (the default) means no limit"},
    };
    // A short step keeps the turn of the extreme reading small: 1961 degrees per second over 1 ms
    // is about 1.96°.
    constexpr float dt = 0.001F;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FusionAhrsFilter filter(FusionAhrsSettings{0.5F, c.range, 10.0F, 20.0F});
        SyntheticImu rest{Motion{}};
        const auto before = run(filter, rest, kSettleSeconds);
        ASSERT_TRUE(before);
        // The settling run has to outlast the first initialisation, or the flag checked after the
        // fast reading would say nothing about that reading.
        ASSERT_FALSE(filter.ahrs().initialising());

        const glm::vec3 rate = c.reading * static_cast<float>(kDegree);
        const auto after = filter.update(rate, glm::vec3(0.0F, 0.0F, kGravity), std::nullopt, dt);
        ASSERT_TRUE(after);
        EXPECT_EQ(filter.ahrs().initialising(), c.recovers);
        EXPECT_EQ(filter.ahrs().angular_rate_recovery(), c.recovers);
        // The sample that triggers the recovery also takes the first step of the new ramp, so the
        // gain is already 10 − 0.001 · 9.5 / 3 ≈ 9.9968 and not a full 10.
        EXPECT_NEAR(filter.ahrs().ramped_gain(), c.recovers ? 10.0F - dt * 9.5F / 3.0F : 0.5F, 1e-5F);
        // Re-initialising keeps the orientation: it moves by no more than this sample's turn.
        const double turn = glm::length(glm::dvec3(rate)) * dt;
        // A reset to the start orientation, which is upside down for level glasses, would be off
        // by about a half turn and fail here. The small extra allowance covers rounding and the
        // filter's own correction.
        EXPECT_LE(angle_between(*after, widen(*before)), turn + 1e-4);
    }
}

TEST(FusionAhrs, DisturbedReadingsAreRejectedThenTrustedAgain) {
    enum class Sensor { Accelerometer, Magnetometer };
    struct Case {
        Sensor sensor;
        double degrees;  // how far the reading is turned away from what the attitude implies
        int samples;     // of the disturbed reading
        bool ignored;    // after the last of them
        const char* why;
    };
    // The pair of 1000 and 1001 samples pins the end of the recovery period to a single reading:
    // the thousandth in a row is still ignored and the next one is used.
    const Case cases[] = {
        {Sensor::Accelerometer, 5.0, 1, false, "inside the 10° threshold"},
        {Sensor::Accelerometer, 20.0, 1, true, "outside it: a linear acceleration, not gravity"},
        {Sensor::Accelerometer, 20.0, 1000, true, "still rejected after the recovery period"},
        {Sensor::Accelerometer, 20.0, 1001, false, "then trusted again: the estimate is the suspect now"},
        {Sensor::Accelerometer, 180.0, 1, true, "a reading upside down is rejected at full strength"},
        {Sensor::Magnetometer, 10.0, 1, false, "inside the 20° threshold"},
        {Sensor::Magnetometer, 30.0, 1, true, "a field pulled aside by nearby iron"},
        {Sensor::Magnetometer, 30.0, 1001, false, "trusted again after the recovery period"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FusionAhrsFilter filter(kDefaults);
        Motion rest;
        rest.with_field = true;
        SyntheticImu imu(rest);
        // Five seconds is past the 3 s initialisation, and the three assertions make sure each
        // case starts from a settled filter that accepts both sensors.
        run(filter, imu, 5.0);
        ASSERT_FALSE(filter.ahrs().initialising());
        ASSERT_FALSE(filter.ahrs().accelerometer_ignored());
        ASSERT_FALSE(filter.ahrs().magnetometer_ignored());

        Sample sample = imu.next();
        const double angle = c.degrees * kDegree;
        if (c.sensor == Sensor::Accelerometer) {
            // Tilting the gravity reading about x puts it exactly the given angle away from the
            // level attitude's vertical.
            sample.accelerometer = glm::vec3(rotate(rx(angle), {0, 0, kGravity}));
        } else {
            // Turning the field about the vertical changes its horizontal direction by the given
            // angle and leaves its vertical part alone, so only the heading it implies is wrong.
            sample.magnetometer = glm::vec3(rotate(rz(angle), kEarthField * 48.0));
        }
        // The same sample is fed every time, so the disturbance is constant and the count of
        // readings is all that differs between the long and short cases.
        for (int i = 0; i < c.samples; ++i) {
            feed(filter, sample);
        }
        const auto& ahrs = filter.ahrs();
        EXPECT_EQ(c.sensor == Sensor::Accelerometer ? ahrs.accelerometer_ignored() : ahrs.magnetometer_ignored(),
                  c.ignored);
    }
}

TEST(FusionAhrs, RecoveryTriggerCountsUpByOneAndDownByNine) {
    // Rejections count up one at a time and acceptances drain nine at a time, so a sensor that
    // is disturbed one sample in ten never builds up towards recovery.
    struct Case {
        int rejected;  // 20° disturbed readings first
        int accepted;  // then good ones
        int trigger;
        const char* why;
    };
    // Traced for three good readings after 20 bad ones: 20, 11, 2, and then 0 instead of −7.
    const Case cases[] = {
        {20, 0, 20, "one per rejected reading"},
        {20, 1, 11, "nine off per accepted one"},
        {20, 3, 0, "never below zero"},
        {1001, 0, 1000, "never above the recovery period, where recovery starts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FusionAhrsFilter filter(kDefaults);
        SyntheticImu rest{Motion{}};
        run(filter, rest, kSettleSeconds);
        const glm::vec3 disturbed(rotate(rx(20.0 * kDegree), {0, 0, kGravity}));
        for (int i = 0; i < c.rejected; ++i) {
            // A zero rate keeps the attitude level while the readings are rejected, so each one
            // stays 20° off, beyond the 10° threshold.
            filter.update(glm::vec3(0.0F), disturbed, std::nullopt, 0.01F);
        }
        for (int i = 0; i < c.accepted; ++i) {
            feed(filter, rest.next());
        }
        EXPECT_EQ(filter.ahrs().acceleration_recovery_trigger(), c.trigger);
    }
}

TEST(FusionAhrs, HeadingStaysZeroWhileInitialisingWithoutAField) {
    struct Case {
        double start;  // seconds of rest before turning about the vertical at 1 rad/s for 1 s
        double yaw;    // expected turn of the output about its y axis
        const char* why;
    };
    // The second case ends its turn at about 1.9 + 0.01 + 1 = 2.91 s, just inside the 3 s
    // initialisation. The third begins its turn about a second after initialisation is over.
    const Case cases[] = {
        {1.0, 0.0, "while initialising the heading is pinned to 0"},
        {1.9, 0.0, "still initialising at 2.9 s"},
        {4.0, 1.0, "afterwards the gyroscope turns it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        FusionAhrsFilter filter(kDefaults);
        SyntheticImu rest{Motion{}};
        run(filter, rest, c.start);
        // A motionless sample reads the orientation without adding a turn of its own; the same is
        // done after the turn, so the two outputs differ by the turn alone.
        const auto before = filter.update(glm::vec3(0.0F), glm::vec3(0.0F, 0.0F, kGravity), std::nullopt, 0.01F);
        Motion turn;
        turn.rate = {0, 0, 1};
        SyntheticImu imu(turn);
        for (int i = 0; i < 100; ++i) {
            feed(filter, imu.next());
            if (filter.ahrs().initialising()) {
                // The pinning is checked on every initialising sample and not just at the end, so
                // a heading that drifts and then returns would also fail.
                ASSERT_NEAR(aerospace_yaw(filter.ahrs().quaternion()), 0.0, 1e-5) << "sample " << i;
            }
        }
        const auto after = filter.update(glm::vec3(0.0F), glm::vec3(0.0F, 0.0F, kGravity), std::nullopt, 0.01F);
        ASSERT_TRUE(before && after);
        // conjugate(before) · after is the rotation between the two outputs. One rad/s for 100
        // samples of 10 ms about the sensor's z has to appear as 1 rad about the output's y.
        EXPECT_LT(angle_between(hamilton(conjugate(widen(*before)), widen(*after)), ry(c.yaw)), 2e-3);
    }
}

}  // namespace
