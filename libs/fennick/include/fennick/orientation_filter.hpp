#pragma once
// The orientation filters of the head tracker. Each one turns one IMU sample into the rotation
// of the glasses in the engine's frame (y up), which the bridge then offsets, smooths and sends.
//
// Frames. Readings arrive in the glasses' sensor frame, whose z axis points up when the glasses
// lie level (a resting accelerometer reads +g along z). The output frame maps sensor x to
// output −x, sensor y to output z and sensor z to output y: a sensor-frame rotation (x, y, z, w)
// is the output rotation (−x, z, y, w). The FusionAhrs filter runs in a north-east-down frame
// and adds a half turn about x on the left to land in the same place (see fusion_ahrs.hpp).
//
// Every filter runs on the bridge thread only, once per sample: no locking, no allocation.

#include <memory>
#include <optional>
#include <variant>

#include <glm/vec3.hpp>

#include "common/math.hpp"

namespace fennick {

// A rotation in the output frame, 32-bit floats, (x, y, z, w) through the named members.
using Rotation = common::math::Quat<float>;

class OrientationFilter {
public:
    virtual ~OrientationFilter() = default;

    // Takes one sample and returns the new rotation in the output frame, or nothing when this
    // sample gives none. The gyroscope is in radians per second with the calibrated bias
    // already removed; accelerometer and magnetometer are in the driver's units (only their
    // directions matter); dt is the time since the previous sample in seconds.
    virtual std::optional<Rotation> update(const glm::vec3& gyroscope, const glm::vec3& accelerometer,
                                           const std::optional<glm::vec3>& magnetometer, float dt) = 0;

    // Back to the state right after construction.
    virtual void reset() = 0;

    // The calibrated bias removed from every gyroscope reading before update() has just been
    // replaced. The attitude stays exactly where it is (resetting it would swing the view, and
    // for a filter whose start attitude is upside down for level glasses, turn it over); only
    // what a filter learnt about the old bias is dropped. Most filters learn nothing of it.
    virtual void bias_changed() {}

protected:
    // Filters are plain values: copying one forks its state, which tests use to run twins.
    OrientationFilter() = default;
    OrientationFilter(const OrientationFilter&) = default;
    OrientationFilter& operator=(const OrientationFilter&) = default;
};

// The parameters of each filter, mirroring the fields of the user's filter choice.
struct PlainSettings {};
struct MadgwickSettings {
    double beta;  // gradient step, radians per second
};
struct MahonySettings {
    double kp;  // proportional gain on the gravity (and field) error
    double ki;  // integral gain: how fast a constant gyroscope offset is learnt away
};
struct FusionAhrsSettings {
    float gain;                    // accelerometer/magnetometer trust once initialised
    float gyroscope_range;         // degrees per second; 0 means no limit
    float acceleration_rejection;  // degrees; 0 means no limit
    float magnetic_rejection;      // degrees; 0 means no limit
};
using FilterSettings = std::variant<PlainSettings, MadgwickSettings, MahonySettings, FusionAhrsSettings>;

// A fresh filter for the choice, in its start state. Called when the bridge starts and whenever
// the user picks another filter; never per sample.
std::unique_ptr<OrientationFilter> create_orientation_filter(const FilterSettings& settings);

// A sensor-frame rotation (x, y, z, w) as the output rotation (−x, z, y, w), narrowed to 32-bit
// floats. A NaN component yields the identity, so a broken state never reaches the camera as
// NaN. Shared by the Madgwick and Mahony filters.
Rotation sensor_to_output(const common::math::Quat<double>& sensor_rotation);

}  // namespace fennick
