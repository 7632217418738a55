/*
 * Classifies, checks and prints the readings that drivers produce. `is_finite` is the test by
 * which the filtering driver wrapper decides whether to drop a reading, `event_tag` gives a small
 * number for the kind of event, and the stream operator writes a readable form. All of them look
 * at the variant without changing it.
 */
#include "glimwick/glasses_event.hpp"
#include "common/overloaded.hpp"

#include <cmath>

namespace glimwick {

namespace {

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// An absent vector counts as finite, so a sample without a magnetometer is judged by its other
// values.
bool finite(const std::optional<glm::vec3>& v) { return !v || finite(*v); }
bool finite(const glm::quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

std::ostream& operator<<(std::ostream& out, const glm::vec3& v) {
    return out << '(' << v.x << ", " << v.y << ", " << v.z << ')';
}
std::ostream& operator<<(std::ostream& out, const std::optional<glm::vec3>& v) {
    if (!v) return out << "None";
    return out << *v;
}

}  // namespace

// A sample has tag 0, or 1 with a magnetometer; other events have their variant index plus one, so
// index 1 gives 2. The tags therefore depend on the order of the alternatives, and 0 and 1 stay
// reserved for samples only while `ImuSample` comes first.
std::uint8_t event_tag(const GlassesEvent& event) {
    if (const auto* sample = std::get_if<glasses_event::ImuSample>(&event)) {
        return sample->magnetometer ? 1 : 0;
    }
    return static_cast<std::uint8_t>(event.index() + 1);
}

// The last case accepts the remaining events unchecked, so a new event with floating-point values
// needs its own case or its NaNs will pass. A sample's timestamp isn't checked either.
bool is_finite(const GlassesEvent& event) {
    return std::visit(common::overloaded{
                          [](const glasses_event::ImuSample& s) {
                              return finite(s.accelerometer) && finite(s.gyroscope) && finite(s.magnetometer) &&
                                     finite(s.position);
                          },
                          [](const glasses_event::Pose& p) { return finite(p.orientation) && finite(p.position); },
                          [](const glasses_event::EulerAngles& a) {
                              return std::isfinite(a.yaw) && std::isfinite(a.pitch) && std::isfinite(a.roll);
                          },
                          [](const auto&) { return true; },
                      },
                      static_cast<const GlassesEvent::variant&>(event));
}

// Unlike `is_finite`, this has no catch-all, so a new event type must be added here too.
std::ostream& operator<<(std::ostream& out, const GlassesEvent& event) {
    std::visit(common::overloaded{
                   [&](const glasses_event::ImuSample& s) {
                       out << "ImuSample { magnetometer: " << s.magnetometer << ", position: " << s.position
                           << ", timestamp: " << s.timestamp << ", accelerometer: " << s.accelerometer
                           << ", gyroscope: " << s.gyroscope << " }";
                   },
                   [&](const glasses_event::Pose& p) {
                       // Prints the quaternion as x, y, z, w, with the scalar part last.
                       out << "Pose { position: " << p.position << ", orientation: (" << p.orientation.x << ", "
                           << p.orientation.y << ", " << p.orientation.z << ", " << p.orientation.w << ") }";
                   },
                   [&](const glasses_event::EulerAngles& a) {
                       out << "EulerAngles(" << a.yaw << ", " << a.pitch << ", " << a.roll << ")";
                   },
                   [&](const glasses_event::KeyPress& k) { out << "KeyPress(" << int{k.key} << ")"; },
                   [&](const glasses_event::ProximityNear&) { out << "ProximityNear"; },
                   [&](const glasses_event::ProximityAway&) { out << "ProximityAway"; },
                   [&](const glasses_event::AmbientLight& l) { out << "AmbientLight(" << l.level << ")"; },
                   [&](const glasses_event::DeviceNotice&) { out << "DeviceNotice"; },
               },
               static_cast<const GlassesEvent::variant&>(event));
    return out;
}

}  // namespace glimwick
