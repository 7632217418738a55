#include "fennick/fusion_ahrs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>

#include <glm/geometric.hpp>

namespace fennick {

namespace {

using common::math::quat_xyzw;

constexpr float kInitialGain = 10.0F;
// Seconds of summed time steps the gain takes to ramp from kInitialGain down to the setting.
constexpr float kInitialisationPeriod = 3.0F;
constexpr float kHalfRadiansPerDegree = 0.5F * common::math::radians_per_degree<float>;
constexpr float kNoLimit = std::numeric_limits<float>::max();
constexpr float kLargestReading = std::numeric_limits<float>::max();

float internal_gyroscope_range(float degrees_per_second) {
    // 0 means no limit. A negative or NaN range has no meaning either; treating it as no limit
    // rather than "every reading saturates" keeps the filter from re-initialising forever.
    if (!(degrees_per_second > 0.0F)) {
        return kNoLimit;
    }
    // A little below the sensor's full scale: a reading that close to it is probably clipped.
    return 0.98F * degrees_per_second;
}

// The squared length of the half feedback at the rejection angle: the half feedback is
// ½ sin(error) long, so comparing squares avoids a square root per sample.
float internal_rejection(float degrees) {
    if (degrees == 0.0F) {
        return kNoLimit;
    }
    const float half_sine = 0.5F * std::sin(degrees * common::math::radians_per_degree<float>);
    return half_sine * half_sine;
}

// Normalising by way of the largest component keeps tiny (subnormal) and huge readings from
// underflowing or overflowing the sum of squares, which would otherwise give 0 × ∞ = NaN for a
// perfectly finite reading. A vector with no direction, or with a non-finite component, comes
// back as zero, so such a reading is ignored like a missing one.
glm::vec3 normalise_or_zero(const glm::vec3& v) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
        return glm::vec3(0.0F);
    }
    const float largest = std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
    if (largest == 0.0F) {
        return glm::vec3(0.0F);
    }
    const glm::vec3 scaled = v / largest;
    return scaled / std::sqrt(glm::dot(scaled, scaled));
}

Rotation normalise(const Rotation& q) {
    const float largest = std::max({std::abs(q.x), std::abs(q.y), std::abs(q.z), std::abs(q.w)});
    if (!(largest > 0.0F) || largest > kLargestReading) {
        return q;  // only reachable from non-finite readings, which poison the state anyway
    }
    const Rotation scaled = q / largest;
    return scaled / std::sqrt(glm::dot(scaled, scaled));
}

// A unit vector at right angles to v (v must not be zero): v crossed with the axis it leans on
// least, which is never close to parallel to v.
glm::vec3 any_perpendicular(const glm::vec3& v) {
    const glm::vec3 size(std::abs(v.x), std::abs(v.y), std::abs(v.z));
    glm::vec3 axis(0.0F);
    if (size.x <= size.y && size.x <= size.z) {
        axis.x = 1.0F;
    } else if (size.y <= size.z) {
        axis.y = 1.0F;
    } else {
        axis.z = 1.0F;
    }
    return normalise_or_zero(glm::cross(v, axis));
}

// The feedback that turns the estimate towards the measured direction: sensor × reference,
// whose length is |reference| sin(error). Beyond 90° that length shrinks again as the error
// grows, so the unit cross product is used instead and the correction stays at full strength.
// At exactly 180° the cross product has no direction (normalising it would give NaN); any axis
// at right angles turns the estimate round, so one is picked. That case is real: the filter
// starts at the identity, which for level glasses is exactly upside down in this convention.
glm::vec3 feedback(const glm::vec3& sensor, const glm::vec3& reference) {
    const glm::vec3 cross = glm::cross(sensor, reference);
    if (glm::dot(sensor, reference) < 0.0F) {
        const glm::vec3 axis = normalise_or_zero(cross);
        return axis == glm::vec3(0.0F) ? any_perpendicular(reference) : axis;
    }
    return cross;
}

// Half of gravity's direction in the sensor frame, north-east-down: half the earth's "up" (−z),
// that is −½ times the bottom row of the rotation matrix.
glm::vec3 half_gravity_of(const Rotation& q) {
    return {q.w * q.y - q.x * q.z, -(q.y * q.z + q.w * q.x), 0.5F - q.w * q.w - q.z * q.z};
}

