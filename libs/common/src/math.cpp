#include "common/math.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace common::math {

namespace {

// Maps an angle in [−2π, 2π] to (−π, π]. Shifting by 2π flips the sign of the matching
// quaternion, which still describes the same rotation.
template <Real T>
T wrap_pi(T angle) {
    constexpr T pi = std::numbers::pi_v<T>;
    if (angle > pi) {
        return angle - T(2) * pi;
    }
    if (angle <= -pi) {
        return angle + T(2) * pi;
    }
    return angle;
}

}  // namespace

template <Real T>
Quat<T> quat_from_yxz(T yaw, T pitch, T roll) {
    // Ry(yaw) ⊗ Rx(pitch) ⊗ Rz(roll) multiplied out once, on half angles.
    const T sy = std::sin(yaw / T(2)), cy = std::cos(yaw / T(2));
    const T sp = std::sin(pitch / T(2)), cp = std::cos(pitch / T(2));
    const T sr = std::sin(roll / T(2)), cr = std::cos(roll / T(2));
    return quat_xyzw(cy * sp * cr + sy * cp * sr,   // x
                     sy * cp * cr - cy * sp * sr,   // y
                     cy * cp * sr - sy * sp * cr,   // z
                     cy * cp * cr + sy * sp * sr);  // w
}

template <Real T>
YxzAngles<T> yxz_from_quat(const Quat<T>& q) {
    // With half angles (Y, P, R) = (yaw, pitch, roll) / 2, the product above regroups into
    //   w + x = (cos P + sin P) cos(Y − R)    y − z = (cos P + sin P) sin(Y − R)
    //   w − x = (cos P − sin P) cos(Y + R)    y + z = (cos P − sin P) sin(Y + R)
    // so each pair gives one half-angle combination through atan2, and their lengths give
    // pitch. Nothing goes through asin or divides by cos(pitch), so every step stays well
    // conditioned up to the lock: there one length vanishes, its angle becomes meaningless,
    // but it also stops contributing to q, so any value for it reproduces q.
    const T x = q.x, y = q.y, z = q.z, w = q.w;
    const T len_diff = std::hypot(w + x, y - z);  // cos P + sin P: zero at pitch = −π/2
    const T len_sum = std::hypot(w - x, y + z);   // cos P − sin P: zero at pitch = +π/2
    // sin(pitch) = 2 (wx − yz) and cos(pitch) = len_diff · len_sum (both scaled by |q|²).
    const T pitch = std::atan2(T(2) * (w * x - y * z), len_diff * len_sum);
    T half_sum = std::atan2(y + z, w - x);   // (yaw + roll) / 2
    T half_diff = std::atan2(y - z, w + x);  // (yaw − roll) / 2

    // At the lock the vanishing pair carries only rounding noise. Pick roll = 0 so the answer is
    // deterministic; the error this introduces in q is below the threshold, i.e. a few ulps.
    const T lock = T(16) * std::numeric_limits<T>::epsilon();
    if (len_sum <= lock * len_diff) {
        half_sum = half_diff;
    } else if (len_diff <= lock * len_sum) {
        half_diff = half_sum;
    }
    return {wrap_pi(half_sum + half_diff), pitch, wrap_pi(half_sum - half_diff)};
}

template <Real T>
Quat<T> smooth_slerp(const Quat<T>& p, const Quat<T>& q, std::type_identity_t<T> t) {
    Quat<T> target = q;
    T d = glm::dot(p, target);
    if (d < T(0)) {
        // q and −q are the same orientation; the one in p's hemisphere is the shorter arc.
        target = -target;
        d = -d;
    }
    // 1 − 2⁻²³: beyond this sin θ is too small to divide by, and a normalised linear blend is
    // as accurate as the arc.
    constexpr T near_parallel = T(1) - T(1) / T(8388608);
    if (d > near_parallel) {
        return glm::normalize(p * (T(1) - t) + target * t);
    }
    const T theta = std::acos(d);
    return (p * std::sin((T(1) - t) * theta) + target * std::sin(t * theta)) / std::sin(theta);
}

template Quat<float> quat_from_yxz<float>(float, float, float);
template Quat<double> quat_from_yxz<double>(double, double, double);
template YxzAngles<float> yxz_from_quat<float>(const Quat<float>&);
template YxzAngles<double> yxz_from_quat<double>(const Quat<double>&);
template Quat<float> smooth_slerp<float>(const Quat<float>&, const Quat<float>&, float);
template Quat<double> smooth_slerp<double>(const Quat<double>&, const Quat<double>&, double);

}  // namespace common::math
