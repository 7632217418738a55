#include <cmath>
#include <optional>

#include <glm/geometric.hpp>

#include "fennick/filters.hpp"
#include "sample_period.hpp"

namespace fennick {

namespace {

using DQuat = common::math::Quat<double>;
using common::math::quat_xyzw;

// The rotation error between what the sensors see and what q predicts, as an axis scaled by
// the sine of the angle: measured × estimated, so that adding it to the rate turns q towards
// the measurement. Nothing (and q untouched) when a reading has no direction.
std::optional<glm::dvec3> direction_error(const DQuat& q, const glm::dvec3& accelerometer,
                                          const std::optional<glm::dvec3>& magnetometer) {
    const double accel_length = glm::length(accelerometer);
    if (accel_length == 0.0) {
        return std::nullopt;
    }
    // Gravity (earth z, up) seen from the sensor frame: the bottom row of q's rotation matrix.
    const glm::dvec3 gravity(2.0 * (q.x * q.z - q.w * q.y), 2.0 * (q.w * q.x + q.y * q.z),
                             q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z);
    glm::dvec3 error = glm::cross(accelerometer / accel_length, gravity);
    if (magnetometer) {
        const double field_length = glm::length(*magnetometer);
        if (field_length == 0.0) {
            return std::nullopt;
        }
        const glm::dvec3 m = *magnetometer / field_length;
        // Only the dip of the field is trusted, not its declination: flatten the earth-frame
        // reading onto (bx, 0, bz) and turn that reference back into the sensor frame.
        const glm::dvec3 h = q * m;
        const glm::dvec3 reference(std::sqrt(h.x * h.x + h.y * h.y), 0.0, h.z);
        error += glm::cross(m, glm::conjugate(q) * reference);
    }
    return error;
}

}  // namespace

MahonyFilter::MahonyFilter(MahonySettings settings) noexcept : kp_(settings.kp), ki_(settings.ki) {}

std::optional<Rotation> MahonyFilter::update(const glm::vec3& gyroscope, const glm::vec3& accelerometer,
                                             const std::optional<glm::vec3>& magnetometer, float dt) {
    const double period = detail::period_for_call(sample_period_, dt);
    if (!core_) {
        core_ = Core{quat_xyzw(0.0, 0.0, 0.0, 1.0), period, kp_, ki_, glm::dvec3(0.0)};
    }
    Core& core = *core_;
    std::optional<glm::dvec3> field;
    if (magnetometer) {
        field = glm::dvec3(*magnetometer);
    }
    const auto error = direction_error(core.rotation, glm::dvec3(accelerometer), field);
    if (!error) {
        return std::nullopt;
    }
    // Accumulated on every step, also with ki = 0, where it simply has no effect.
    core.integral_error += *error * core.sample_period;
    const glm::dvec3 rate = glm::dvec3(gyroscope) + core.kp * *error + core.ki * core.integral_error;
    const DQuat next = core.rotation +
                       (core.rotation * quat_xyzw(rate.x, rate.y, rate.z, 0.0)) * (0.5 * core.sample_period);
    // q ⊗ (0, ω) is orthogonal to q, so |next| ≥ |q| = 1 for finite readings: never zero.
    core.rotation = next / glm::length(next);
    return sensor_to_output(core.rotation);
}

void MahonyFilter::reset() {
    sample_period_.reset();
    core_.reset();
}

void MahonyFilter::bias_changed() {
    if (core_) {
        core_->integral_error = glm::dvec3(0.0);
    }
}

}  // namespace fennick
