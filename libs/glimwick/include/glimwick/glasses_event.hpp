#pragma once
// One reading from a pair of glasses, as every driver returns it.
//
// Sensor samples are in SI units (metres per second squared, radians per second, metres) and
// timestamps in microseconds. Each family says how its device axes map onto these fields.
// The bridge uses the first four kinds of reading and passes over the others.

#include <cstdint>
#include <optional>
#include <ostream>
#include <variant>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace glimwick {

namespace glasses_event {

struct ImuSample {
    std::optional<glm::vec3> magnetometer;
    std::optional<glm::vec3> position;  // metres
    std::uint64_t timestamp = 0;        // microseconds
    glm::vec3 accelerometer{0.0f};      // m/s²
    glm::vec3 gyroscope{0.0f};          // rad/s
    friend bool operator==(const ImuSample&, const ImuSample&) = default;
};

struct Pose {
    std::optional<glm::vec3> position;  // metres
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
    friend bool operator==(const Pose&, const Pose&) = default;
};

// Radians, in the YXZ order: about Y, then X, then Z.
struct EulerAngles {
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    friend bool operator==(const EulerAngles&, const EulerAngles&) = default;
};

struct KeyPress {
    std::uint8_t key = 0;
    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

struct ProximityNear {
    friend bool operator==(const ProximityNear&, const ProximityNear&) = default;
};

struct ProximityAway {
    friend bool operator==(const ProximityAway&, const ProximityAway&) = default;
};

struct AmbientLight {
    std::uint16_t level = 0;
    friend bool operator==(const AmbientLight&, const AmbientLight&) = default;
};

struct DeviceNotice {
    friend bool operator==(const DeviceNotice&, const DeviceNotice&) = default;
};

}  // namespace glasses_event

struct GlassesEvent : std::variant<glasses_event::ImuSample, glasses_event::Pose, glasses_event::EulerAngles,
                                   glasses_event::KeyPress, glasses_event::ProximityNear, glasses_event::ProximityAway,
                                   glasses_event::AmbientLight, glasses_event::DeviceNotice> {
    using variant::variant;
};

// The discriminant the rest of the system relies on: an `ImuSample` is 0 without a
// magnetometer and 1 with one; `Pose` 2, `EulerAngles` 3, `KeyPress` 4 and so on to
// `DeviceNotice` 8.
std::uint8_t event_tag(const GlassesEvent& event);

// False when any number the bridge would feed into its filters is NaN or infinite. One such
// value poisons the orientation filter for good, so drivers drop these readings.
bool is_finite(const GlassesEvent& event);

// For test failure messages: the variant and its values.
std::ostream& operator<<(std::ostream& out, const GlassesEvent& event);

}  // namespace glimwick
