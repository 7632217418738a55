#pragma once
// Server mode's mouse output: each change of the remapped head orientation moves the system
// cursor. Turning the head sideways moves it sideways, nodding moves it up and down.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "common/expected.hpp"
#include "ketterin/events.hpp"
#include "ostrel/ostrel.hpp"

namespace tessary {

struct InputSimulatorError {
    std::string text;
    // No later move can succeed either (the display is gone).
    bool lasting = false;
};

// Whatever moves the system cursor. The program uses XTest; tests record the moves.
class InputSimulator {
public:
    virtual ~InputSimulator() = default;
    // Moves the cursor by (dx, dy) whole pixels from where it is, positive dx to the right and
    // positive dy downwards, without the system's pointer speed and acceleration.
    virtual common::Expected<void, InputSimulatorError> move_relative(int dx, int dy) = 0;
};

using InputSimulatorResult = common::Expected<std::unique_ptr<InputSimulator>, InputSimulatorError>;
using InputSimulatorFactory = std::function<InputSimulatorResult()>;

// An XTest simulator on its own connection to the display named by DISPLAY. X errors on that
// connection stay on it; when the display goes away, moves fail as lasting and the mouse
// output stops moving while the program runs on.
InputSimulatorResult create_xtest_simulator();

struct ServerMouseHandler {
    float sensitivity = 2000.0f;  // cursor pixels per radian
    bool invert = false;
    bool use_hid_driver = false;
    // Called once at build unless `use_hid_driver` is set; a failure ends the program.
    InputSimulatorFactory create_simulator = create_xtest_simulator;

    void build(ostrel::App& app);
};

struct MouseEventHandler {
    std::optional<glm::quat> last_orientation;
    // Absent with `use_hid_driver`. The system holds the resource exclusively while it moves
    // the cursor, so no lock of its own is needed.
    std::unique_ptr<InputSimulator> simulator;
    float sensitivity = 2000.0f;
    bool use_hid_driver = false;
    bool invert = false;
};

namespace server_mouse_handler {

struct MouseDelta {
    int dx = 0;
    int dy = 0;
    friend bool operator==(const MouseDelta&, const MouseDelta&) = default;
};

// The cursor move for the head's turn from `previous` to `current`.
MouseDelta mouse_delta(const glm::quat& previous, const glm::quat& current, float sensitivity, bool invert);

// Truncates toward zero, saturating at the ends of int; NaN gives 0.
int saturating_pixels(float value);

void mouse_server_event_system(ostrel::MessageReader<ketterin::FusionEvent> events,
                               ostrel::ResMut<MouseEventHandler> handler);

}  // namespace server_mouse_handler

}  // namespace tessary
