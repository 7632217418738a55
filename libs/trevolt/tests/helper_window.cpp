// A window of another process for the capture tests: one solid colour, a title, and a
// close when told so on standard input.
//
//   trevolt_helper_window TITLE WIDTH HEIGHT RRGGBB
//
// Prints "ready" once the window is viewable; reading "close" or end of input destroys the
// window and ends the program.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 3;
    const unsigned width = static_cast<unsigned>(std::atoi(argv[2]));
    const unsigned height = static_cast<unsigned>(std::atoi(argv[3]));
    const unsigned long colour = std::strtoul(argv[4], nullptr, 16);
    const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 60, width, height, 0, 0, colour);
    XStoreName(d, w, argv[1]);
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == MapNotify) break;
    }
    XSync(d, False);
    std::puts("ready");
    std::fflush(stdout);
    std::string line;
    char c = 0;
    while (read(0, &c, 1) == 1 && c != '\n') line.push_back(c);
    XDestroyWindow(d, w);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
