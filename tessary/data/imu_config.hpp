#pragma once
// Per-axis remapping of orientations in server mode, persistent name "glasses_imu_config".
// Both modes load it and reload it when asked; only server mode applies it.

#include <optional>
#include <string>
#include <string_view>

#include "corvell/json.hpp"

namespace tessary::data {

// Yaw, pitch and roll in radians, in the order the server outputs take them.
struct YawPitchRoll {
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    friend bool operator==(const YawPitchRoll&, const YawPitchRoll&) = default;
};

// The settings of one axis.
struct ImuConfigItem {
    bool enabled = true;  // false: the axis' output is 0
    float sensitivity = 1.0f;
    bool invert = false;  // the input's sign is reversed before the factor
    float offset = 0.0f;  // radians, added after the factor
    // The axis whose angle feeds this one: exactly "yaw", "pitch" or "roll". None, or any
    // other text, feeds the axis its own angle; a typo is no error.
    std::optional<std::string> source;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("ImuConfigItem",
        corvell::json::field("enabled", &ImuConfigItem::enabled),
        corvell::json::field("sensitivity", &ImuConfigItem::sensitivity),
        corvell::json::field("invert", &ImuConfigItem::invert),
        corvell::json::field("offset", &ImuConfigItem::offset),
        corvell::json::field("source", &ImuConfigItem::source));
    // clang-format on

    // The input angle this axis takes from `angles`; `own` is the axis' own angle.
    float input(const YawPitchRoll& angles, float own) const;
    // The axis' output for the input angle `in`: 0 when disabled, else (±in) * sensitivity + offset
    // in one fused multiply-add.
    float output(float in) const;

    friend bool operator==(const ImuConfigItem&, const ImuConfigItem&) = default;
};

struct ImuConfig {
    static constexpr std::string_view persistent_name = "glasses_imu_config";

    ImuConfigItem yaw;
    ImuConfigItem pitch;
    ImuConfigItem roll;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("ImuConfig",
        corvell::json::field("yaw", &ImuConfig::yaw),
        corvell::json::field("pitch", &ImuConfig::pitch),
        corvell::json::field("roll", &ImuConfig::roll));
    // clang-format on

    // Each axis' output from the angles as they came from the glasses.
    YawPitchRoll apply(const YawPitchRoll& angles) const;

    friend bool operator==(const ImuConfig&, const ImuConfig&) = default;
};

}  // namespace tessary::data
