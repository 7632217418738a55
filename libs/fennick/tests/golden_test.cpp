// Each filter's maths pinned to numbers worked out without the code under test: a step or two
// worked by hand, and short streams run through reference filters written here straight from
// the published equations, in double precision. A changed gain, sign, term or period rule moves
// these numbers; the other filter tests check behaviour and would let most such changes pass.
//
// The references share nothing with the library but its types: quaternion products, rotations
// and normalisation come from synthetic_imu.hpp, and Madgwick's Jacobian is not written out but
// obtained by differentiating his objective function with dual numbers.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "fennick/filters.hpp"
#include "fennick/fusion_ahrs.hpp"
#include "synthetic_imu.hpp"

namespace {

using namespace fennick_test;
using glm::dvec3;

// ---- shared by the references ---------------------------------------------------------

double norm(const Quatd& q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }
Quatd scaled(const Quatd& q, double k) { return xyzw(q.x * k, q.y * k, q.z * k, q.w * k); }
Quatd plus(const Quatd& a, const Quatd& b) { return xyzw(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
Quatd normalised(const Quatd& q) { return scaled(q, 1.0 / norm(q)); }
Quatd pure(const dvec3& v) { return xyzw(v.x, v.y, v.z, 0.0); }
dvec3 unit(const dvec3& v) { return v / glm::length(v); }
bool is_zero(const dvec3& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

// The filters' sensor frame (z up) to the output frame: (x, y, z, w) becomes (−x, z, y, w).
Quatd output_of(const Quatd& sensor) { return xyzw(-sensor.x, sensor.z, sensor.y, sensor.w); }

// Madgwick and Mahony keep the period of the first usable step; anything else is 10 ms.
struct FirstPeriod {
    std::optional<double> stored;
    double operator()(float dt) {
        if (dt > 0.0F && dt < 0.1F) {
            if (!stored) stored = static_cast<double>(dt);
            return *stored;
        }
        return 0.01;
    }
};

// ---- Madgwick ---------------------------------------------------------------------------

// A number carrying its derivative along one direction: enough to differentiate a polynomial.
struct Dual {
    double v;
    double d = 0.0;
};
Dual operator+(Dual a, Dual b) { return {a.v + b.v, a.d + b.d}; }
Dual operator-(Dual a, Dual b) { return {a.v - b.v, a.d - b.d}; }
Dual operator*(Dual a, Dual b) { return {a.v * b.v, a.v * b.d + a.d * b.v}; }
Dual operator*(double k, Dual a) { return {k * a.v, k * a.d}; }

// Madgwick's objective function, with q1..q4 = w, x, y, z: where the earth's gravity (0, 0, 1)
// and the field reference (bx, 0, bz) appear in the sensor frame for the orientation q, minus
// where the sensors see them. The field rows are left out without a field reading.
template <class T>
std::vector<T> objective(T q1, T q2, T q3, T q4, const dvec3& a, const std::optional<dvec3>& m, double bx, double bz) {
    const T half{0.5};
    std::vector<T> f = {
        2.0 * (q2 * q4 - q1 * q3) - T{a.x},
        2.0 * (q1 * q2 + q3 * q4) - T{a.y},
        2.0 * (half - q2 * q2 - q3 * q3) - T{a.z},
    };
    if (m) {
        f.push_back(2.0 * bx * (half - q3 * q3 - q4 * q4) + 2.0 * bz * (q2 * q4 - q1 * q3) - T{m->x});
        f.push_back(2.0 * bx * (q2 * q3 - q1 * q4) + 2.0 * bz * (q1 * q2 + q3 * q4) - T{m->y});
        f.push_back(2.0 * bx * (q1 * q3 + q2 * q4) + 2.0 * bz * (half - q2 * q2 - q3 * q3) - T{m->z});
    }
    return f;
}

class ReferenceMadgwick {
public:
    explicit ReferenceMadgwick(double beta) : beta_(beta) {}

    std::optional<Quatd> update(const dvec3& g, const dvec3& accelerometer, const std::optional<dvec3>& field,
                                float dt) {
        const double period = period_(dt);
        if (glm::length(accelerometer) == 0.0 || (field && glm::length(*field) == 0.0)) return std::nullopt;
        const dvec3 a = unit(accelerometer);
        std::optional<dvec3> m;
        double bx = 0.0, bz = 0.0;
        if (field) {
            m = unit(*field);
            const dvec3 h = rotate(q_, *m);  // into the earth frame
            bx = std::sqrt(h.x * h.x + h.y * h.y);
            bz = h.z;
        }
        // ∇ = Jᵀ f, with column i of J the derivative of f along q's component i.
        std::array<double, 4> grad{};  // w, x, y, z
        const std::array<double, 4> q = {q_.w, q_.x, q_.y, q_.z};
        for (int i = 0; i < 4; ++i) {
            std::array<Dual, 4> d;
            for (int j = 0; j < 4; ++j) d[j] = Dual{q[j], i == j ? 1.0 : 0.0};
            for (const Dual& fk : objective(d[0], d[1], d[2], d[3], a, m, bx, bz)) grad[i] += fk.v * fk.d;
        }
        Quatd rate = scaled(hamilton(q_, pure(g)), 0.5);
        const double length = std::sqrt(grad[0] * grad[0] + grad[1] * grad[1] + grad[2] * grad[2] + grad[3] * grad[3]);
        if (length > 0.0) {
            rate = plus(rate, scaled(xyzw(grad[1], grad[2], grad[3], grad[0]), -beta_ / length));
        }
        q_ = normalised(plus(q_, scaled(rate, period)));
        return output_of(q_);
    }

private:
    double beta_;
    FirstPeriod period_;
    Quatd q_ = identity();
};

// ---- Mahony -----------------------------------------------------------------------------

class ReferenceMahony {
public:
    ReferenceMahony(double kp, double ki) : kp_(kp), ki_(ki) {}

    std::optional<Quatd> update(const dvec3& g, const dvec3& accelerometer, const std::optional<dvec3>& field,
                                float dt) {
        const double period = period_(dt);
        if (glm::length(accelerometer) == 0.0 || (field && glm::length(*field) == 0.0)) return std::nullopt;
        const Quatd& q = q_;
        const dvec3 a = unit(accelerometer);
        const dvec3 v(2.0 * (q.x * q.z - q.w * q.y), 2.0 * (q.w * q.x + q.y * q.z),
                      q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z);
        dvec3 e = glm::cross(a, v);
        if (field) {
            const dvec3 m = unit(*field);
            const dvec3 h = rotate(q, m);
            const dvec3 b(std::sqrt(h.x * h.x + h.y * h.y), 0.0, h.z);
            e += glm::cross(m, rotate(conjugate(q), b));
        }
        integral_ += e * period;
        const dvec3 corrected = g + kp_ * e + ki_ * integral_;
        q_ = normalised(plus(q, scaled(hamilton(q, pure(corrected)), 0.5 * period)));
        return output_of(q_);
    }

private:
    double kp_, ki_;
    FirstPeriod period_;
    Quatd q_ = identity();
    dvec3 integral_{0.0};
};

// ---- Plain ------------------------------------------------------------------------------

class ReferencePlain {
public:
    std::optional<Quatd> update(const dvec3& g, float dt) {
        if (dt <= 0.0F) return r_;
        const double t = dt;
        r_ = normalised(hamilton(hamilton(hamilton(r_, rx(-g.x * t)), rz(g.y * t)), ry(g.z * t)));
        return r_;
    }

private:
    Quatd r_ = identity();
};

// ---- FusionAhrs -------------------------------------------------------------------------

class ReferenceFusionAhrs {
public:
    static constexpr int kPeriod = 1000;  // recovery trigger period, samples
    static constexpr double kNoLimit = std::numeric_limits<float>::max();

    explicit ReferenceFusionAhrs(const fennick::FusionAhrsSettings& s) : gain_(s.gain) {
        range_ = s.gyroscope_range == 0.0F ? kNoLimit : 0.98 * s.gyroscope_range;
        const auto rejection = [](float degrees) {
            if (degrees == 0.0F) return kNoLimit;
            const double half_sine = 0.5 * std::sin(degrees * 0.017453292);
            return half_sine * half_sine;
        };
        accel_rejection_ = rejection(s.acceleration_rejection);
        mag_rejection_ = rejection(s.magnetic_rejection);
        if (gain_ == 0.0) accel_rejection_ = mag_rejection_ = kNoLimit;
        reset();
    }

    // The adapter: radians per second in, output-frame rotation out. It starts from the
    // attitude of its first reading with an accelerometer direction.
    Quatd update(const dvec3& g_rad, const dvec3& a, const std::optional<dvec3>& m, float dt) {
        const dvec3 g = g_rad * 57.295776;
        const double t = dt > 0.0F && dt < 0.1F ? dt : 0.01;
        if (!started_ && !is_zero(a)) {
            start_from(a, m);
            started_ = true;
        }
        if (m) {
            core(g, a, *m, t);
        } else {
            core(g, a, dvec3(0.0), t);
            mag_ignored_ = true;
            if (initialising_) remove_heading();
        }
        const Quatd d = xyzw(-q_.x, q_.z, q_.y, q_.w);
        return hamilton(xyzw(1, 0, 0, 0), d);
    }

    bool initialising() const { return initialising_; }
    bool accelerometer_ignored() const { return accel_ignored_; }
    bool magnetometer_ignored() const { return mag_ignored_; }
    int acceleration_trigger() const { return accel_trigger_; }

private:
    void reset() {
        q_ = identity();
        ramped_gain_ = 10.0;
        ramp_step_ = (10.0 - gain_) / 3.0;
        accel_trigger_ = mag_trigger_ = 0;
        accel_timeout_ = mag_timeout_ = kPeriod;
        initialising_ = true;
        rate_recovery_ = accel_ignored_ = mag_ignored_ = false;
    }

    static dvec3 feedback(const dvec3& s, const dvec3& r) {
        const dvec3 c = glm::cross(s, r);
        return glm::dot(s, r) < 0.0 ? unit(c) : c;
    }

    // Returns whether the reading is ignored.
    bool reject_or_recover(double error_squared, double threshold, int& trigger, int& timeout) const {
        bool ignored = true;
        if (initialising_ || error_squared <= threshold) {
            ignored = false;
            trigger -= 9;
        } else {
            trigger += 1;
        }
        if (trigger > timeout) {
            timeout = 0;
            ignored = false;
        } else {
            timeout = kPeriod;
        }
        trigger = std::clamp(trigger, 0, kPeriod);
        return ignored;
    }

    void core(const dvec3& g, const dvec3& a, const dvec3& m, double t) {
        if (std::abs(g.x) > range_ || std::abs(g.y) > range_ || std::abs(g.z) > range_) {
            const Quatd kept = q_;
            reset();
            q_ = kept;
            rate_recovery_ = true;
        }
        if (initialising_) {
            ramped_gain_ -= ramp_step_ * t;
            if (ramped_gain_ < gain_ || gain_ == 0.0) {
                ramped_gain_ = gain_;
                initialising_ = rate_recovery_ = false;
            }
        }
        const Quatd& q = q_;
        const dvec3 half_gravity(q.w * q.y - q.x * q.z, -(q.y * q.z + q.w * q.x), 0.5 - q.w * q.w - q.z * q.z);

        dvec3 applied_a(0.0);
        accel_ignored_ = true;
        if (!is_zero(a)) {
            const dvec3 fb = feedback(unit(a), half_gravity);
            accel_ignored_ = reject_or_recover(glm::dot(fb, fb), accel_rejection_, accel_trigger_, accel_timeout_);
            if (!accel_ignored_) applied_a = fb;
        }
        dvec3 applied_m(0.0);
        mag_ignored_ = true;
        if (!is_zero(m)) {
            const dvec3 half_magnetic(-(q.x * q.y + q.w * q.z), 0.5 - q.w * q.w - q.y * q.y, q.w * q.x - q.y * q.z);
            const dvec3 fb = feedback(unit(glm::cross(half_gravity, m)), half_magnetic);
            mag_ignored_ = reject_or_recover(glm::dot(fb, fb), mag_rejection_, mag_trigger_, mag_timeout_);
            if (!mag_ignored_) applied_m = fb;
        }
        const dvec3 half_rate = g * 0.008726646 + (applied_a + applied_m) * ramped_gain_;
        q_ = normalised(plus(q_, hamilton(q_, pure(half_rate * t))));
    }

    // The shortest turn that takes the measured "up" onto the earth's (−z in north-east-down);
    // then, with a field, the turn about the vertical that puts the field's horizontal part
    // on north, or without one, yaw 0 as the initialisation pins it. w is kept non-negative.
    void start_from(const dvec3& a, const std::optional<dvec3>& m) {
        const dvec3 up = unit(a);
        const dvec3 earth_up(0.0, 0.0, -1.0);
        const dvec3 axis = glm::cross(up, earth_up);
        const double d = glm::dot(up, earth_up);
        q_ = d < -1.0 + 1e-12 ? xyzw(1, 0, 0, 0) : normalised(xyzw(axis.x, axis.y, axis.z, 1.0 + d));
        if (!m) {
            remove_heading();
            return;
        }
        const dvec3 field = rotate(q_, *m);
        q_ = hamilton(rz(-std::atan2(field.y, field.x)), q_);
        if (q_.w < 0.0) q_ = scaled(q_, -1.0);
    }

    // Keep roll and pitch (orientation = Rz(yaw) · Ry(pitch) · Rx(roll)), set the yaw to 0.
    void remove_heading() {
        const dvec3 column_x = rotate(q_, {1, 0, 0});
        const dvec3 column_y = rotate(q_, {0, 1, 0});
        const dvec3 column_z = rotate(q_, {0, 0, 1});
        const double pitch = -std::asin(column_x.z);             // m20
        const double roll = std::atan2(column_y.z, column_z.z);  // m21, m22
        q_ = hamilton(ry(pitch), rx(roll));
    }

    double gain_, range_, accel_rejection_, mag_rejection_;
    Quatd q_;
    double ramped_gain_, ramp_step_;
    int accel_trigger_, accel_timeout_, mag_trigger_, mag_timeout_;
    bool initialising_, rate_recovery_, accel_ignored_, mag_ignored_;
    bool started_ = false;
};

// ---- the streams ------------------------------------------------------------------------

struct Reading {
    glm::vec3 gyroscope;
    glm::vec3 accelerometer;
    std::optional<glm::vec3> magnetometer;
    float dt;
};

dvec3 widen(const glm::vec3& v) { return dvec3(v); }
std::optional<dvec3> widen(const std::optional<glm::vec3>& v) {
    return v ? std::optional<dvec3>(dvec3(*v)) : std::nullopt;
}

// Readings that keep every term of a filter busy: rates on all three axes, an accelerometer
// that disagrees with the integrated attitude (so the correction is never idle), a field whose
// dip and heading change, and steps of varying length (so a filter that follows each dt
// differs from one that keeps its first). Deterministic: closed-form functions of the index.
std::vector<Reading> busy_stream(std::size_t count, bool with_field, float base_dt) {
    std::vector<Reading> out;
    for (std::size_t i = 0; i < count; ++i) {
        const double k = static_cast<double>(i);
        Reading r;
        r.gyroscope = glm::vec3(
            dvec3(0.3 * std::sin(0.05 * k), -0.2 + 0.1 * std::cos(0.07 * k), 0.4 * std::sin(0.03 * k + 1.0)));
        const Quatd tilt = hamilton(rx(0.5 * std::sin(0.02 * k) + 0.3), ry(0.4 * std::cos(0.025 * k)));
        r.accelerometer = glm::vec3(rotate(conjugate(tilt), {0, 0, kGravity}));
        if (with_field) {
            const Quatd heading = hamilton(rz(0.6 * std::sin(0.015 * k)), tilt);
            r.magnetometer = glm::vec3(rotate(conjugate(heading), kEarthField) * 48.0);
        }
        r.dt = base_dt * (1.0F + 0.2F * static_cast<float>(i % 3));
        out.push_back(r);
    }
    return out;
}

// Component-wise: q and −q are the same orientation, but the filters promise a sign too.
void expect_close(const Rotation& got, const Quatd& expected, double tolerance, std::size_t sample) {
    EXPECT_NEAR(got.x, expected.x, tolerance) << "sample " << sample << ": " << show(got) << " vs " << show(expected);
    EXPECT_NEAR(got.y, expected.y, tolerance) << "sample " << sample;
    EXPECT_NEAR(got.z, expected.z, tolerance) << "sample " << sample;
    EXPECT_NEAR(got.w, expected.w, tolerance) << "sample " << sample;
}

// ---- worked by hand ---------------------------------------------------------------------

TEST(GoldenByHand, OneMadgwickStepFromTheIdentity) {
    // β = 0.1, T = 0.01, gyroscope (0, 0, 1) rad/s, accelerometer tilted towards sensor y.
    // f = (0, −sin θ, 1 − cos θ); Jᵀf = (w 0, x −2 sin θ, y 0, z 0), normalised (0, −1, 0, 0).
    // q̇ = ½ (0, 0, 0, 1) ⊗ (0, 0, 1, 0) − β (0, −1, 0, 0) = x β, z 0.5 (w, y 0).
    // q = (x 0.001, y 0, z 0.005, w 1) / √1.000026; output (−x, z, y, w).
    fennick::MadgwickFilter filter(fennick::MadgwickSettings{0.1});
    const auto out = filter.update({0, 0, 1}, {0, std::sin(0.3F), std::cos(0.3F)}, std::nullopt, 0.01F);
    ASSERT_TRUE(out);
    const double n = std::sqrt(1.000026);
    expect_close(*out, xyzw(-0.001 / n, 0.005 / n, 0.0, 1.0 / n), 2e-7, 0);
}

TEST(GoldenByHand, OneMahonyStepFromTheIdentity) {
    // kp = 2, ki = 1, T = 0.01, no rate, accelerometer 30° over towards sensor y.
    // v = (0, 0, 1); e = a × v = (sin 30°, 0, 0) = (0.5, 0, 0); e_int = e T = (0.005, 0, 0);
    // ω' = kp e + ki e_int = (1.005, 0, 0); q = (x ½ · 1.005 · 0.01, w 1) normalised.
    fennick::MahonyFilter filter(fennick::MahonySettings{2.0, 1.0});
    const auto out = filter.update({0, 0, 0}, {0, 0.5F, std::sqrt(0.75F)}, std::nullopt, 0.01F);
    ASSERT_TRUE(out);
    const double x = 0.005025;
    const double n = std::sqrt(1.0 + x * x);
    expect_close(*out, xyzw(-x / n, 0.0, 0.0, 1.0 / n), 2e-7, 0);
}

TEST(GoldenByHand, OneFusionAhrsStepFromTheIdentity) {
    // The algorithm itself starts from the identity (the bridge's filter starts from its first
    // reading instead, below). Gain 0.5, no field, 10 ms, no rate; the accelerometer is 30° off
    // the identity's expected "up" (−z in north-east-down): s = (0, −0.5, −√0.75), half gravity
    // r = (0, 0, −0.5). s · r > 0, so the feedback is s × r = (0.25, 0, 0). Ramped gain
    // 10 − (9.5 / 3) · 0.01. q = (x 0.25 · gain · 0.01, w 1) normalised; no yaw to take out.
    // Output (w, −y, z, x).
    fennick::FusionAhrs ahrs(fennick::FusionAhrsSettings{0.5F, 0.0F, 10.0F, 20.0F});
    ahrs.update_no_magnetometer({0, 0, 0}, {0, -0.5F, -std::sqrt(0.75F)}, 0.01F);
    const double gain = 10.0 - 9.5 / 3.0 * 0.01;
    const double x = 0.25 * gain * 0.01;
    const double n = std::sqrt(1.0 + x * x);
    expect_close(fennick::fusion_ahrs_output(ahrs.quaternion()), xyzw(1.0 / n, 0.0, 0.0, x / n), 1e-6, 0);
    EXPECT_TRUE(ahrs.initialising());
}

TEST(GoldenByHand, FusionAhrsFilterStartsFromTheFirstReadingsAttitude) {
    // Still readings, no rate: the first output already shows the attitude the accelerometer
    // gives, so the initialisation has nothing to turn.
    struct Case {
        glm::vec3 accelerometer;
        Quatd expected;
        const char* why;
    };
    const double s15 = std::sin(15.0 * 0.017453292519943295), c15 = std::cos(15.0 * 0.017453292519943295);
    const Case cases[] = {
        // North-east-down's identity would be upside down here: the start is a half turn from it.
        {{0.0F, 0.0F, 9.81F}, identity(), "level glasses look level"},
        // Sensor y is output z, sensor z output y: "up" seen from the glasses is (0, cos 30°,
        // sin 30°) in the output frame, which Rx(−30°) gives.
        {{0.0F, 0.5F * 9.81F, std::sqrt(0.75F) * 9.81F}, xyzw(-s15, 0.0, 0.0, c15), "rolled 30° about sensor x"},
        // Sensor x is output −x: "up" seen from the glasses is (−sin 30°, cos 30°, 0), which
        // Rz(−30°) gives.
        {{0.5F * 9.81F, 0.0F, std::sqrt(0.75F) * 9.81F}, xyzw(0.0, 0.0, -s15, c15), "pitched 30° about sensor y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fennick::FusionAhrsFilter filter(fennick::FusionAhrsSettings{0.5F, 0.0F, 10.0F, 20.0F});
        const auto out = filter.update({0, 0, 0}, c.accelerometer, std::nullopt, 0.01F);
        ASSERT_TRUE(out);
        EXPECT_LT(angle_between(*out, c.expected), 1e-5) << show(*out);
    }
}

TEST(GoldenByHand, TwoPlainSteps) {
    // 1 rad/s about sensor x for 10 ms (output −x), then about sensor y (output z) for 20 ms:
    // Rx(−0.01) ⊗ Rz(0.02) = (−s1 c2, s1 s2, c1 s2, c1 c2) with s1, c1 of 0.005 and s2, c2 of 0.01.
    fennick::PlainFilter filter;
    filter.update({1, 0, 0}, {0, 0, 0}, std::nullopt, 0.01F);
    const auto out = filter.update({0, 1, 0}, {0, 0, 0}, std::nullopt, 0.02F);
    ASSERT_TRUE(out);
    const double s1 = std::sin(0.005), c1 = std::cos(0.005), s2 = std::sin(0.01), c2 = std::cos(0.01);
    expect_close(*out, xyzw(-s1 * c2, s1 * s2, c1 * s2, c1 * c2), 2e-7, 1);
}

// ---- streams against the references -----------------------------------------------------

TEST(GoldenStream, PlainFollowsItsReference) {
    fennick::PlainFilter filter;
    ReferencePlain reference;
    const auto stream = busy_stream(300, false, 0.01F);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const auto& r = stream[i];
        const auto got = filter.update(r.gyroscope, r.accelerometer, r.magnetometer, r.dt);
        const auto expected = reference.update(widen(r.gyroscope), r.dt);
        ASSERT_TRUE(got && expected);
        expect_close(*got, *expected, 2e-6, i);
    }
}

TEST(GoldenStream, MadgwickFollowsItsReference) {
    struct Case {
        double beta;
        bool with_field;
        const char* why;
    };
    const Case cases[] = {
        {0.025, false, "the default beta, gravity only"},
        {0.1, false, "a larger beta"},
        {0.025, true, "with the field"},
        {0.3, true, "a large beta with the field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fennick::MadgwickFilter filter(fennick::MadgwickSettings{c.beta});
        ReferenceMadgwick reference(c.beta);
        const auto stream = busy_stream(300, c.with_field, 0.01F);
        for (std::size_t i = 0; i < stream.size(); ++i) {
            const auto& r = stream[i];
            const auto got = filter.update(r.gyroscope, r.accelerometer, r.magnetometer, r.dt);
            const auto expected = reference.update(widen(r.gyroscope), widen(r.accelerometer), widen(r.magnetometer),
                                                   r.dt);
            ASSERT_TRUE(got && expected);
            expect_close(*got, *expected, 2e-7, i);
        }
    }
}

TEST(GoldenStream, MahonyFollowsItsReference) {
    struct Case {
        double kp, ki;
        bool with_field;
        const char* why;
    };
    const Case cases[] = {
        {0.5, 0.0, false, "the default gains, gravity only"},
        {1.0, 0.3, false, "with an integral term"},
        {0.5, 0.0, true, "with the field"},
        {2.0, 0.5, true, "both terms with the field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fennick::MahonyFilter filter(fennick::MahonySettings{c.kp, c.ki});
        ReferenceMahony reference(c.kp, c.ki);
        const auto stream = busy_stream(300, c.with_field, 0.01F);
        for (std::size_t i = 0; i < stream.size(); ++i) {
            const auto& r = stream[i];
            const auto got = filter.update(r.gyroscope, r.accelerometer, r.magnetometer, r.dt);
            const auto expected = reference.update(widen(r.gyroscope), widen(r.accelerometer), widen(r.magnetometer),
                                                   r.dt);
            ASSERT_TRUE(got && expected);
            expect_close(*got, *expected, 2e-7, i);
        }
    }
}

// FusionAhrs runs in single precision and the reference in double, so the two part by rounding
// alone; the tolerance allows for that over the stream and no more.
constexpr double kFusionTolerance = 5e-6;

// One reading through FusionAhrs and its reference: the same attitude, and the same state
// afterwards (initialising, a reading ignored, the recovery trigger's count).
void expect_same_fusion_step(fennick::FusionAhrsFilter& filter, ReferenceFusionAhrs& reference, const Reading& r,
                             std::size_t i) {
    const auto got = filter.update(r.gyroscope, r.accelerometer, r.magnetometer, r.dt);
    const auto expected = reference.update(widen(r.gyroscope), widen(r.accelerometer), widen(r.magnetometer), r.dt);
    ASSERT_TRUE(got) << "sample " << i;
    expect_close(*got, expected, kFusionTolerance, i);
    ASSERT_EQ(filter.ahrs().initialising(), reference.initialising()) << "sample " << i;
    ASSERT_EQ(filter.ahrs().accelerometer_ignored(), reference.accelerometer_ignored()) << "sample " << i;
    ASSERT_EQ(filter.ahrs().magnetometer_ignored(), reference.magnetometer_ignored()) << "sample " << i;
    ASSERT_EQ(filter.ahrs().acceleration_recovery_trigger(), reference.acceleration_trigger()) << "sample " << i;
}

TEST(GoldenStream, FusionAhrsFollowsItsReferenceThroughInitialisation) {
    struct Case {
        fennick::FusionAhrsSettings settings;
        bool with_field;
        const char* why;
    };
    const Case cases[] = {
        {{0.5F, 0.0F, 10.0F, 20.0F}, false, "the default settings, gravity only"},
        {{0.5F, 0.0F, 10.0F, 20.0F}, true, "the default settings with the field"},
        {{2.0F, 0.0F, 0.0F, 0.0F}, true, "another gain, no rejection"},
        {{0.5F, 0.0F, 40.0F, 60.0F}, true, "wide rejection angles"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fennick::FusionAhrsFilter filter(c.settings);
        ReferenceFusionAhrs reference(c.settings);
        // 17 ms steps (uneven multiples of it, which FusionAhrs takes as they come): about
        // 5 s, so the gain ramps down over the first three and the settled gain runs after.
        const auto stream = busy_stream(250, c.with_field, 0.017F);
        bool ended = false;
        for (std::size_t i = 0; i < stream.size(); ++i) {
            ASSERT_NO_FATAL_FAILURE(expect_same_fusion_step(filter, reference, stream[i], i));
            ended = ended || !reference.initialising();
        }
        EXPECT_TRUE(ended) << "the stream must reach the settled gain";
    }
}

TEST(GoldenStream, FusionAhrsFollowsItsReferenceThroughRejectionAndRecovery) {
    // Settle at a still tilt, then an accelerometer pulled 40° off (rejected, the trigger
    // climbing by one a sample until it passes the period and the reading is trusted again),
    // then a rate beyond the gyroscope range (re-initialisation keeping the attitude).
    const fennick::FusionAhrsSettings settings{0.5F, 500.0F, 10.0F, 20.0F};
    fennick::FusionAhrsFilter filter(settings);
    ReferenceFusionAhrs reference(settings);
    const Quatd tilt = hamilton(rx(0.4), ry(-0.2));
    const Quatd pulled = hamilton(tilt, rx(0.7));
    std::vector<Reading> stream;
    for (int i = 0; i < 400; ++i) {  // 11 ms: the ramp's end falls between two samples
        stream.push_back({glm::vec3(0.01F, -0.02F, 0.015F), glm::vec3(rotate(conjugate(tilt), {0, 0, kGravity})),
                          std::nullopt, 0.011F});
    }
    for (int i = 0; i < 1150; ++i) {
        stream.push_back({glm::vec3(0.01F, -0.02F, 0.015F), glm::vec3(rotate(conjugate(pulled), {0, 0, kGravity})),
                          std::nullopt, 0.002F});
    }
    stream.push_back(
        {glm::vec3(0.0F, 9.0F, 0.0F), glm::vec3(rotate(conjugate(tilt), {0, 0, kGravity})), std::nullopt, 0.002F});
    for (int i = 0; i < 50; ++i) {
        stream.push_back({glm::vec3(0.0F), glm::vec3(rotate(conjugate(tilt), {0, 0, kGravity})), std::nullopt, 0.01F});
    }

    bool rejected = false, recovered = false;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        ASSERT_NO_FATAL_FAILURE(expect_same_fusion_step(filter, reference, stream[i], i));
        rejected = rejected || reference.accelerometer_ignored();
        recovered = recovered || (rejected && !reference.accelerometer_ignored() && i < 1550);
    }
    EXPECT_TRUE(rejected && recovered) << "the stream must pass through rejection and its recovery";
    EXPECT_TRUE(filter.ahrs().initialising()) << "the last rate re-initialised the filter";
}

}  // namespace
