#pragma once
// The plain, Madgwick and Mahony orientation filters. The FusionAhrs filter has its own header.

#include <optional>

#include <glm/vec3.hpp>

#include "common/math.hpp"
#include "fennick/orientation_filter.hpp"

namespace fennick {

// Gyroscope integration alone: no drift correction, but no lag and no surprises either, which is
// why it is the default. The accelerometer and magnetometer are not looked at.
class PlainFilter final : public OrientationFilter {
public:
    PlainFilter() = default;

    // dt ≤ 0 returns the current rotation unchanged. A result with a NaN component (from a
    // non-finite reading or an overflowing rate × dt) returns nothing and keeps the rotation.
    std::optional<Rotation> update(const glm::vec3& gyroscope, const glm::vec3& accelerometer,
                                   const std::optional<glm::vec3>& magnetometer, float dt) override;
    void reset() override;

private:
    Rotation rotation_ = common::math::quat_xyzw(0.0F, 0.0F, 0.0F, 1.0F);
};

// Madgwick's gradient-descent filter, computed in 64-bit floats. With a magnetometer it also
// holds the heading; without one, only the tilt is corrected.
class MadgwickFilter final : public OrientationFilter {
public:
    explicit MadgwickFilter(MadgwickSettings settings) noexcept;

    // Returns nothing on a zero-length accelerometer (or given magnetometer) reading and leaves
    // the state as it was. The sample period is fixed by the first sample after construction
    // or reset (see the source for why).
    std::optional<Rotation> update(const glm::vec3& gyroscope, const glm::vec3& accelerometer,
                                   const std::optional<glm::vec3>& magnetometer, float dt) override;
    void reset() override;

private:
    struct Core {
        common::math::Quat<double> rotation;  // sensor frame to earth frame (earth z up)
        double sample_period;
        double beta;
    };

    double beta_;
    std::optional<double> sample_period_;
    std::optional<Core> core_;
};

// Mahony's complementary filter: the gravity (and field) error drives a proportional and an
// integral correction of the rate, so a constant gyroscope offset is learnt away when ki > 0.
class MahonyFilter final : public OrientationFilter {
public:
    explicit MahonyFilter(MahonySettings settings) noexcept;

    // Same period, failure and output rules as the Madgwick filter.
    std::optional<Rotation> update(const glm::vec3& gyroscope, const glm::vec3& accelerometer,
                                   const std::optional<glm::vec3>& magnetometer, float dt) override;
    void reset() override;
    // The integral error stands for the part of the gyroscope offset the old bias missed; a
    // new bias takes that part away, so keeping the integral would turn the view by it.
    void bias_changed() override;

private:
    struct Core {
        common::math::Quat<double> rotation;  // sensor frame to earth frame (earth z up)
        double sample_period;
        double kp;
        double ki;
        glm::dvec3 integral_error;
    };

    double kp_;
    double ki_;
    std::optional<double> sample_period_;
    std::optional<Core> core_;
};

}  // namespace fennick
