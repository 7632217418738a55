#pragma once
// Seeded synthetic IMU streams with a known true attitude, and the quaternion arithmetic the
// expectations are computed with. The arithmetic is written out here rather than taken from the
// library or glm, so a test does not share a mistake with the code it checks.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "common/math.hpp"
#include "fennick/orientation_filter.hpp"

namespace fennick_test {

using Quatd = common::math::Quat<double>;
using fennick::Rotation;

constexpr double kGravity = 9.81;  // accelerometers here report m/s², as most drivers do

inline Quatd xyzw(double x, double y, double z, double w) { return common::math::quat_xyzw(x, y, z, w); }
inline Quatd identity() { return xyzw(0, 0, 0, 1); }

inline Quatd hamilton(const Quatd& a, const Quatd& b) {
    return xyzw(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
inline Quatd conjugate(const Quatd& q) { return xyzw(-q.x, -q.y, -q.z, q.w); }

// A turn by `angle` radians about `axis` (any length but zero).
inline Quatd axis_angle(const glm::dvec3& axis, double angle) {
    const double length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const double s = std::sin(angle / 2) / length;
    return xyzw(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2));
}
inline Quatd rx(double a) { return axis_angle({1, 0, 0}, a); }
inline Quatd ry(double a) { return axis_angle({0, 1, 0}, a); }
inline Quatd rz(double a) { return axis_angle({0, 0, 1}, a); }

// v turned by q: q ⊗ (v, 0) ⊗ q*.
inline glm::dvec3 rotate(const Quatd& q, const glm::dvec3& v) {
    const Quatd r = hamilton(hamilton(q, xyzw(v.x, v.y, v.z, 0)), conjugate(q));
    return {r.x, r.y, r.z};
}

// The output frame: sensor x is output −x, sensor y is output z, sensor z is output y.
inline glm::dvec3 to_output(const glm::dvec3& v) { return {-v.x, v.z, v.y}; }
inline Quatd to_output(const Quatd& q) { return xyzw(-q.x, q.z, q.y, q.w); }

inline Quatd widen(const Rotation& q) { return xyzw(q.x, q.y, q.z, q.w); }

// The angle of the rotation that takes a to b, q and −q being the same orientation.
inline double angle_between(const Quatd& a, const Quatd& b) {
    const double n = std::sqrt((a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w) *
                               (b.x * b.x + b.y * b.y + b.z * b.z + b.w * b.w));
    const double d = std::abs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w) / n;
    return 2 * std::acos(std::min(1.0, d));
}
inline double angle_between(const Rotation& a, const Quatd& b) { return angle_between(widen(a), b); }

inline double angle_between(const glm::dvec3& a, const glm::dvec3& b) {
    return std::atan2(glm::length(glm::cross(a, b)), glm::dot(a, b));
}

// How far the output's idea of "up" (engine y, seen from the glasses) is from the direction the
// accelerometer measured (mapped into the output frame): the tilt error, heading ignored.
inline double tilt_error(const Rotation& output, const glm::dvec3& accelerometer) {
    return angle_between(rotate(conjugate(widen(output)), {0, 1, 0}), to_output(accelerometer));
}

inline bool has_nan(const Rotation& q) {
    return std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z) || std::isnan(q.w);
}
inline bool all_finite(const Rotation& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
inline std::string show(const Quatd& q) { return fmt::format("({}, {}, {}, {})", q.x, q.y, q.z, q.w); }
inline std::string show(const Rotation& q) { return show(widen(q)); }

struct Sample {
    glm::vec3 gyroscope;
    glm::vec3 accelerometer;
    std::optional<glm::vec3> magnetometer;
    float dt;
};

// The earth's field in the z-up earth frame: towards north (x), dipping 60° downwards.
inline const glm::dvec3 kEarthField{std::cos(1.047), 0.0, -std::sin(1.047)};

// A rigid motion at a constant rate (in the sensor frame) from a start attitude, sampled at a
// fixed period. Attitudes take the sensor frame to the z-up earth frame.
struct Motion {
    Quatd start = identity();
    glm::dvec3 rate{0.0};
    glm::dvec3 gyro_offset{0.0};  // added to every gyroscope reading, like an uncalibrated bias
    bool with_field = false;
    double dt = 0.01;
    double gyro_noise = 0.0;   // standard deviation, rad/s
    double accel_noise = 0.0;  // standard deviation, m/s²
    unsigned seed = 1;
};

class SyntheticImu {
public:
    explicit SyntheticImu(const Motion& motion) : motion_(motion), attitude_(motion.start), random_(motion.seed) {}

    // The sample at the end of the next period; attitude() is then the attitude it shows.
    Sample next() {
        ++step_;
        const glm::dvec3& w = motion_.rate;
        const double speed = glm::length(w);
        attitude_ = speed > 0 ? hamilton(motion_.start, axis_angle(w, speed * motion_.dt * static_cast<double>(step_)))
                              : motion_.start;
        const Quatd to_sensor = conjugate(attitude_);
        // At rest an accelerometer measures the push of the support: "up", +g along earth z.
        const glm::dvec3 accel = rotate(to_sensor, {0, 0, kGravity}) + noise(motion_.accel_noise);
        const glm::dvec3 gyro = w + motion_.gyro_offset + noise(motion_.gyro_noise);
        Sample sample{glm::vec3(gyro), glm::vec3(accel), std::nullopt, static_cast<float>(motion_.dt)};
        if (motion_.with_field) {
            sample.magnetometer = glm::vec3(rotate(to_sensor, kEarthField) * 48.0);  // microtesla
        }
        return sample;
    }

    const Quatd& attitude() const { return attitude_; }

private:
    glm::dvec3 noise(double sigma) {
        if (sigma == 0) {
            return glm::dvec3(0.0);
        }
        std::normal_distribution<double> normal(0.0, sigma);
        return {normal(random_), normal(random_), normal(random_)};
    }

    Motion motion_;
    Quatd attitude_;
    std::mt19937 random_;
    long step_ = 0;
};

inline std::optional<Rotation> feed(fennick::OrientationFilter& filter, const Sample& s) {
    return filter.update(s.gyroscope, s.accelerometer, s.magnetometer, s.dt);
}

// Feeds `seconds` of the stream; returns the last rotation the filter gave, if any.
inline std::optional<Rotation> run(fennick::OrientationFilter& filter, SyntheticImu& imu, double seconds,
                                   double dt = 0.01) {
    std::optional<Rotation> last;
    const long samples = std::lround(seconds / dt);
    for (long i = 0; i < samples; ++i) {
        if (auto r = feed(filter, imu.next())) {
            last = r;
        }
    }
    return last;
}

enum class Kind { Plain, Madgwick, Mahony, FusionAhrs };
constexpr Kind kAllKinds[] = {Kind::Plain, Kind::Madgwick, Kind::Mahony, Kind::FusionAhrs};

inline const char* name(Kind kind) {
    switch (kind) {
        case Kind::Plain: return "plain";
        case Kind::Madgwick: return "madgwick";
        case Kind::Mahony: return "mahony";
        case Kind::FusionAhrs: return "fusion-ahrs";
    }
    return "?";
}

// The settings the user's short filter words stand for.
inline fennick::FilterSettings default_settings(Kind kind) {
    switch (kind) {
        case Kind::Plain: return fennick::PlainSettings{};
        case Kind::Madgwick: return fennick::MadgwickSettings{0.025};
        case Kind::Mahony: return fennick::MahonySettings{0.5, 0.0};
        case Kind::FusionAhrs: return fennick::FusionAhrsSettings{0.5F, 0.0F, 10.0F, 20.0F};
    }
    return fennick::PlainSettings{};
}

inline std::unique_ptr<fennick::OrientationFilter> make(Kind kind) {
    return fennick::create_orientation_filter(default_settings(kind));
}

// FusionAhrs needs its 3 s of initialisation before it behaves like the others; every filter
// gets the same settling so that rows can be compared across filters.
constexpr double kSettleSeconds = 4.0;

inline std::unique_ptr<fennick::OrientationFilter> make_settled(Kind kind, bool with_field = false) {
    auto filter = make(kind);
    Motion rest;
    rest.with_field = with_field;
    SyntheticImu imu(rest);
    run(*filter, imu, kSettleSeconds);
    return filter;
}

}  // namespace fennick_test