// Half of the earth's west in the sensor frame, north-east-down: −½ times the middle row. The
// measured counterpart is gravity × field, which points west whatever the field's dip.
glm::vec3 half_magnetic_of(const Rotation& q) {
    return {-(q.x * q.y + q.w * q.z), 0.5F - q.w * q.w - q.y * q.y, q.w * q.x - q.y * q.z};
}

// The rejection and recovery rule shared by both sensors. A reading whose error exceeds the
// threshold is ignored, but every ignored sample adds 1 to the trigger and every accepted one
// takes 9 off it. When rejection has gone on for longer than the period (the trigger passes the
// timeout), the filter concludes that its own estimate is wrong rather than the sensor, accepts
// the reading, and keeps accepting (timeout 0) until the trigger has drained.
// Returns whether the reading is ignored.
bool reject_or_recover(float error_squared, float threshold, bool initialising, std::int32_t& trigger,
                       std::int32_t& timeout) {
    bool ignored = true;
    if (initialising || error_squared <= threshold) {
        ignored = false;
        trigger -= 9;
    } else {
        trigger += 1;
    }
    if (trigger > timeout) {
        timeout = 0;
        ignored = false;
    } else {
        timeout = FusionAhrs::kRecoveryTriggerPeriod;
    }
    trigger = std::clamp(trigger, std::int32_t{0}, FusionAhrs::kRecoveryTriggerPeriod);
    return ignored;
}

float squared(const glm::vec3& v) { return glm::dot(v, v); }

// The orientation with the given roll and pitch and yaw 0, in the aerospace order
// (orientation = Rz(yaw) · Ry(pitch) · Rx(roll)): Ry(pitch) ⊗ Rx(roll).
Rotation from_roll_pitch(float roll, float pitch) {
    const float sp = std::sin(pitch / 2.0F), cp = std::cos(pitch / 2.0F);
    const float sr = std::sin(roll / 2.0F), cr = std::cos(roll / 2.0F);
    return quat_xyzw(cp * sr, sp * cr, -sp * sr, cp * cr);
}

// Replaces the yaw of an orientation by 0 and keeps its roll and pitch, taken in the aerospace
// order (orientation = Rz(yaw) · Ry(pitch) · Rx(roll)).
Rotation without_heading(const Rotation& q) {
    const float m20 = 2.0F * (q.x * q.z - q.w * q.y);
    const float m21 = 2.0F * (q.y * q.z + q.w * q.x);
    const float m22 = 1.0F - 2.0F * (q.x * q.x + q.y * q.y);
    if (std::abs(m20) >= 1.0F) {
        // Gimbal lock: only roll − yaw (pitch up) or roll + yaw (pitch down) is defined, and
        // with the yaw dropped roll takes all of it. Reading it from the middle row also keeps
        // asin away from arguments that rounding pushed past ±1.
        const float m11 = 1.0F - 2.0F * (q.x * q.x + q.z * q.z);
        const float m12 = 2.0F * (q.y * q.z - q.w * q.x);
        const float pitch = m20 > 0.0F ? -std::numbers::pi_v<float> / 2.0F : std::numbers::pi_v<float> / 2.0F;
        return from_roll_pitch(std::atan2(-m12, m11), pitch);
    }
    return from_roll_pitch(std::atan2(m21, m22), -std::asin(m20));
}

// The orientation whose rotation matrix (sensor to earth) has the rows north, east and down:
// the earth's axes seen from the sensor, which must be unit length and at right angles. Taken
// from the diagonal's largest element so that no square root nears zero; w is kept
// non-negative, so one attitude always gives the same quaternion.
Rotation from_rows(const glm::vec3& north, const glm::vec3& east, const glm::vec3& down) {
    const float m00 = north.x, m01 = north.y, m02 = north.z;
    const float m10 = east.x, m11 = east.y, m12 = east.z;
    const float m20 = down.x, m21 = down.y, m22 = down.z;
    const auto unsigned_quaternion = [&]() -> Rotation {
        if (const float trace = m00 + m11 + m22; trace > 0.0F) {
            const float s = 2.0F * std::sqrt(1.0F + trace);  // 4w
            return quat_xyzw((m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25F * s);
        }
        if (m00 > m11 && m00 > m22) {
            const float s = 2.0F * std::sqrt(1.0F + m00 - m11 - m22);  // 4x
            return quat_xyzw(0.25F * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s);
        }
        if (m11 > m22) {
            const float s = 2.0F * std::sqrt(1.0F + m11 - m00 - m22);  // 4y
            return quat_xyzw((m01 + m10) / s, 0.25F * s, (m12 + m21) / s, (m02 - m20) / s);
        }
        const float s = 2.0F * std::sqrt(1.0F + m22 - m00 - m11);  // 4z
        return quat_xyzw((m02 + m20) / s, (m12 + m21) / s, 0.25F * s, (m10 - m01) / s);
    };
    const Rotation q = normalise(unsigned_quaternion());
    return q.w < 0.0F ? -q : q;
}

}  // namespace

