#pragma once
// Orientation helpers on glm quaternions, for float and double.
//
// Conventions used everywhere in this library:
//   - An orientation is a unit quaternion written (x, y, z, w): vector part first, scalar last.
//     glm's constructor takes the scalar FIRST, glm::quat(w, x, y, z), which is easy to get
//     wrong; build quaternions with `quat_xyzw(x, y, z, w)` and read them through the named
//     members .x .y .z .w, never through operator[] or the raw storage (whose order depends
//     on GLM_FORCE_QUAT_DATA_WXYZ).
//   - Composition is the Hamilton product, which is what glm's `p * q` computes: p * q
//     rotates a vector by q first, then by p.
//   - Axis rotations: Rx(θ) = (sin(θ/2), 0, 0, cos(θ/2)), Ry(θ) = (0, sin(θ/2), 0, cos(θ/2)),
//     Rz(θ) = (0, 0, sin(θ/2), cos(θ/2)), angles in radians.
//   - Euler angles are YXZ: q = Ry(yaw) ⊗ Rx(pitch) ⊗ Rz(roll), pitch in [−π/2, π/2],
//     yaw and roll in (−π, π].

#include <concepts>
#include <type_traits>

#include <glm/gtc/quaternion.hpp>

namespace common::math {

template <class T>
concept Real = std::same_as<T, float> || std::same_as<T, double>;

template <Real T>
using Quat = glm::qua<T, glm::defaultp>;

// Degrees to radians and back: the one conversion the sensors' readings, the OpenTrack wire
// format and the camera's field of view all go through.
template <Real T>
inline constexpr T radians_per_degree = static_cast<T>(0.017453292519943295769);
template <Real T>
inline constexpr T degrees_per_radian = static_cast<T>(57.295779513082320877);

// A quaternion from its components in (x, y, z, w) order.
template <Real T>
constexpr Quat<T> quat_xyzw(T x, T y, T z, T w) noexcept {
    return Quat<T>(w, x, y, z);  // glm wants the scalar first
}

template <Real T>
struct YxzAngles {
    T yaw;    // about y, applied last to a vector (outermost factor)
    T pitch;  // about x, in [−π/2, π/2]
    T roll;   // about z, applied first to a vector (innermost factor)
};

// Ry(yaw) ⊗ Rx(pitch) ⊗ Rz(roll). Any angles are accepted; a pitch outside [−π/2, π/2]
// still yields the product, which yxz_from_quat then expresses with an in-range pitch.
template <Real T>
Quat<T> quat_from_yxz(T yaw, T pitch, T roll);

// The YXZ angles of q (q need not be exactly unit length). quat_from_yxz of the result equals q
// up to sign everywhere, including at and near gimbal lock (pitch = ±π/2). At the lock only
// yaw − roll (pitch = +π/2) or yaw + roll (pitch = −π/2) is defined: roll is then 0 and yaw
// carries the whole turn.
template <Real T>
YxzAngles<T> yxz_from_quat(const Quat<T>& q);

// Smoothing step from p towards q by the fraction t (the head tracker uses t = 0.18):
//   d = p · q over all four components; when d < 0 the step goes to −q instead (shorter arc);
//   when d > 1 − 2⁻²³ the inputs are too close for a stable arc: normalise((1 − t) p + t q);
//   otherwise θ = arccos(d) and the result is (sin((1 − t) θ) p + sin(t θ) q) / sin θ,
//   which is not normalised again.
// `t` is not deduced, so smooth_slerp(p, q, 0.18) works for float quaternions.
template <Real T>
Quat<T> smooth_slerp(const Quat<T>& p, const Quat<T>& q, std::type_identity_t<T> t);

extern template Quat<float> quat_from_yxz<float>(float, float, float);
extern template Quat<double> quat_from_yxz<double>(double, double, double);
extern template YxzAngles<float> yxz_from_quat<float>(const Quat<float>&);
extern template YxzAngles<double> yxz_from_quat<double>(const Quat<double>&);
extern template Quat<float> smooth_slerp<float>(const Quat<float>&, const Quat<float>&, float);
extern template Quat<double> smooth_slerp<double>(const Quat<double>&, const Quat<double>&, double);

}  // namespace common::math
