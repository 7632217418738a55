#include "common/math.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

namespace {

using common::math::Quat;
using common::math::quat_xyzw;

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = kPi / 2;

// Written out here on purpose rather than taken from glm, so the tests do not share a possible
// mistake with the code under test: (x, y, z, w) ⊗ (x, y, z, w).
template <class T>
Quat<T> hamilton(const Quat<T>& a, const Quat<T>& b) {
    return quat_xyzw<T>(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
template <class T>
Quat<T> rx(T a) {
    return quat_xyzw<T>(std::sin(a / 2), 0, 0, std::cos(a / 2));
}
template <class T>
Quat<T> ry(T a) {
    return quat_xyzw<T>(0, std::sin(a / 2), 0, std::cos(a / 2));
}
template <class T>
Quat<T> rz(T a) {
    return quat_xyzw<T>(0, 0, std::sin(a / 2), std::cos(a / 2));
}

template <class T>
T max_diff(const Quat<T>& a, const Quat<T>& b) {
    return std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z), std::abs(a.w - b.w)});
}
// q and −q are the same orientation.
template <class T>
T max_diff_up_to_sign(const Quat<T>& a, const Quat<T>& b) {
    return std::min(max_diff(a, b), max_diff(a, -b));
}
template <class T>
std::string show(const Quat<T>& q) {
    return "(" + std::to_string(q.x) + ", " + std::to_string(q.y) + ", " + std::to_string(q.z) + ", " +
           std::to_string(q.w) + ")";
}
// Difference of two angles, ignoring whole turns.
double angle_diff(double a, double b) { return std::abs(std::remainder(a - b, 2 * kPi)); }

template <class T>
constexpr T tolerance();
template <>
constexpr float tolerance<float>() {
    return 2e-6F;
}
template <>
constexpr double tolerance<double>() {
    return 1e-14;
}

TEST(Quaternion, ComponentOrderIsXyzw) {
    // glm's constructor is (w, x, y, z); the named members must still say what quat_xyzw got.
    const auto q = quat_xyzw(0.1F, 0.2F, 0.3F, 0.9F);
    EXPECT_EQ(q.x, 0.1F);
    EXPECT_EQ(q.y, 0.2F);
    EXPECT_EQ(q.z, 0.3F);
    EXPECT_EQ(q.w, 0.9F);
    // And glm's product is the Hamilton product, in the same operand order.
    const auto p = quat_xyzw(0.5F, -0.1F, 0.7F, 0.2F);
    EXPECT_LT(max_diff(p * q, hamilton(p, q)), 1e-7F);
}

struct Angles {
    double yaw, pitch, roll;
    const char* why;
};

// Rows shared by the composition and the round-trip tests.
const Angles kAngleRows[] = {
    {0, 0, 0, "identity"},
    {0.7, 0, 0, "yaw alone"},
    {0, 0.7, 0, "pitch alone"},
    {0, 0, 0.7, "roll alone"},
    {0.3, -0.4, 1.1, "generic, all three"},
    {-2.9, 1.2, 3.0, "large yaw and roll"},
    {3.1, -1.5, -3.1, "close to ±π on yaw and roll"},
    {0.5, kHalfPi, 0, "pitch +π/2 exactly: gimbal lock"},
    {0.5, -kHalfPi, 0, "pitch −π/2 exactly: gimbal lock"},
    {1.0, kHalfPi, 0.4, "lock with both yaw and roll: only yaw − roll survives"},
    {-2.0, -kHalfPi, 2.5, "lock from below: only yaw + roll survives"},
    {0.8, kHalfPi - 1e-3, -0.6, "just short of the lock"},
    {0.8, -(kHalfPi - 1e-3), -0.6, "just short of the lock, below"},
    {-1.3, kHalfPi - 1e-6, 2.2, "a hair short of the lock: atan2 inputs are nearly zero"},
    {2.0, -(kHalfPi - 1e-6), -2.2, "a hair short of the lock, below"},
};

