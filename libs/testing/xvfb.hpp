#pragma once
// A private X server for tests that need a display: Xvfb with GLX (Mesa's software
// OpenGL) and RandR, started by the test itself on a display number Xvfb picks, with
// DISPLAY pointed at it for the life of the object.
//
// The fixture keeps its own connection open: RandR virtual monitors vanish with the client
// that made them, and XTest injects input through it, as a second program on the desktop
// would. Any test may use it, the engine's and the libraries' below the engine alike.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "xlink/connection.hpp"

namespace fixture {

struct Geometry {
    glm::ivec2 position{0};
    glm::ivec2 size{0};
};

// For a test's helper program that opens windows on the fixture's server: keeps Mesa's
// driver loaded to the end, so that the leak checker's suppressions of this library (linked
// into the helper) recognise what the driver keeps on purpose.
void keep_gl_driver_loaded();

class Xvfb {
public:
    // A server whose one screen (the root window) is `screen_size` pixels, started with
    // `server_args` besides the fixture's own (`{"-extension", "DAMAGE"}`: a server without
    // that extension).
    explicit Xvfb(glm::ivec2 screen_size = {1920, 1080}, const std::vector<std::string>& server_args = {});
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // False when the server did not come up; `error()` says why.
    bool ok() const { return connection_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& display_name() const { return name_; }

    // Adds a virtual monitor (a RandR monitor without outputs), of the physical size given
    // in millimetres (none: the size of 96 dots per inch).
    void add_monitor(const std::string& name, glm::ivec2 position, glm::ivec2 size, bool primary = false,
                     std::optional<glm::ivec2> size_mm = std::nullopt);
    void remove_monitor(const std::string& name);
    // Switches the screen's one output (and with it its own monitor, "screen") to a mode of
    // `size`, as a user choosing another resolution does; the screen itself keeps its size.
    // (Virtual monitors cannot be resized in place: the server refuses a second one of a name.)
    bool set_output_mode(glm::ivec2 size);
    // Two monitors side by side, LEFT (the primary) and RIGHT, 960x1080 each.
    void add_left_and_right_monitors() {
        add_monitor("LEFT", {0, 0}, {960, 1080}, true);
        add_monitor("RIGHT", {960, 0}, {960, 1080});
    }

    // Sets the desktop's X resources (the root window's RESOURCE_MANAGER), as a desktop's
    // settings daemon does: "Xft.dpi:\t120\n" asks for a scale of 1.25. Empty: removed.
    void set_resources(const std::string& text);

    // The top-level window with this title, on the desktop.
    std::optional<Geometry> window_geometry(const std::string& title);
    // Asks the window to close, as a window manager's close button does.
    bool request_close(const std::string& title);
    // Has the server close the connection of the client that made the window, as xkill does;
    // returns once it is closed. The server and the client's other connections stay.
    bool kill_client(const std::string& title);

    // Input through XTest. Keys are X keysym names ("w", "Shift_L", "1").
    void move_pointer(glm::ivec2 position);
    void key(const std::string& keysym, bool down);
    void button(unsigned button, bool down);
    // Pointer input sent in one write, in order, as a quick hand does within one frame: a
    // program that is not reading its events meanwhile (one stepped by the test) reads all
    // of it in one frame; a program running on its own nearly always does.
    struct PointerInput {
        static PointerInput move(glm::ivec2 to) { return {to, 0, false}; }
        static PointerInput press(unsigned button) { return {std::nullopt, button, true}; }
        static PointerInput release(unsigned button) { return {std::nullopt, button, false}; }
        std::optional<glm::ivec2> move_to;  // else a button change
        unsigned button = 0;
        bool down = false;
    };
    void send_together(const std::vector<PointerInput>& inputs);

    // Ends the server at once, as a crash or a lost remote session would, and waits until
    // it is gone. Every connection to it breaks; DISPLAY keeps naming it, and no other server
    // takes its number while the fixture lives.
    void kill_server();
    // Stops the server's process (SIGSTOP), as a server that hangs would: connections stay
    // open and every request that waits for an answer waits. `resume_server` lets it go on.
    void hang_server();
    void resume_server();

private:
    unsigned long find_window(const std::string& title);

    pid_t pid_ = -1;
    int held_number_ = -1;  // a socket that keeps a killed server's display number taken
    std::unique_ptr<xlink::Connection> connection_;
    _XDisplay* display_ = nullptr;
    std::string name_;
    std::string error_;
    std::string previous_display_;
    bool had_display_ = false;
};

}  // namespace fixture
