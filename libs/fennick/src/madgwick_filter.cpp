#include <cmath>
#include <optional>

#include <glm/geometric.hpp>

#include "fennick/filters.hpp"
#include "sample_period.hpp"

namespace fennick {

namespace {

using DQuat = common::math::Quat<double>;
using common::math::quat_xyzw;

// The gradient of ½‖f‖² over the quaternion components, in (w, x, y, z) order, where f is the
// difference between where gravity (and the earth's field) should appear in the sensor frame
// for the rotation q and where the sensors see them.
struct Gradient {
    double w = 0, x = 0, y = 0, z = 0;
};

// Gravity: with q taking the sensor frame to the earth frame (z up), gravity's direction in the
// sensor frame is the bottom row of q's rotation matrix, written here with 1 − 2(x² + y²) for
// the last element. Its Jacobian rows are the derivatives of those three expressions.
void add_gravity_gradient(Gradient& grad, const DQuat& q, const glm::dvec3& a) {
    const double f1 = 2.0 * (q.x * q.z - q.w * q.y) - a.x;
    const double f2 = 2.0 * (q.w * q.x + q.y * q.z) - a.y;
    const double f3 = 1.0 - 2.0 * (q.x * q.x + q.y * q.y) - a.z;
    grad.w += -2.0 * q.y * f1 + 2.0 * q.x * f2;
    grad.x += 2.0 * q.z * f1 + 2.0 * q.w * f2 - 4.0 * q.x * f3;
    grad.y += -2.0 * q.w * f1 + 2.0 * q.z * f2 - 4.0 * q.y * f3;
    grad.z += 2.0 * q.x * f1 + 2.0 * q.y * f2;
}

// The earth's field, reduced to the reference (bx, 0, bz) so that only the dip and not the
// declination has to be known: the expected sensor reading is bx times the top row plus bz
// times the bottom row of q's rotation matrix.
void add_field_gradient(Gradient& grad, const DQuat& q, const glm::dvec3& m) {
    const glm::dvec3 h = q * m;  // the reading turned into the earth frame
    const double bx = std::sqrt(h.x * h.x + h.y * h.y);
    const double bz = h.z;
    const double f4 = bx * (1.0 - 2.0 * (q.y * q.y + q.z * q.z)) + 2.0 * bz * (q.x * q.z - q.w * q.y) - m.x;
    const double f5 = 2.0 * bx * (q.x * q.y - q.w * q.z) + 2.0 * bz * (q.w * q.x + q.y * q.z) - m.y;
    const double f6 = 2.0 * bx * (q.x * q.z + q.w * q.y) + bz * (1.0 - 2.0 * (q.x * q.x + q.y * q.y)) - m.z;
    grad.w += -2.0 * bz * q.y * f4 + (-2.0 * bx * q.z + 2.0 * bz * q.x) * f5 + 2.0 * bx * q.y * f6;
    grad.x += 2.0 * bz * q.z * f4 + (2.0 * bx * q.y + 2.0 * bz * q.w) * f5 + (2.0 * bx * q.z - 4.0 * bz * q.x) * f6;
    grad.y += (-4.0 * bx * q.y - 2.0 * bz * q.w) * f4 + (2.0 * bx * q.x + 2.0 * bz * q.z) * f5 +
              (2.0 * bx * q.w - 4.0 * bz * q.y) * f6;
    grad.z += (-4.0 * bx * q.z + 2.0 * bz * q.x) * f4 + (-2.0 * bx * q.w + 2.0 * bz * q.y) * f5 + 2.0 * bx * q.x * f6;
}

// One filter step on q; false (q untouched) when a reading has no direction.
bool madgwick_step(DQuat& q, double beta, double period, const glm::dvec3& gyroscope, const glm::dvec3& accelerometer,
                   const std::optional<glm::dvec3>& magnetometer) {
    const double accel_length = glm::length(accelerometer);
    if (accel_length == 0.0) {
        return false;
    }
    Gradient grad;
    add_gravity_gradient(grad, q, accelerometer / accel_length);
    if (magnetometer) {
        const double field_length = glm::length(*magnetometer);
        if (field_length == 0.0) {
            return false;
        }
        add_field_gradient(grad, q, *magnetometer / field_length);
    }

    DQuat rate = (q * quat_xyzw(gyroscope.x, gyroscope.y, gyroscope.z, 0.0)) * 0.5;
    const double grad_length = std::sqrt(grad.w * grad.w + grad.x * grad.x + grad.y * grad.y + grad.z * grad.z);
    // At the exact optimum the gradient has no direction; the step is then the gyroscope alone.
    if (grad_length > 0.0) {
        const double step = beta / grad_length;
        rate = rate - quat_xyzw(grad.x * step, grad.y * step, grad.z * step, grad.w * step);
    }
    const DQuat next = q + rate * period;
    const double length = glm::length(next);
    // Float readings cannot overflow doubles here, so for finite readings the length is only
    // zero when a huge beta × period cancels q exactly; keep q then rather than divide by zero.
    // Non-finite readings do poison q, as they would any integrator; the output rule keeps
    // NaN away from the caller.
    if (length != 0.0) {
        q = next / length;
    }
    return true;
}

}  // namespace

MadgwickFilter::MadgwickFilter(MadgwickSettings settings) noexcept : beta_(settings.beta) {}

std::optional<Rotation> MadgwickFilter::update(const glm::vec3& gyroscope, const glm::vec3& accelerometer,
                                               const std::optional<glm::vec3>& magnetometer, float dt) {
    const double period = detail::period_for_call(sample_period_, dt);
    if (!core_) {
        core_ = Core{quat_xyzw(0.0, 0.0, 0.0, 1.0), period, beta_};
    }
    std::optional<glm::dvec3> field;
    if (magnetometer) {
        field = glm::dvec3(*magnetometer);
    }
    if (!madgwick_step(core_->rotation, core_->beta, core_->sample_period, glm::dvec3(gyroscope),
                       glm::dvec3(accelerometer), field)) {
        return std::nullopt;
    }
    return sensor_to_output(core_->rotation);
}

void MadgwickFilter::reset() {
    sample_period_.reset();
    core_.reset();
}

}  // namespace fennick
