// The debug floor grid seen from outside: a process that shows it in a window on a private X
// server, and the desktop's pixels read back through another connection, as a screenshot
// tool would read them.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "xvfb.hpp"

// Last: Xlib's macros (None, Bool) clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;

// A program started by the test, its output going to a file; ended by the test if it does
// not end by itself.
class Started {
public:
    Started(const std::string& path, const std::vector<std::string>& args) {
        char name[] = "/tmp/tessary-grid-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        output_path_ = name;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            close(fd);
            std::vector<char*> argv{const_cast<char*>(path.c_str())};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            std::perror("execv");
            _exit(127);
        }
        close(fd);
    }
    ~Started() {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (!output_path_.empty()) std::remove(output_path_.c_str());
    }
    bool ok() const { return pid_ > 0; }
    bool running() {
        if (status_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    // The exit status once it ended within `limit`; nothing (and it is killed) otherwise.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
        return status_;
    }
    std::string output() const {
        std::ifstream in(output_path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string output_path_;
};

struct Rgb {
    int r, g, b;
    bool background() const { return r <= 8 && g <= 8 && b <= 8; }
    bool blue_axis() const { return b > r + 60 && b > g + 30; }
    bool grey() const { return !background() && std::abs(r - b) <= 30 && std::abs(g - b) <= 30; }
};

// The desktop's pixels in an area, read through a connection of the test's own.
class Desktop {
public:
    Desktop() : display_(XOpenDisplay(nullptr)) {}
    ~Desktop() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    std::vector<std::vector<Rgb>> grab(glm::ivec2 at, glm::ivec2 size) {
        std::vector<std::vector<Rgb>> rows;
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), at.x, at.y, static_cast<unsigned>(size.x),
                                  static_cast<unsigned>(size.y), AllPlanes, ZPixmap);
        if (image == nullptr) return rows;
        for (int y = 0; y < size.y; ++y) {
            auto& row = rows.emplace_back();
            for (int x = 0; x < size.x; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                row.push_back({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                               static_cast<int>(p & 0xFF)});
            }
        }
        XDestroyImage(image);
        return rows;
    }

private:
    Display* display_;
};

struct Census {
    int above = 0;      // anything but background above the horizon
    int below = 0;      // grid pixels below it
    int blue_axis = 0;  // the z axis, the one world axis in front of the camera
    int grey = 0;       // main and sub lines
};

Census count(const std::vector<std::vector<Rgb>>& rows) {
    Census c;
    const auto horizon = static_cast<int>(rows.size()) / 2;
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
        for (const auto& p : rows[static_cast<std::size_t>(y)]) {
            if (p.background()) continue;
            if (y < horizon) {
                ++c.above;
                continue;
            }
            ++c.below;
            if (p.blue_axis()) ++c.blue_axis;
            if (p.grey()) ++c.grey;
        }
    }
    return c;
}

TEST(DebugGridProcess, GridPixelsShowBelowTheHorizonOnly) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    Started viewer(TESSARY_DEBUG_GRID_VIEWER, {});
    ASSERT_TRUE(viewer.ok());
    Desktop desktop;
    ASSERT_TRUE(desktop.ok());

    // Wait for the window, then for two frames in a row that show the grid, so the picture
    // checked is a drawn frame and not what the window held before.
    std::optional<fixture::Geometry> window;
    Census seen;
    int steady = 0;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (steady < 2 && std::chrono::steady_clock::now() < until && viewer.running()) {
        std::this_thread::sleep_for(50ms);
        if (!window) window = x.window_geometry("debug grid viewer");
        if (!window) continue;
        seen = count(desktop.grab(window->position, window->size));
        steady = seen.blue_axis > 0 && seen.grey > 0 ? steady + 1 : 0;
    }
    ASSERT_TRUE(window) << viewer.output();
    ASSERT_EQ(window->size, glm::ivec2(640, 480));
    ASSERT_EQ(steady, 2) << "the grid never showed\n" << viewer.output();

    EXPECT_EQ(seen.above, 0) << "nothing of the floor above the horizon";
    EXPECT_GT(seen.below, 2000);
    EXPECT_GT(seen.blue_axis, 20);
    EXPECT_GT(seen.grey, 1000);

    ASSERT_TRUE(x.request_close("debug grid viewer"));
    EXPECT_EQ(viewer.wait(20s), std::optional<int>(0)) << viewer.output();
    EXPECT_EQ(viewer.output().find("Debug grid not drawn"), std::string::npos) << viewer.output();
}

}  // namespace
