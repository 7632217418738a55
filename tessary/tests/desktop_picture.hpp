#pragma once
// What the process tests of the windowed program read off the test's own X server: an area
// of the desktop's pixels (as a screenshot tool reads them), where the pointer is, and a
// white desktop behind every window, so that a monitor shown as a screen is a white page.

#include <optional>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "xlink/connection.hpp"

// Last: Xlib's macros (None, Bool, Status) would collide with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tessary_test {

struct Area {
    int x, y, w, h;
};

// The desktop's pixels in an area, as red, green and blue.
class DesktopPicture {
public:
    explicit DesktopPicture(Area area) : area_(area) {
        auto connection = xlink::Connection::open();
        if (!connection) return;
        Display* d = connection->display();
        XImage* image = XGetImage(d, DefaultRootWindow(d), area.x, area.y, static_cast<unsigned>(area.w),
                                  static_cast<unsigned>(area.h), AllPlanes, ZPixmap);
        if (image == nullptr) return;
        pixels_.reserve(static_cast<std::size_t>(area.w) * static_cast<std::size_t>(area.h));
        for (int y = 0; y < area.h; ++y) {
            for (int x = 0; x < area.w; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                pixels_.emplace_back((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            }
        }
        XDestroyImage(image);
    }

    bool ok() const { return !pixels_.empty(); }
    // The pixel at a desktop point inside the area.
    glm::ivec3 at(int x, int y) const {
        return pixels_[static_cast<std::size_t>(y - area_.y) * static_cast<std::size_t>(area_.w) +
                       static_cast<std::size_t>(x - area_.x)];
    }
    // How many pixels of `part` (desktop points, inside the area) pass `test`.
    template <class Test>
    int count(Area part, Test&& test) const {
        int n = 0;
        for (int y = part.y; y < part.y + part.h; ++y) {
            for (int x = part.x; x < part.x + part.w; ++x) n += test(at(x, y)) ? 1 : 0;
        }
        return n;
    }

private:
    Area area_;
    std::vector<glm::ivec3> pixels_;
};

// Where the pointer is on the desktop.
inline glm::ivec2 pointer_position(Display* d) {
    ::Window root = 0, child = 0;
    int x = -1, y = -1, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
}

inline bool white(glm::ivec3 p) { return p.r >= 250 && p.g >= 250 && p.b >= 250; }
inline bool light(glm::ivec3 p) { return p.r > 200 && p.g > 200 && p.b > 200; }
inline bool dark(glm::ivec3 p) { return p.r < 160 && p.g < 160 && p.b < 160; }

// Whether every pixel of the area is white.
inline bool shows_white(Area area) {
    const DesktopPicture picture(area);
    return picture.ok() && picture.count(area, white) == area.w * area.h;
}

// Paints the desktop behind every window white: a monitor with no window on it then shows as
// a white page.
inline bool whiten_desktop() {
    auto connection = xlink::Connection::open();
    if (!connection) return false;
    Display* d = connection->display();
    XSetWindowBackground(d, DefaultRootWindow(d), WhitePixel(d, DefaultScreen(d)));
    XClearWindow(d, DefaultRootWindow(d));
    return !connection->sync_errors() && !connection->lost();
}

}  // namespace tessary_test
