// The corners of the filter contract: odd time steps, readings without a direction, non-finite
// and absurd readings, reset, and the factory.

#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "fennick/filters.hpp"
#include "fennick/fusion_ahrs.hpp"
#include "synthetic_imu.hpp"

namespace {

using namespace fennick_test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

const glm::vec3 kLevel(0.0F, 0.0F, static_cast<float>(kGravity));  // resting reading, level glasses
const glm::vec3 kYawRate(0.0F, 0.0F, 1.0F);                        // 1 rad/s about the sensor's up

TEST(PlainFilter, OneStepAboutSensorZIsAnOutputYawTurn) {
    fennick::PlainFilter filter;
    const auto out = filter.update(kYawRate, glm::vec3(0.0F), std::nullopt, 0.01F);
    ASSERT_TRUE(out);
    EXPECT_NEAR(out->x, 0.0F, 2e-7F);
    EXPECT_NEAR(out->y, std::sin(0.005F), 2e-7F);
    EXPECT_NEAR(out->z, 0.0F, 2e-7F);
    EXPECT_NEAR(out->w, std::cos(0.005F), 2e-7F);
}

TEST(Filters, TimeStepRules) {
    struct Case {
        Kind kind;
        float dt;
        std::optional<double> turn;  // yaw the sample adds at 1 rad/s; nothing: no rotation
        const char* why;
    };
    const Case cases[] = {
        {Kind::Plain, 0.002F, 0.002, "integrates the given step"},
        {Kind::Plain, 0.0F, 0.0, "dt ≤ 0 returns the rotation unchanged"},
        {Kind::Plain, -0.01F, 0.0, "a step backwards in time too"},
        {Kind::Plain, 0.5F, 0.5, "no upper limit: the bridge drops long gaps before the filter"},
        {Kind::Plain, kNaN, std::nullopt, "a NaN step makes NaN components: no rotation, the old one stays"},
        {Kind::Madgwick, 0.002F, 0.01, "the period of the first sample (10 ms) stays with the core"},
        {Kind::Madgwick, 0.0F, 0.01, "the core's period, whatever the step"},
        {Kind::Mahony, 0.002F, 0.01, "the same period rule as Madgwick"},
        {Kind::Mahony, kNaN, 0.01, "NaN is no step either"},
        {Kind::FusionAhrs, 0.002F, 0.002, "FusionAhrs takes every usable step as it comes"},
        {Kind::FusionAhrs, 0.0F, 0.01, "a zero step counts as 10 ms"},
        {Kind::FusionAhrs, 0.1F, 0.01, "0.1 s is already too long"},
        {Kind::FusionAhrs, kNaN, 0.01, "NaN counts as 10 ms"},
        {Kind::FusionAhrs, kInf, 0.01, "so does infinity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name(c.kind)) + ": " + c.why);
        auto filter = make_settled(c.kind);
        const auto before = filter->update(glm::vec3(0.0F), kLevel, std::nullopt, 0.01F);
        ASSERT_TRUE(before);
        const auto after = filter->update(kYawRate, kLevel, std::nullopt, c.dt);
        ASSERT_EQ(after.has_value(), c.turn.has_value());
        if (after) {
            // Madgwick's normalised gradient jitters by beta × period even at the optimum.
            const Quatd turned = hamilton(conjugate(widen(*before)), widen(*after));
            EXPECT_LT(angle_between(turned, ry(*c.turn)), 1e-3) << show(turned);
        }
    }
}

TEST(Filters, MadgwickFixesItsPeriodAtTheFirstSampleAfterReset) {
    // Reset forgets the period, so the next sample's step is the new one.
    fennick::MadgwickFilter filter(fennick::MadgwickSettings{0.025});
    filter.update(kYawRate, kLevel, std::nullopt, 0.01F);
    filter.reset();
    const auto first = filter.update(kYawRate, kLevel, std::nullopt, 0.002F);
    const auto second = filter.update(kYawRate, kLevel, std::nullopt, 0.05F);
    ASSERT_TRUE(first && second);
    EXPECT_LT(angle_between(*first, ry(0.002)), 1e-6);
    EXPECT_LT(angle_between(*second, ry(0.004)), 1e-6);
}

TEST(Filters, ReadingsWithoutDirection) {
    enum class Zero { Accelerometer, Magnetometer };
    struct Case {
        Kind kind;
        Zero zero;
        bool rotates;  // gives a rotation (which then includes the gyroscope's turn)
        const char* why;
    };
    const Case cases[] = {
        {Kind::Plain, Zero::Accelerometer, true, "the plain filter never looks at the accelerometer"},
        {Kind::Madgwick, Zero::Accelerometer, false, "no gravity direction: the step fails, the state stays"},
        {Kind::Mahony, Zero::Accelerometer, false, "likewise"},
        {Kind::FusionAhrs, Zero::Accelerometer, true, "FusionAhrs ignores the reading and integrates the gyroscope"},
        {Kind::Plain, Zero::Magnetometer, true, "nor at the magnetometer"},
        {Kind::Madgwick, Zero::Magnetometer, false, "a given but empty field fails the step too"},
        {Kind::Mahony, Zero::Magnetometer, false, "likewise"},
        {Kind::FusionAhrs, Zero::Magnetometer, true, "FusionAhrs ignores the field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name(c.kind)) + ": " + c.why);
        auto filter = make_settled(c.kind, true);
        auto twin = make_settled(c.kind, true);
        const glm::vec3 field = glm::vec3(rotate(identity(), kEarthField) * 48.0);
        const auto before = filter->update(glm::vec3(0.0F), kLevel, field, 0.01F);
        twin->update(glm::vec3(0.0F), kLevel, field, 0.01F);
        ASSERT_TRUE(before);

        const bool no_accel = c.zero == Zero::Accelerometer;
        const auto out = filter->update(kYawRate, no_accel ? glm::vec3(0.0F) : kLevel,
                                        no_accel ? field : glm::vec3(0.0F), 0.01F);
        ASSERT_EQ(out.has_value(), c.rotates);
        if (out) {
            EXPECT_LT(angle_between(hamilton(conjugate(widen(*before)), widen(*out)), ry(0.01)), 1e-3);
            continue;
        }
        // A failed step left no trace: the next sample gives what the twin, which never saw
        // the empty reading, gives.
        const auto next = filter->update(glm::vec3(0.0F), kLevel, field, 0.01F);
        const auto twin_next = twin->update(glm::vec3(0.0F), kLevel, field, 0.01F);
        ASSERT_TRUE(next && twin_next);
        EXPECT_EQ(widen(*next), widen(*twin_next));
    }
}

TEST(Filters, FusionAhrsSetsIgnoredFlagsForEmptyReadings) {
    fennick::FusionAhrsFilter filter(fennick::FusionAhrsSettings{0.5F, 0.0F, 10.0F, 20.0F});
    filter.update(glm::vec3(0.0F), glm::vec3(0.0F), glm::vec3(0.0F), 0.01F);
    EXPECT_TRUE(filter.ahrs().accelerometer_ignored());
    EXPECT_TRUE(filter.ahrs().magnetometer_ignored());
    // Nothing to feed back, and no rate: the orientation stays where it started.
    EXPECT_EQ(widen(filter.ahrs().quaternion()), identity());
}

TEST(Filters, NonFiniteReadingsNeverComeOutAsNaN) {
    // The bridge drops non-finite samples, so this is about damage control: whatever a filter
    // does with its state, no NaN may reach the camera.
    enum class Expect { Nothing, Identity, HalfTurnX, Finite };
    struct Case {
        Kind kind;
        glm::vec3 gyroscope;
        glm::vec3 accelerometer;
        std::optional<glm::vec3> magnetometer;
        Expect expect;
        const char* why;
    };
    const glm::vec3 zero(0.0F);
    const glm::vec3 nan(kNaN, 0.0F, 0.0F);
    const glm::vec3 inf(0.0F, kInf, 0.0F);
    const Case cases[] = {
        {Kind::Plain, nan, kLevel, std::nullopt, Expect::Nothing, "a NaN rate: no rotation, the old one stays"},
        {Kind::Plain, inf, kLevel, std::nullopt, Expect::Nothing, "an infinite rate: sin(∞) is NaN"},
        {Kind::Madgwick, zero, nan, std::nullopt, Expect::Identity, "a poisoned core reports the identity"},
        {Kind::Madgwick, inf, kLevel, std::nullopt, Expect::Identity, "an infinite rate poisons it too"},
        {Kind::Mahony, zero, inf, std::nullopt, Expect::Identity, "∞/∞ in the normalisation"},
        {Kind::Mahony, zero, kLevel, nan, Expect::Identity, "a NaN field"},
        {Kind::FusionAhrs, nan, kLevel, std::nullopt, Expect::HalfTurnX, "a poisoned FusionAhrs reports a half turn"},
        {Kind::FusionAhrs, zero, glm::vec3(1.0F, kNaN, 9.0F), std::nullopt, Expect::Finite,
         "a non-finite accelerometer reading is ignored like a missing one"},
        {Kind::FusionAhrs, zero, kLevel, inf, Expect::Finite, "so is a non-finite field"},
        {Kind::FusionAhrs, inf, kLevel, std::nullopt, Expect::Finite, "an infinite rate saturates like a huge one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name(c.kind)) + ": " + c.why);
        auto filter = make_settled(c.kind);
        const auto out = filter->update(c.gyroscope, c.accelerometer, c.magnetometer, 0.01F);
        if (out) {
            EXPECT_FALSE(has_nan(*out)) << show(*out);
        }
        switch (c.expect) {
            case Expect::Nothing: EXPECT_FALSE(out); break;
            case Expect::Identity:
                ASSERT_TRUE(out);
                EXPECT_EQ(widen(*out), identity());
                break;
            case Expect::HalfTurnX:
                ASSERT_TRUE(out);
                EXPECT_EQ(widen(*out), xyzw(1, 0, 0, 0));
                break;
            case Expect::Finite:
                ASSERT_TRUE(out);
                EXPECT_TRUE(all_finite(*out)) << show(*out);
                break;
        }
    }
}

TEST(Filters, NonFiniteRateLeavesThePlainRotationAlone) {
    // The plain filter keeps its rotation through a NaN sample, so the next good one continues
    // from where it was.
    fennick::PlainFilter filter;
    filter.update(kYawRate, kLevel, std::nullopt, 0.01F);
    filter.update(glm::vec3(kNaN), kLevel, std::nullopt, 0.01F);
    const auto out = filter.update(kYawRate, kLevel, std::nullopt, 0.01F);
    ASSERT_TRUE(out);
    EXPECT_LT(angle_between(*out, ry(0.02)), 1e-6);
}

TEST(Filters, AbsurdButFiniteReadingsNeverBreakAFilter) {
    // Readings drawn from the extremes of float (subnormal, huge, the largest value), in every
    // combination a seeded generator comes up with. Every output must be finite, and afterwards
    // an ordinary stream must still be followed: a state that went NaN would be stuck on its
    // fallback rotation (or give nothing, for the plain filter).
    const float extremes[] = {0.0F, kTiny, -kTiny, 1e-30F, -1e-30F, 1.0F, -1.0F, 9.81F, 1e20F, -1e20F, kMax, -kMax};
    const float steps[] = {kTiny, 1e-6F, 0.01F, 0.099F, 0.0F, -1.0F, 1e30F, kMax};
    for (const Kind kind : kAllKinds) {
        SCOPED_TRACE(name(kind));
        auto filter = make(kind);
        // One ordinary first sample, so Madgwick and Mahony fix a sensible period.
        filter->update(glm::vec3(0.0F), kLevel, std::nullopt, 0.01F);
        std::mt19937 random(7);
        std::uniform_int_distribution<std::size_t> pick_value(0, std::size(extremes) - 1);
        std::uniform_int_distribution<std::size_t> pick_step(0, std::size(steps) - 1);
        const auto vec = [&] {
            return glm::vec3(extremes[pick_value(random)], extremes[pick_value(random)], extremes[pick_value(random)]);
        };
        for (int i = 0; i < 5000; ++i) {
            const glm::vec3 gyroscope = vec();
            const glm::vec3 accelerometer = vec();
            const std::optional<glm::vec3> magnetometer = i % 2 == 0 ? std::optional(vec()) : std::nullopt;
            const auto out = filter->update(gyroscope, accelerometer, magnetometer, steps[pick_step(random)]);
            if (out) {
                ASSERT_TRUE(all_finite(*out)) << "sample " << i << ": " << show(*out);
            }
        }

        Motion still;
        still.start = hamilton(rx(0.5), ry(0.3));
        still.accel_noise = 0.05;
        SyntheticImu imu(still);
        if (kind == Kind::Plain) {
            // Gyroscope only: it must still turn by exactly what it is told.
            const auto before = filter->update(glm::vec3(0.0F), kLevel, std::nullopt, 0.01F);
            const auto after = filter->update(kYawRate, kLevel, std::nullopt, 0.01F);
            ASSERT_TRUE(before && after);
            EXPECT_LT(angle_between(hamilton(conjugate(widen(*before)), widen(*after)), ry(0.01)), 1e-5);
            continue;
        }
        const auto out = run(*filter, imu, 150.0);
        ASSERT_TRUE(out);
        EXPECT_LT(tilt_error(*out, rotate(conjugate(still.start), {0, 0, kGravity})), 0.02) << show(*out);
    }
}

TEST(Filters, ResetReturnsToTheStartState) {
    // A used filter after reset and a fresh one must agree bit for bit on what follows.
    for (const Kind kind : kAllKinds) {
        SCOPED_TRACE(name(kind));
        auto used = make(kind);
        Motion wobble;
        wobble.start = rx(0.3);
        wobble.rate = {0.2, -0.4, 0.3};
        wobble.with_field = true;
        wobble.gyro_offset = {0.01, 0.0, 0.0};
        SyntheticImu first(wobble);
        run(*used, first, 2.0);
        used->reset();

        auto fresh = make(kind);
        wobble.dt = 0.005;  // a different period, which Madgwick and Mahony must pick up again
        SyntheticImu a(wobble), b(wobble);
        for (int i = 0; i < 600; ++i) {
            const auto from_used = feed(*used, a.next());
            const auto from_fresh = feed(*fresh, b.next());
            ASSERT_EQ(from_used.has_value(), from_fresh.has_value());
            if (from_used) {
                ASSERT_EQ(widen(*from_used), widen(*from_fresh)) << "sample " << i;
            }
        }
    }
}

TEST(Filters, FactoryBuildsTheChosenFilter) {
    struct Case {
        fennick::FilterSettings settings;
        bool plain, madgwick, mahony, fusion;
        const char* why;
    };
    const Case cases[] = {
        {fennick::PlainSettings{}, true, false, false, false, "the default choice"},
        {fennick::MadgwickSettings{0.1}, false, true, false, false, "beta"},
        {fennick::MahonySettings{1.0, 0.01}, false, false, true, false, "kp and ki"},
        {fennick::FusionAhrsSettings{0.5F, 2000.0F, 10.0F, 20.0F}, false, false, false, true, "four settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto filter = fennick::create_orientation_filter(c.settings);
        ASSERT_TRUE(filter);
        EXPECT_EQ(dynamic_cast<const fennick::PlainFilter*>(filter.get()) != nullptr, c.plain);
        EXPECT_EQ(dynamic_cast<const fennick::MadgwickFilter*>(filter.get()) != nullptr, c.madgwick);
        EXPECT_EQ(dynamic_cast<const fennick::MahonyFilter*>(filter.get()) != nullptr, c.mahony);
        EXPECT_EQ(dynamic_cast<const fennick::FusionAhrsFilter*>(filter.get()) != nullptr, c.fusion);
    }
}

}  // namespace
