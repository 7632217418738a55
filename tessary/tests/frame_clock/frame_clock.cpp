// Preloaded into the real program by a process test: a clock on the frame loop and on the
// buttons the program replays into windows. Every turn of the windowed loop pumps the
// window system's events once (`SDL_PumpEvents`), and every button the program replays goes
// out through XTest (`XTestFakeButtonEvent`) or as a synthetic event (`XSendEvent`). Each of
// these calls is written, with the time of the monotonic clock, as one line of its own to
// the file that TESSARY_FRAME_CLOCK names:
//
//     turn <ns>             a turn of the frame loop
//     xtest <1|0> <ns>      a button pressed (1) or released (0) through XTest
//     sent <1|0> <ns>       a button press (1) or release (0) sent to a window
//
// The test reads the file as the program writes it. Without the variable nothing is written.

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <X11/Xlib.h>

namespace {

int clock_file() {
    static const int fd = [] {
        const char* path = getenv("TESSARY_FRAME_CLOCK");
        return path != nullptr ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    }();
    return fd;
}

long long now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// One whole line in one write: lines from the engine's thread and the click thread never mix.
void note(const char* what) {
    const int fd = clock_file();
    if (fd < 0) return;
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%s %lld\n", what, now_ns());
    if (length > 0) (void)!write(fd, line, static_cast<size_t>(length));
}

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void SDL_PumpEvents(void) {
    static const auto real = next<void (*)()>("SDL_PumpEvents");
    note("turn");
    real();
}

int XTestFakeButtonEvent(Display* display, unsigned int button, int is_press, unsigned long delay) {
    static const auto real = next<int (*)(Display*, unsigned int, int, unsigned long)>("XTestFakeButtonEvent");
    note(is_press ? "xtest 1" : "xtest 0");
    return real(display, button, is_press, delay);
}

Status XSendEvent(Display* display, Window window, Bool propagate, long mask, XEvent* event) {
    static const auto real = next<Status (*)(Display*, Window, Bool, long, XEvent*)>("XSendEvent");
    if (event->type == ButtonPress || event->type == ButtonRelease) {
        note(event->type == ButtonPress ? "sent 1" : "sent 0");
    }
    return real(display, window, propagate, mask, event);
}
}