template <class T>
void check_composition() {
    for (const auto& row : kAngleRows) {
        SCOPED_TRACE(row.why);
        const T yaw = static_cast<T>(row.yaw), pitch = static_cast<T>(row.pitch), roll = static_cast<T>(row.roll);
        const auto q = common::math::quat_from_yxz(yaw, pitch, roll);
        const auto expected = hamilton(hamilton(ry(yaw), rx(pitch)), rz(roll));
        EXPECT_LT(max_diff(q, expected), tolerance<T>()) << show(q) << " vs " << show(expected);
    }
}

TEST(Yxz, IsRyThenRxThenRz) {
    check_composition<float>();
    check_composition<double>();
    // The order matters: for a generic row the other plausible orders give other rotations.
    const auto q = common::math::quat_from_yxz(0.3, -0.4, 1.1);
    EXPECT_GT(max_diff_up_to_sign(q, hamilton(hamilton(rz(1.1), rx(-0.4)), ry(0.3))), 0.01);
    EXPECT_GT(max_diff_up_to_sign(q, hamilton(hamilton(rx(-0.4), ry(0.3)), rz(1.1))), 0.01);
}

template <class T>
void check_round_trip(const Angles& row) {
    const T yaw = static_cast<T>(row.yaw), pitch = static_cast<T>(row.pitch), roll = static_cast<T>(row.roll);
    const auto q = common::math::quat_from_yxz(yaw, pitch, roll);
    const auto angles = common::math::yxz_from_quat(q);
    EXPECT_GE(angles.pitch, static_cast<T>(-kHalfPi));
    EXPECT_LE(angles.pitch, static_cast<T>(kHalfPi));
    const auto back = common::math::quat_from_yxz(angles.yaw, angles.pitch, angles.roll);
    EXPECT_LT(max_diff_up_to_sign(back, q), tolerance<T>())
        << show(q) << " -> " << angles.yaw << ", " << angles.pitch << ", " << angles.roll << " -> " << show(back);

    // Away from the lock the angles themselves are unique and must come back. The closer to the
    // lock, the more an ulp of the quaternion moves yaw and roll, so the bound grows with 1/cos.
    const double cos_pitch = std::cos(row.pitch);
    if (cos_pitch > 1e-4) {
        const double bound = 8 * static_cast<double>(tolerance<T>()) / cos_pitch;
        EXPECT_LT(angle_diff(angles.yaw, row.yaw), bound);
        EXPECT_LT(angle_diff(angles.pitch, row.pitch), 8 * static_cast<double>(tolerance<T>()));
        EXPECT_LT(angle_diff(angles.roll, row.roll), bound);
    }
}

TEST(Yxz, RoundTripReproducesTheQuaternion) {
    for (const auto& row : kAngleRows) {
        SCOPED_TRACE(row.why);
        check_round_trip<float>(row);
        check_round_trip<double>(row);
    }
}

