#pragma once
// A private X desktop for the capture tests: Xvfb with two RandR monitors side by side,
// each painted a solid colour by windows of this process, and a helper program that opens a
// window of another process on demand.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "xlink/connection.hpp"
#include "xvfb.hpp"

extern char** environ;

namespace trevolt::testing {

// 0xRRGGBB as X takes a pixel on a 24-bit true-colour screen.
constexpr unsigned long kLeftColour = 0x112233;
constexpr unsigned long kRightColour = 0xA0B0C0;

// Draws solid rectangles with windows of the test's own process. Override-redirect, so no
// window manager would touch them; the server repaints their background itself.
class Painter {
public:
    // Through the program's own connection type, so that a test may end the server under
    // it and the process lives on.
    Painter() : connection_(xlink::Connection::open()), d_(connection_ ? connection_->display() : nullptr) {}
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    ::Window fill(int x, int y, unsigned w, unsigned h, unsigned long colour) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = colour;
        const ::Window win = XCreateWindow(d_, DefaultRootWindow(d_), x, y, w, h, 0, CopyFromParent, InputOutput,
                                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapWindow(d_, win);
        XSync(d_, False);
        return win;
    }

    // A plain top-level window of this process, the kind a listing must leave out.
    ::Window plain_window(const char* title) {
        const ::Window win = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 100, 100, 0, 0, 0x00FF00);
        XStoreName(d_, win, title);
        XMapWindow(d_, win);
        XSync(d_, False);
        return win;
    }

    // A new background colour, drawn at once: the server reports the window's area as drawn.
    void repaint(unsigned long window, unsigned long colour) {
        XSetWindowBackground(d_, window, colour);
        XClearWindow(d_, window);
        XSync(d_, False);
    }

    void move(unsigned long window, int x, int y) {
        XMoveWindow(d_, window, x, y);
        XSync(d_, False);
    }

    void resize(unsigned long window, unsigned width, unsigned height) {
        XResizeWindow(d_, window, width, height);
        XSync(d_, False);
    }

    Display* display() const { return d_; }

private:
    std::unique_ptr<xlink::Connection> connection_;
    Display* d_;
};

struct Desk {
    fixture::Xvfb x;
    std::optional<Painter> painter;
    ::Window left = 0, right = 0;  // the windows that cover each monitor
    // `server_args`: more for the X server (`{"-extension", "DAMAGE"}`: a server without it).
    explicit Desk(const std::vector<std::string>& server_args = {}) : x({1920, 1080}, server_args) {
        if (!x.ok()) return;
        x.add_left_and_right_monitors();
        painter.emplace();
        left = painter->fill(0, 0, 960, 1080, kLeftColour);
        right = painter->fill(960, 0, 960, 1080, kRightColour);
    }
};

// The helper program's window, closed when this object goes.
class HelperWindow {
public:
    HelperWindow(const std::string& title, unsigned width, unsigned height, unsigned long colour) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%06lx", colour);
        std::string args[] = {TREVOLT_HELPER_WINDOW, title, std::to_string(width), std::to_string(height), hex};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(), nullptr};
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        to_helper_ = in[1];
        from_helper_ = out[0];
        if (rc != 0) {
            pid_ = -1;
            return;
        }
        std::string line;
        pollfd p{from_helper_, POLLIN, 0};
        char c = 0;
        while (line != "ready" && poll(&p, 1, 10000) > 0 && read(from_helper_, &c, 1) == 1) {
            if (c != '\n') line.push_back(c);
        }
        ready_ = line == "ready";
    }
    ~HelperWindow() { close_window(); }
    HelperWindow(const HelperWindow&) = delete;
    HelperWindow& operator=(const HelperWindow&) = delete;

    bool ready() const { return ready_; }

    // Destroys the window and waits for the helper to end.
    void close_window() {
        if (to_helper_ >= 0) {
            (void)!write(to_helper_, "close\n", 6);
            close(to_helper_);
            to_helper_ = -1;
        }
        if (from_helper_ >= 0) {
            close(from_helper_);
            from_helper_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int to_helper_ = -1;
    int from_helper_ = -1;
    bool ready_ = false;
};

}  // namespace trevolt::testing