FusionAhrs::FusionAhrs(const FusionAhrsSettings& settings) noexcept
    : gain_(settings.gain),
      gyroscope_range_(internal_gyroscope_range(settings.gyroscope_range)),
      acceleration_rejection_(internal_rejection(settings.acceleration_rejection)),
      magnetic_rejection_(internal_rejection(settings.magnetic_rejection)) {
    // Without a gain the sensors never correct anything, and without a recovery period a
    // rejected sensor could never come back: either way rejecting readings makes no sense.
    if (gain_ == 0.0F || kRecoveryTriggerPeriod == 0) {
        acceleration_rejection_ = kNoLimit;
        magnetic_rejection_ = kNoLimit;
    }
    reset();
}

void FusionAhrs::reset() noexcept {
    quaternion_ = quat_xyzw(0.0F, 0.0F, 0.0F, 1.0F);
    accelerometer_ = glm::vec3(0.0F);
    // Start by trusting the accelerometer (and magnetometer) a lot, so the first seconds find
    // the attitude quickly, then ease off linearly to the configured gain.
    ramped_gain_ = kInitialGain;
    ramped_gain_step_ = (kInitialGain - gain_) / kInitialisationPeriod;
    half_accelerometer_feedback_ = glm::vec3(0.0F);
    half_magnetometer_feedback_ = glm::vec3(0.0F);
    acceleration_recovery_trigger_ = 0;
    acceleration_recovery_timeout_ = kRecoveryTriggerPeriod;
    magnetic_recovery_trigger_ = 0;
    magnetic_recovery_timeout_ = kRecoveryTriggerPeriod;
    initialising_ = true;
    angular_rate_recovery_ = false;
    accelerometer_ignored_ = false;
    magnetometer_ignored_ = false;
}

bool FusionAhrs::start_from(const glm::vec3& accelerometer, const glm::vec3& magnetometer) noexcept {
    // At rest the accelerometer reads "up", so the earth's down seen from the sensor is its
    // opposite; east is at right angles to down and to the field (whatever the field's dip),
    // and north completes the frame. The field's own length does not matter.
    const glm::vec3 down = -normalise_or_zero(accelerometer);
    if (down == glm::vec3(0.0F)) {
        return false;
    }
    const glm::vec3 east = normalise_or_zero(glm::cross(down, magnetometer));
    if (east == glm::vec3(0.0F)) {
        // No field, or one along gravity, which carries no heading: roll and pitch alone.
        // With down = (−sin pitch, cos pitch sin roll, cos pitch cos roll) as the bottom row.
        quaternion_ = from_roll_pitch(std::atan2(down.y, down.z), std::asin(std::clamp(-down.x, -1.0F, 1.0F)));
    } else {
        quaternion_ = from_rows(glm::cross(east, down), east, down);
    }
    return true;
}

