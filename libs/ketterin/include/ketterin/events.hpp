#pragma once
// The messages between the head-tracking bridge and the engine: commands to the bridge and
// events from it. Both are also engine messages, and both travel to the companion
// application inside its messages, so their JSON forms are fixed here.

#include <optional>
#include <string>
#include <variant>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "corvell/json.hpp"
#include "corvell/json/glm.hpp"
#include "corvell/kinds/imu_filter_type.hpp"

namespace ketterin {

namespace fusion_command {
struct StartCalibration {
    friend bool operator==(const StartCalibration&, const StartCalibration&) = default;
};
struct StopCalibration {
    friend bool operator==(const StopCalibration&, const StopCalibration&) = default;
};
struct ResetCalibration {
    friend bool operator==(const ResetCalibration&, const ResetCalibration&) = default;
};
struct Shutdown {
    friend bool operator==(const Shutdown&, const Shutdown&) = default;
};
struct Recenter {
    friend bool operator==(const Recenter&, const Recenter&) = default;
};
struct SetImuFilter {
    corvell::ImuFilterType filter;
    friend bool operator==(const SetImuFilter&, const SetImuFilter&) = default;
};
}  // namespace fusion_command

struct FusionCommand
    : std::variant<fusion_command::StartCalibration, fusion_command::StopCalibration, fusion_command::ResetCalibration,
                   fusion_command::Shutdown, fusion_command::Recenter, fusion_command::SetImuFilter> {
    using variant::variant;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::enumeration("FusionCommand",
        corvell::json::unit("StartCalibration"),
        corvell::json::unit("StopCalibration"),
        corvell::json::unit("ResetCalibration"),
        corvell::json::unit("Shutdown"),
        corvell::json::unit("Recenter"),
        corvell::json::newtype("SetImuFilter", &fusion_command::SetImuFilter::filter));
    // clang-format on

    friend bool operator==(const FusionCommand& a, const FusionCommand& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

namespace fusion_event {
struct CalibrationProgress {
    float progress = 0.0f;  // share of the calibration window, 0 to 1
    friend bool operator==(const CalibrationProgress&, const CalibrationProgress&) = default;
};
struct CalibrationStarted {
    bool started = false;
    friend bool operator==(const CalibrationStarted&, const CalibrationStarted&) = default;
};
struct Calibrated {
    bool calibrated = false;
    friend bool operator==(const Calibrated&, const Calibrated&) = default;
};
struct GlassConnected {
    std::string name;  // the driver's model name
    friend bool operator==(const GlassConnected&, const GlassConnected&) = default;
};
struct GlassDisconnected {
    std::string name;
    friend bool operator==(const GlassDisconnected&, const GlassDisconnected&) = default;
};
// A new orientation in the engine's frame, with the position when the glasses report one.
struct UpdateImu {
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
    std::optional<glm::vec3> position;
    friend bool operator==(const UpdateImu&, const UpdateImu&) = default;
};
struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
};
// A calibration window that ended without a new calibration: the glasses were not still.
// It follows the window's `CalibrationStarted` with false and `Calibrated` with false, and
// says whether the calibration kept in use counts as one. The companion's messages have no
// word for it, so it stays inside the program.
struct CalibrationRefused {
    bool calibrated = false;
    friend bool operator==(const CalibrationRefused&, const CalibrationRefused&) = default;
};
}  // namespace fusion_event

struct FusionEvent
    : std::variant<fusion_event::CalibrationProgress, fusion_event::CalibrationStarted, fusion_event::Calibrated,
                   fusion_event::GlassConnected, fusion_event::GlassDisconnected, fusion_event::UpdateImu,
                   fusion_event::Error, fusion_event::CalibrationRefused> {
    using variant::variant;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::enumeration("FusionEvent",
        corvell::json::newtype("CalibrationProgress", &fusion_event::CalibrationProgress::progress),
        corvell::json::newtype("CalibrationStarted", &fusion_event::CalibrationStarted::started),
        corvell::json::newtype("Calibrated", &fusion_event::Calibrated::calibrated),
        corvell::json::newtype("GlassConnected", &fusion_event::GlassConnected::name),
        corvell::json::newtype("GlassDisconnected", &fusion_event::GlassDisconnected::name),
        corvell::json::tuple_variant("UpdateImu",
            &fusion_event::UpdateImu::orientation,
            &fusion_event::UpdateImu::position),
        corvell::json::newtype("Error", &fusion_event::Error::message),
        corvell::json::newtype("CalibrationRefused", &fusion_event::CalibrationRefused::calibrated));
    // clang-format on

    friend bool operator==(const FusionEvent& a, const FusionEvent& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

}  // namespace ketterin
