#pragma once
// The orientation filter that the head-tracking bridge runs on the glasses' sensor samples.
//
// Given on the command line (a short word or JSON) and by the companion application (JSON),
// e.g. "madgwick", {"Madgwick":{"beta":0.1}} or {"Mahony":[1.0,0.01]}.

#include <optional>
#include <string_view>
#include <variant>

#include "corvell/json.hpp"

namespace corvell {

// The alternatives of `ImuFilterType`. Their defaults are the tuning that the short words
// stand for; JSON always gives every field.
namespace imu_filter {

struct Plain {
    friend bool operator==(const Plain&, const Plain&) = default;
};
struct Madgwick {
    double beta = 0.025;
    friend bool operator==(const Madgwick&, const Madgwick&) = default;
};
struct Mahony {
    double kp = 0.5;
    double ki = 0.0;
    friend bool operator==(const Mahony&, const Mahony&) = default;
};
struct FusionAhrs {
    float gain = 0.5f;
    float gyroscope_range = 0.0f;
    float acceleration_rejection = 10.0f;
    float magnetic_rejection = 20.0f;
    friend bool operator==(const FusionAhrs&, const FusionAhrs&) = default;
};

}  // namespace imu_filter

// Default-constructed it is `Plain`, the filter used when no usable choice was given.
struct ImuFilterType
    : std::variant<imu_filter::Plain, imu_filter::Madgwick, imu_filter::Mahony, imu_filter::FusionAhrs> {
    using variant::variant;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::enumeration("ImuFilterType",
        corvell::json::unit("Plain"),
        corvell::json::struct_variant("Madgwick", corvell::json::field("beta", &imu_filter::Madgwick::beta)),
        corvell::json::struct_variant("Mahony",
            corvell::json::field("kp", &imu_filter::Mahony::kp),
            corvell::json::field("ki", &imu_filter::Mahony::ki)),
        corvell::json::struct_variant("FusionAhrs",
            corvell::json::field("gain", &imu_filter::FusionAhrs::gain),
            corvell::json::field("gyroscope_range", &imu_filter::FusionAhrs::gyroscope_range),
            corvell::json::field("acceleration_rejection", &imu_filter::FusionAhrs::acceleration_rejection),
            corvell::json::field("magnetic_rejection", &imu_filter::FusionAhrs::magnetic_rejection)));
    // clang-format on
};

// The short words "plain", "madgwick", "mahony" and "fusion-ahrs", each standing for its
// filter with the default tuning. Exact and case-sensitive: no trimming, no other spelling.
std::optional<ImuFilterType> imu_filter_from_word(std::string_view word);

}  // namespace corvell
