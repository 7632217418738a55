#include <cmath>
#include <optional>

#include "fennick/filters.hpp"

namespace fennick {

namespace {

using common::math::quat_xyzw;

Rotation turn_x(float angle) { return quat_xyzw(std::sin(angle / 2.0F), 0.0F, 0.0F, std::cos(angle / 2.0F)); }
Rotation turn_y(float angle) { return quat_xyzw(0.0F, std::sin(angle / 2.0F), 0.0F, std::cos(angle / 2.0F)); }
Rotation turn_z(float angle) { return quat_xyzw(0.0F, 0.0F, std::sin(angle / 2.0F), std::cos(angle / 2.0F)); }

bool has_nan(const Rotation& q) { return std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z) || std::isnan(q.w); }

}  // namespace

std::optional<Rotation> PlainFilter::update(const glm::vec3& gyroscope, const glm::vec3& /*accelerometer*/,
                                            const std::optional<glm::vec3>& /*magnetometer*/, float dt) {
    if (dt <= 0.0F) {
        return rotation_;
    }
    // Each sensor axis turns about its output axis (x → −x, y → z, z → y), in the glasses' own
    // frame (right-hand side). Over one sample the three turns are tiny, so their order (x, then
    // z, then y) hardly matters; it is fixed so that runs are reproducible.
    const Rotation turned = glm::normalize(rotation_ * turn_x(-gyroscope.x * dt) * turn_z(gyroscope.y * dt) *
                                           turn_y(gyroscope.z * dt));
    if (has_nan(turned)) {
        return std::nullopt;
    }
    rotation_ = turned;
    return turned;
}

void PlainFilter::reset() { rotation_ = quat_xyzw(0.0F, 0.0F, 0.0F, 1.0F); }

}  // namespace fennick
