#pragma once
// The FusionAhrs orientation filter: x-io Technologies' Fusion AHRS algorithm (a complementary
// filter in the spirit of Madgwick's, with a gain that ramps down while it initialises,
// rejection of disturbed accelerometer and magnetometer readings with recovery triggers, and
// re-initialisation when the gyroscope saturates) in single precision, plus the adapter that
// takes the bridge's readings and returns an output-frame rotation.

#include <cstdint>
#include <optional>

#include <glm/vec3.hpp>

#include "common/math.hpp"
#include "fennick/orientation_filter.hpp"

namespace fennick {

// The algorithm itself, in the north-east-down convention: the earth frame has x north, y east
// and z down, and at rest the accelerometer is expected to read "up" (−z) in that frame.
// Fixed-size state, no allocation.
class FusionAhrs {
public:
    // Samples a rejected reading may be ignored for before the filter trusts it again.
    static constexpr std::int32_t kRecoveryTriggerPeriod = 1000;

    explicit FusionAhrs(const FusionAhrsSettings& settings) noexcept;

    // One step: gyroscope in degrees per second, accelerometer and magnetometer in any unit
    // (a zero vector means "no reading"), dt in seconds.
    void update(const glm::vec3& gyroscope, const glm::vec3& accelerometer, const glm::vec3& magnetometer,
                float dt) noexcept;

    // The step without a magnetometer. While initialising it also drops the heading, so the
    // start-up yaw is 0 rather than whatever the gyroscope drifted to.
    void update_no_magnetometer(const glm::vec3& gyroscope, const glm::vec3& accelerometer, float dt) noexcept;

    // Back to the start state (identity orientation, initialising from gain 10).
    void reset() noexcept;

    // Puts the orientation where one reading says the glasses are: the tilt from the
    // accelerometer, the heading from the magnetometer, or heading 0 when the magnetometer is
    // a zero vector (as the initialisation without one pins it). False, leaving everything as
    // it was, when the accelerometer gives no direction.
    bool start_from(const glm::vec3& accelerometer, const glm::vec3& magnetometer) noexcept;

    // Sensor frame to earth frame (north-east-down).
    const Rotation& quaternion() const noexcept { return quaternion_; }
    // The accelerometer reading of the latest step (zeroed by a gyroscope-range recovery).
    const glm::vec3& accelerometer() const noexcept { return accelerometer_; }
    float ramped_gain() const noexcept { return ramped_gain_; }
    bool initialising() const noexcept { return initialising_; }
    bool angular_rate_recovery() const noexcept { return angular_rate_recovery_; }
    bool accelerometer_ignored() const noexcept { return accelerometer_ignored_; }
    bool magnetometer_ignored() const noexcept { return magnetometer_ignored_; }
    std::int32_t acceleration_recovery_trigger() const noexcept { return acceleration_recovery_trigger_; }
    std::int32_t magnetic_recovery_trigger() const noexcept { return magnetic_recovery_trigger_; }

private:
    // Internal forms of the settings (see the constructor).
    float gain_;
    float gyroscope_range_;
    float acceleration_rejection_;
    float magnetic_rejection_;

    Rotation quaternion_;
    glm::vec3 accelerometer_;
    float ramped_gain_;
    float ramped_gain_step_;
    glm::vec3 half_accelerometer_feedback_;
    glm::vec3 half_magnetometer_feedback_;
    std::int32_t acceleration_recovery_trigger_;
    std::int32_t acceleration_recovery_timeout_;
    std::int32_t magnetic_recovery_trigger_;
    std::int32_t magnetic_recovery_timeout_;
    bool initialising_;
    bool angular_rate_recovery_;
    bool accelerometer_ignored_;
    bool magnetometer_ignored_;
};

// The bridge's face of FusionAhrs: radians per second in, output-frame rotation out. It always
// returns a rotation.
//
// It starts from the attitude its first usable reading gives, not from the algorithm's
// identity: in north-east-down the identity is upside down for level glasses, so the first
// outputs would show the world turned over and the high initial gain would take about a second
// to right it (a recenter taken meanwhile would keep part of that turn for good). From the
// measured attitude the initialisation only has noise to settle, at start, after a reset and
// when the user switches to this filter.
class FusionAhrsFilter final : public OrientationFilter {
public:
    explicit FusionAhrsFilter(const FusionAhrsSettings& settings) noexcept;

    std::optional<Rotation> update(const glm::vec3& gyroscope, const glm::vec3& accelerometer,
                                   const std::optional<glm::vec3>& magnetometer, float dt) override;
    void reset() override;

    const FusionAhrs& ahrs() const noexcept { return ahrs_; }

private:
    FusionAhrs ahrs_;
    bool attitude_found_ = false;  // since construction or the last reset
};

// A FusionAhrs orientation (x, y, z, w) as an output rotation: the usual axis mapping
// d = (−x, z, y, w), then a half turn about x on the left, (1, 0, 0, 0) ⊗ d = (w, −y, z, x).
// The half turn takes the north-east-down earth frame (z down) to the z-up one the other
// filters use, so all filters agree on the output. A NaN component yields (1, 0, 0, 0).
Rotation fusion_ahrs_output(const Rotation& ahrs_quaternion);

}  // namespace fennick
