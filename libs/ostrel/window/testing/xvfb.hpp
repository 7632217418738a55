#pragma once
// A private X server for tests that need a display: Xvfb with GLX (Mesa's software
// OpenGL) and RandR, started by the test itself on a display number Xvfb picks, with
// DISPLAY pointed at it for the life of the object.
//
// The fixture keeps its own connection open: RandR virtual monitors vanish with the client
// that made them, and XTest injects input through it, as a second program on the desktop
// would.

#include <sys/types.h>

#include <optional>
#include <string>

#include <glm/vec2.hpp>

struct _XDisplay;

namespace ostrel::testing {

struct Geometry {
    glm::ivec2 position{0};
    glm::ivec2 size{0};
};

class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // False when the server did not come up; `error()` says why.
    bool ok() const { return display_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& display_name() const { return name_; }

    // Adds a virtual monitor (a RandR monitor without outputs).
    void add_monitor(const std::string& name, glm::ivec2 position, glm::ivec2 size, bool primary = false);
    void remove_monitor(const std::string& name);

    // The top-level window with this title, on the desktop.
    std::optional<Geometry> window_geometry(const std::string& title);
    // Asks the window to close, as a window manager's close button does.
    bool request_close(const std::string& title);

    // Input through XTest. Keys are X keysym names ("w", "Shift_L", "1").
    void move_pointer(glm::ivec2 position);
    void key(const std::string& keysym, bool down);
    void button(unsigned button, bool down);

private:
    unsigned long find_window(const std::string& title);

    pid_t pid_ = -1;
    _XDisplay* display_ = nullptr;
    std::string name_;
    std::string error_;
    std::string previous_display_;
    bool had_display_ = false;
};

}  // namespace ostrel::testing
