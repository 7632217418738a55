/*
 * Checks the numbers in a filter choice against fixed ranges, so that the bridge can refuse a bad
 * choice and keep its present filter. The choice's type decides which settings are checked, one
 * after another; the first outside its range gives the message, and an empty result means the
 * choice is usable.
 */
#include "fennick/filter_limits.hpp"

#include <cmath>
#include <type_traits>
#include <variant>

#include "corvell/json.hpp"

namespace fennick {
namespace {

constexpr double max_gain = 100.0;
constexpr double max_gyroscope_range = 100'000.0;
// In degrees: two directions are never further apart than this.
constexpr double max_rejection = 180.0;

// In the field's own width, so that the refusal shows the value as it was given.
template <class Float>
std::optional<std::string> outside(const char* name, Float value, double high) {
    // Both ends pass: a gain of 0 or 100 is accepted, 100.5 is not. NaN and infinity are refused,
    // and widening a float to double loses nothing.
    if (std::isfinite(value) && value >= Float{0} && static_cast<double>(value) <= high) return std::nullopt;
    return std::string(name) + " must be a finite number from 0 to " + corvell::json::to_debug(high) + ", not " +
           corvell::json::to_debug(value);
}

}  // namespace

std::optional<std::string> filter_settings_problem(const corvell::ImuFilterType& choice) {
    namespace f = corvell::imu_filter;
    return std::visit(
        [](const auto& c) -> std::optional<std::string> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, f::Madgwick>) {
                return outside("beta", c.beta, max_gain);
            } else if constexpr (std::is_same_v<C, f::Mahony>) {
                if (auto problem = outside("kp", c.kp, max_gain)) return problem;
                return outside("ki", c.ki, max_gain);
            } else if constexpr (std::is_same_v<C, f::FusionAhrs>) {
                if (auto problem = outside("gain", c.gain, max_gain)) return problem;
                if (auto problem = outside("gyroscope_range", c.gyroscope_range, max_gyroscope_range)) return problem;
                if (auto problem = outside("acceleration_rejection", c.acceleration_rejection, max_rejection)) {
                    return problem;
                }
                return outside("magnetic_rejection", c.magnetic_rejection, max_rejection);
            } else {
                // Other choices pass unchecked, so a new filter with settings needs its own branch
                // above.
                return std::nullopt;
            }
        },
        static_cast<const corvell::ImuFilterType::variant&>(choice));
}

}  // namespace fennick
