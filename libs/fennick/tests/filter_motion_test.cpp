// What each filter makes of a known motion: a constant turn, a static tilt, a biased gyroscope.

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "fennick/filters.hpp"
#include "synthetic_imu.hpp"

namespace {

using namespace fennick_test;

TEST(ConstantRate, TurnsAboutTheMappedOutputAxis) {
    struct Case {
        glm::dvec3 sensor_axis;
        Quatd expected;  // after 2 s at 0.5 rad/s, in the output frame
        const char* why;
    };
    const Case cases[] = {
        {{1, 0, 0}, rx(-1.0), "sensor x is output −x"},
        {{0, 1, 0}, rz(1.0), "sensor y is output z"},
        {{0, 0, 1}, ry(1.0), "sensor z is output y, the engine's up"},
        {{0, 0, -1}, ry(-1.0), "the sign of the rate carries through"},
    };
    for (const Kind kind : kAllKinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name(kind)) + ": " + c.why);
            auto filter = make_settled(kind);
            Motion turn;
            turn.rate = c.sensor_axis * 0.5;
            turn.gyro_noise = 0.003;
            turn.accel_noise = 0.05;
            SyntheticImu imu(turn);
            const auto out = run(*filter, imu, 2.0);
            ASSERT_TRUE(out);
            EXPECT_LT(angle_between(*out, c.expected), 0.01) << show(*out) << " vs " << show(c.expected);
        }
    }
}

TEST(StaticTilt, ConvergesToTheGravityImpliedAttitude) {
    struct Case {
        Quatd attitude;   // sensor frame to earth frame, held still
        bool with_field;  // with a field the heading is observable too
        bool whole;       // compare the whole rotation, not only the tilt
        const char* why;
    };
    const Case cases[] = {
        {rx(0.5), false, true, "a tilt about one axis is reached along that axis, heading untouched"},
        {ry(-0.4), false, true, "the other horizontal axis, the other way"},
        {hamilton(rz(0.7), hamilton(rx(0.4), ry(-0.3))), false, false,
         "a compound tilt: without a field only gravity's direction is defined"},
        {hamilton(rz(0.8), hamilton(rx(0.4), ry(-0.3))), true, true, "with a field the whole attitude is"},
        {rx(2.5), false, false, "more than 90° over: the error starts large"},
        // Facing straight down or up, the heading is undefined and FusionAhrs's heading removal
        // meets gimbal lock; only the tilt can be checked.
        {ry(1.5707963), false, false, "facing straight down"},
        {ry(-1.5707963), false, false, "facing straight up"},
    };
    for (const Kind kind : {Kind::Madgwick, Kind::Mahony, Kind::FusionAhrs}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name(kind)) + ": " + c.why);
            auto filter = make(kind);
            Motion still;
            still.start = c.attitude;
            still.with_field = c.with_field;
            still.gyro_noise = 0.002;
            still.accel_noise = 0.05;
            SyntheticImu imu(still);
            const auto out = run(*filter, imu, 120.0);
            ASSERT_TRUE(out);
            const glm::dvec3 true_accel = rotate(conjugate(c.attitude), {0, 0, kGravity});
            EXPECT_LT(tilt_error(*out, true_accel), 0.01);
            if (c.whole) {
                const Quatd expected = to_output(c.attitude);
                EXPECT_LT(angle_between(*out, expected), 0.015) << show(*out) << " vs " << show(expected);
            }
        }
    }
}

TEST(Mahony, IntegralTermCancelsAConstantGyroscopeOffset) {
    struct Case {
        double ki;
        glm::dvec3 offset;  // rad/s, the same on every reading
        bool with_field;
        double min_error, max_error;  // attitude error after 120 s at rest, radians
        const char* why;
    };
    const Case cases[] = {
        // Steady state: offset + kp·e = 0, so sin(error) = 0.02 / 0.5.
        {0.0, {0.02, 0, 0}, false, 0.035, 0.045, "without the integral an offset leaves a standing tilt"},
        {0.1, {0.02, 0, 0}, false, 0.0, 0.003, "the integral learns the offset and the tilt goes"},
        {0.1, {0.0, -0.015, 0}, false, 0.0, 0.003, "the other horizontal axis"},
        {0.1, {0.01, 0, 0.02}, true, 0.0, 0.003, "with a field even an offset about the vertical is learnt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fennick::MahonyFilter filter(fennick::MahonySettings{0.5, c.ki});
        Motion still;
        still.gyro_offset = c.offset;
        still.with_field = c.with_field;
        still.gyro_noise = 0.001;
        still.accel_noise = 0.02;
        SyntheticImu imu(still);
        const auto out = run(filter, imu, 120.0);
        ASSERT_TRUE(out);
        // Without a field the heading random-walks with the gyroscope noise; only tilt counts.
        const double error = c.with_field ? angle_between(*out, identity()) : tilt_error(*out, {0.0, 0.0, kGravity});
        EXPECT_GE(error, c.min_error);
        EXPECT_LE(error, c.max_error);
    }
}

TEST(Mahony, ANewBiasDropsTheLearntOffsetButKeepsTheAttitude) {
    // The integral has learnt a gyroscope offset; then the caller starts removing that offset
    // itself. Kept, the integral would now count the offset twice and tilt the view by
    // offset / kp before learning it away again.
    struct Case {
        bool told;                  // bias_changed() called when the caller's bias changed
        double min_turn, max_turn;  // radians, the largest turn in the 20 s after the change
        const char* why;
    };
    const Case cases[] = {
        {true, 0.0, 0.002, "told: the integral starts again from zero and nothing moves"},
        {false, 0.02, 1.0, "not told: the stale integral turns the attitude"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fennick::MahonyFilter filter(fennick::MahonySettings{0.5, 0.1});
        Motion biased;
        biased.start = hamilton(rx(0.3), ry(-0.2));
        biased.gyro_offset = {0.02, -0.015, 0.0};
        SyntheticImu learning(biased);
        const auto before = run(filter, learning, 120.0);
        ASSERT_TRUE(before);
        if (c.told) filter.bias_changed();

        Motion calibrated = biased;
        calibrated.gyro_offset = glm::dvec3(0.0);
        SyntheticImu imu(calibrated);
        const auto first = feed(filter, imu.next());
        ASSERT_TRUE(first);
        EXPECT_LT(angle_between(*first, widen(*before)), 1e-3) << "the attitude itself is kept";
        double turn = 0.0;  // the farthest the attitude gets from where it was
        for (int i = 0; i < 2000; ++i) {
            const auto out = feed(filter, imu.next());
            ASSERT_TRUE(out);
            turn = std::max(turn, angle_between(*out, widen(*before)));
        }
        EXPECT_GE(turn, c.min_turn);
        EXPECT_LE(turn, c.max_turn);
    }
}

TEST(Filters, ANewBiasKeepsTheAttitude) {
    // Whatever a filter drops when the caller's bias changes, the attitude is not part of it.
    for (const Kind kind : kAllKinds) {
        SCOPED_TRACE(name(kind));
        auto filter = make(kind);
        Motion still;
        still.start = hamilton(rx(0.4), ry(0.3));
        SyntheticImu imu(still);
        const auto before = run(*filter, imu, 10.0);
        ASSERT_TRUE(before);
        filter->bias_changed();
        const auto after = feed(*filter, imu.next());
        ASSERT_TRUE(after);
        EXPECT_LT(angle_between(*after, widen(*before)), 1e-3) << show(*after) << " vs " << show(*before);
    }
}

}  // namespace