void FusionAhrs::update(const glm::vec3& gyroscope, const glm::vec3& accelerometer, const glm::vec3& magnetometer,
                        float dt) noexcept {
    accelerometer_ = accelerometer;

    // A saturated gyroscope has lost track of the motion: start over from the current
    // orientation with the high initial gain so the accelerometer pulls it back quickly.
    if (std::abs(gyroscope.x) > gyroscope_range_ || std::abs(gyroscope.y) > gyroscope_range_ ||
        std::abs(gyroscope.z) > gyroscope_range_) {
        const Rotation kept = quaternion_;
        reset();
        quaternion_ = kept;
        angular_rate_recovery_ = true;
    }

    if (initialising_) {
        ramped_gain_ -= ramped_gain_step_ * dt;
        // Done once the ramp reaches the gain. "Reaches", not "falls below": with a gain of
        // exactly 10 the ramp has no slope and would never fall below it, pinning the heading
        // and disabling rejection for good. For any other gain the two differ on one sample
        // at most.
        if (ramped_gain_ <= gain_ || gain_ == 0.0F) {
            ramped_gain_ = gain_;
            initialising_ = false;
            angular_rate_recovery_ = false;
        }
    }

    const glm::vec3 half_gravity = half_gravity_of(quaternion_);

    glm::vec3 applied_accelerometer(0.0F);
    accelerometer_ignored_ = true;
    if (accelerometer != glm::vec3(0.0F)) {
        half_accelerometer_feedback_ = feedback(normalise_or_zero(accelerometer), half_gravity);
        accelerometer_ignored_ = reject_or_recover(squared(half_accelerometer_feedback_), acceleration_rejection_,
                                                   initialising_, acceleration_recovery_trigger_,
                                                   acceleration_recovery_timeout_);
        if (!accelerometer_ignored_) {
            applied_accelerometer = half_accelerometer_feedback_;
        }
    }

    glm::vec3 applied_magnetometer(0.0F);
    magnetometer_ignored_ = true;
    if (magnetometer != glm::vec3(0.0F)) {
        // A field along gravity carries no heading: its direction is zero and so is the feedback.
        half_magnetometer_feedback_ = feedback(normalise_or_zero(glm::cross(half_gravity, magnetometer)),
                                               half_magnetic_of(quaternion_));
        magnetometer_ignored_ = reject_or_recover(squared(half_magnetometer_feedback_), magnetic_rejection_,
                                                  initialising_, magnetic_recovery_trigger_,
                                                  magnetic_recovery_timeout_);
        if (!magnetometer_ignored_) {
            applied_magnetometer = half_magnetometer_feedback_;
        }
    }

    const glm::vec3 half_rate = gyroscope * kHalfRadiansPerDegree +
                                (applied_accelerometer + applied_magnetometer) * ramped_gain_;
    const glm::vec3 step = half_rate * dt;
    quaternion_ = normalise(quaternion_ + quaternion_ * quat_xyzw(step.x, step.y, step.z, 0.0F));
}

void FusionAhrs::update_no_magnetometer(const glm::vec3& gyroscope, const glm::vec3& accelerometer, float dt) noexcept {
    update(gyroscope, accelerometer, glm::vec3(0.0F), dt);
    magnetometer_ignored_ = true;
    half_magnetometer_feedback_ = glm::vec3(0.0F);
    // Nothing fixes the heading without a magnetometer, so while the gain is still high (and
    // the attitude still settling) the yaw is pinned to 0: the view starts facing forward.
    if (initialising_) {
        quaternion_ = without_heading(quaternion_);
    }
}

FusionAhrsFilter::FusionAhrsFilter(const FusionAhrsSettings& settings) noexcept : ahrs_(settings) {}

std::optional<Rotation> FusionAhrsFilter::update(const glm::vec3& gyroscope, const glm::vec3& accelerometer,
                                                 const std::optional<glm::vec3>& magnetometer, float dt) {
    // Above 5.9e36 rad/s the conversion overflows to infinity, which the integration would turn
    // into NaN for good. Such a reading is junk, but a finite one must not break the filter, so
    // it saturates at the largest float (and still trips the gyroscope range).
    const glm::vec3 degrees_per_second = glm::clamp(gyroscope * common::math::degrees_per_radian<float>,
                                                    -kLargestReading, kLargestReading);
    // The bridge already drops long gaps; zero, negative, too long or NaN count as 10 ms.
    const float step = dt > 0.0F && dt < 0.1F ? dt : 0.01F;
    if (!attitude_found_) {
        attitude_found_ = ahrs_.start_from(accelerometer, magnetometer.value_or(glm::vec3(0.0F)));
    }
    if (magnetometer) {
        ahrs_.update(degrees_per_second, accelerometer, *magnetometer, step);
    } else {
        ahrs_.update_no_magnetometer(degrees_per_second, accelerometer, step);
    }
    return fusion_ahrs_output(ahrs_.quaternion());
}

void FusionAhrsFilter::reset() {
    ahrs_.reset();
    attitude_found_ = false;
}

Rotation fusion_ahrs_output(const Rotation& q) {
    const Rotation half_turn_x = quat_xyzw(1.0F, 0.0F, 0.0F, 0.0F);
    Rotation mapped = quat_xyzw(-q.x, q.z, q.y, q.w);
    if (std::isnan(mapped.x) || std::isnan(mapped.y) || std::isnan(mapped.z) || std::isnan(mapped.w)) {
        mapped = quat_xyzw(0.0F, 0.0F, 0.0F, 1.0F);
    }
    return half_turn_x * mapped;
}

}  // namespace fennick