TEST(Yxz, LockedAnglesPutTheTurnInYaw) {
    struct Case {
        double yaw, pitch, roll;
        double expected_yaw;  // roll comes back 0
        const char* why;
    };
    const Case cases[] = {
        {1.0, kHalfPi, 0.4, 0.6, "pitch +π/2: yaw − roll is what is defined"},
        {-2.0, -kHalfPi, 2.5, 0.5, "pitch −π/2: yaw + roll is what is defined"},
        {3.0, kHalfPi, -1.0, 4.0 - 2 * kPi, "the combined turn wraps into (−π, π]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto angles = common::math::yxz_from_quat(common::math::quat_from_yxz(c.yaw, c.pitch, c.roll));
        EXPECT_NEAR(angles.pitch, c.pitch, 1e-12);
        EXPECT_NEAR(angles.roll, 0.0, 1e-12);
        EXPECT_NEAR(angles.yaw, c.expected_yaw, 1e-12);
    }
}

TEST(Yxz, GridReproducesTheQuaternionEverywhere) {
    // Not only the hand-picked rows: a regular sweep that includes the lock and its
    // neighbourhood at several distances.
    const double pitches[] = {-kHalfPi, -kHalfPi + 1e-7, -kHalfPi + 1e-4, -1.2,   -0.5, 0, 0.5,
                              1.2,      kHalfPi - 1e-4,  kHalfPi - 1e-7,  kHalfPi};
    for (double pitch : pitches) {
        for (int i = -6; i <= 6; ++i) {
            for (int j = -6; j <= 6; ++j) {
                const Angles row{i * kPi / 6.5, pitch, j * kPi / 6.5, "grid"};
                SCOPED_TRACE(testing::Message() << row.yaw << ", " << row.pitch << ", " << row.roll);
                check_round_trip<float>(row);
                check_round_trip<double>(row);
            }
        }
    }
}

template <class T>
Quat<T> slerp_formula(const Quat<T>& p, const Quat<T>& q, T t) {
    const T theta = std::acos(p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w);
    const T a = std::sin((1 - t) * theta) / std::sin(theta), b = std::sin(t * theta) / std::sin(theta);
    return quat_xyzw<T>(a * p.x + b * q.x, a * p.y + b * q.y, a * p.z + b * q.z, a * p.w + b * q.w);
}

template <class T>
Quat<T> scaled(const Quat<T>& q, T s) {
    return quat_xyzw<T>(q.x * s, q.y * s, q.z * s, q.w * s);
}

template <class T>
void check_slerp() {
    const Quat<T> id = quat_xyzw<T>(0, 0, 0, 1);
    const Quat<T> a = common::math::quat_from_yxz<T>(T(0.3), T(-0.2), T(0.1));
    const Quat<T> b = common::math::quat_from_yxz<T>(T(1.2), T(0.4), T(-0.5));
    const Quat<T> near_a = hamilton(a, ry<T>(T(2e-4)));  // d = cos(1e-4) > 1 − 2⁻²³
    const T t = T(0.18);
    struct Case {
        Quat<T> p, q;
        Quat<T> expected;
        const char* why;
    };
    const Case cases[] = {
        // Same input twice: the step goes nowhere.
        {a, a, a, "identical inputs"},
        // General arc, compared with the formula written out.
        {id, b, slerp_formula(id, b, t), "general branch"},
        {a, b, slerp_formula(a, b, t), "general branch, neither input is the identity"},
        // −b is b: the step must take the short way, to the same point as towards b, not the long
        // way round through the other hemisphere.
        {a, -b, slerp_formula(a, b, t), "opposite hemisphere takes the shorter arc"},
        {id, -ry<T>(T(0.5)), ry<T>(T(0.18 * 0.5)), "opposite hemisphere, known answer"},
        // Inputs nearly parallel: the blend is normalised. Drifted (non-unit) inputs show it.
        {scaled(a, T(2)), scaled(near_a, T(2)), glm::normalize(a * (1 - t) + near_a * t),
         "near-parallel branch normalises"},
        // The arc is not normalised again: drifted inputs keep their drift.
        {id, scaled(b, T(1.01)), slerp_formula(id, scaled(b, T(1.01)), t), "general branch is not renormalised"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto out = common::math::smooth_slerp(c.p, c.q, 0.18);
        EXPECT_LT(max_diff(out, c.expected), 4 * tolerance<T>()) << show(out) << " vs " << show(c.expected);
    }
    // The drifted general row really is off unit length (so the row above means something).
    const auto drifted = common::math::smooth_slerp(id, scaled(b, T(1.01)), 0.18);
    EXPECT_GT(std::abs(glm::length(drifted) - 1), T(1e-4));
}

TEST(SmoothSlerp, FollowsTheFormula) {
    check_slerp<float>();
    check_slerp<double>();
}

}  // namespace
