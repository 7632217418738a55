/*
 * Builds the orientation filter that matches the settings' type, and turns a filter's
 * double-precision attitude into the float rotation on output axes, as the Mahony update does
 * last.
 */
#include "fennick/orientation_filter.hpp"

#include <cmath>
#include <memory>
#include <variant>

#include "fennick/filters.hpp"
#include "fennick/fusion_ahrs.hpp"

namespace fennick {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// C++17 does not deduce an aggregate's template arguments from its bases without this guide.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::unique_ptr<OrientationFilter> create_orientation_filter(const FilterSettings& settings) {
    // There is no catch-all lambda, so a settings alternative that none of these accepts fails to
    // compile.
    return std::visit(
        Overloaded{
            [](const PlainSettings&) -> std::unique_ptr<OrientationFilter> { return std::make_unique<PlainFilter>(); },
            [](const MadgwickSettings& s) -> std::unique_ptr<OrientationFilter> {
                return std::make_unique<MadgwickFilter>(s);
            },
            [](const MahonySettings& s) -> std::unique_ptr<OrientationFilter> {
                return std::make_unique<MahonyFilter>(s);
            },
            [](const FusionAhrsSettings& s) -> std::unique_ptr<OrientationFilter> {
                return std::make_unique<FusionAhrsFilter>(s);
            },
        },
        settings);
}

Rotation sensor_to_output(const common::math::Quat<double>& q) {
    // One NaN component discards the whole rotation for identity.
    if (std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z) || std::isnan(q.w)) {
        return common::math::quat_xyzw(0.0F, 0.0F, 0.0F, 1.0F);
    }
    // The axis change is itself a proper rotation, so w keeps its sign: (0.1, 0.2, 0.3, w) becomes
    // (-0.1, 0.3, 0.2, w).
    return common::math::quat_xyzw(static_cast<float>(-q.x), static_cast<float>(q.z), static_cast<float>(q.y),
                                   static_cast<float>(q.w));
}

}  // namespace fennick
