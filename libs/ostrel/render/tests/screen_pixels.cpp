// Pixels as the X server shows them, kept apart from the engine's names: Xlib's macros and
// types (Window, None, Status) collide with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <glm/glm.hpp>

glm::ivec3 on_screen(glm::ivec2 at) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return {-1, -1, -1};
    XImage* image = XGetImage(d, DefaultRootWindow(d), at.x, at.y, 1, 1, AllPlanes, ZPixmap);
    const unsigned long pixel = image ? XGetPixel(image, 0, 0) : 0;
    if (image) XDestroyImage(image);
    XCloseDisplay(d);
    return {static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
            static_cast<int>(pixel & 0xFF)};
}
