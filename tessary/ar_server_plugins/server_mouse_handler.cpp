#include "tessary/ar_server_plugins/server_mouse_handler.hpp"

#include <climits>
#include <cmath>
#include <utility>
#include <variant>

#include <glm/geometric.hpp>

#include "common/fatal.hpp"
#include "common/log.hpp"
#include "xlink/connection.hpp"
#include "xlink/xtest.hpp"

namespace tessary {

namespace {

class XTestSimulator final : public InputSimulator {
public:
    explicit XTestSimulator(std::unique_ptr<xlink::Connection> connection) : connection_(std::move(connection)) {}

    common::Expected<void, InputSimulatorError> move_relative(int dx, int dy) override {
        if (connection_->lost()) return InputSimulatorError{"the X display is gone", true};
        if (!xlink::fake_relative_motion(*connection_, dx, dy)) {
            return InputSimulatorError{"the X server refused the pointer motion"};
        }
        // Flushed, not synced: a move must not wait for the server's round trip. A protocol
        // error stays on this connection; a broken one shows on the next move.
        xlink::flush(*connection_);
        if (connection_->lost()) return InputSimulatorError{"the X display is gone", true};
        return {};
    }

private:
    std::unique_ptr<xlink::Connection> connection_;
};

}  // namespace

InputSimulatorResult create_xtest_simulator() {
    auto connection = xlink::Connection::open();
    if (!connection) return InputSimulatorError{"cannot open the X display"};
    if (!xlink::has_xtest(*connection)) return InputSimulatorError{"the X server has no XTest extension"};
    return std::unique_ptr<InputSimulator>(std::make_unique<XTestSimulator>(std::move(connection)));
}

void ServerMouseHandler::build(ostrel::App& app) {
    MouseEventHandler handler;
    handler.sensitivity = sensitivity;
    handler.use_hid_driver = use_hid_driver;
    handler.invert = invert;
    if (!use_hid_driver) {
        if (!create_simulator) common::fatal("Failed to create input simulator: none given");
        auto created = create_simulator();
        if (!created) common::fatal("Failed to create input simulator: " + created.error().text);
        handler.simulator = std::move(created).value();
    }
    app.insert_resource(std::move(handler));
    app.add_systems(ostrel::FixedPreUpdate, ostrel::fn<server_mouse_handler::mouse_server_event_system>);
}

namespace server_mouse_handler {

int saturating_pixels(float value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483648.0f) return INT_MAX;
    if (value <= -2147483648.0f) return INT_MIN;
    return static_cast<int>(value);
}

MouseDelta mouse_delta(const glm::quat& previous, const glm::quat& current, float sensitivity, bool invert) {
    glm::quat d = glm::conjugate(previous) * current;
    // q and -q are the same orientation, and the remapped orientation flips between them as
    // the yaw wraps at ±180°. Without this the small turn across the wrap reads as a turn of
    // almost 360° and throws the cursor thousands of pixels.
    if (d.w < 0.0f) d = -d;
    const glm::vec3 v(d.x, d.y, d.z);
    const float length = glm::length(v);
    float angle = 0.0f;
    glm::vec3 axis(1.0f, 0.0f, 0.0f);
    if (length >= 1e-8f) {
        angle = 2.0f * std::atan2(length, d.w);
        axis = v / length;
    }
    float fx = axis.y * angle * sensitivity;
    float fy = axis.x * angle * sensitivity;
    // A turn to the left (positive about Y) moves the cursor left, a nod up moves it up.
    if (!invert) {
        fx = -fx;
        fy = -fy;
    }
    return {saturating_pixels(fx), saturating_pixels(fy)};
}

void mouse_server_event_system(ostrel::MessageReader<ketterin::FusionEvent> events,
                               ostrel::ResMut<MouseEventHandler> handler) {
    for (const ketterin::FusionEvent& event : events.read()) {
        const auto* update = std::get_if<ketterin::fusion_event::UpdateImu>(&event);
        if (update == nullptr) continue;
        MouseEventHandler& h = *handler;
        if (h.last_orientation) {
            // Each event is measured from the one before and the fraction is dropped, so
            // turns slower than a pixel per step never move the cursor.
            const MouseDelta delta = mouse_delta(*h.last_orientation, update->orientation, h.sensitivity, h.invert);
            if ((delta.dx != 0 || delta.dy != 0) && !h.use_hid_driver && h.simulator) {
                // A lost move is not made up for; a simulator that can move no more is let go.
                auto moved = h.simulator->move_relative(delta.dx, delta.dy);
                if (!moved && moved.error().lasting) {
                    common::log::get("tessary::server_mouse_handler")
                        ->warn("Mouse output stopped: {}", moved.error().text);
                    h.simulator.reset();
                }
            }
        }
        h.last_orientation = update->orientation;
    }
}

}  // namespace server_mouse_handler

}  // namespace tessary
