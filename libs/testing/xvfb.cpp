#include "xvfb.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "xlink/properties.hpp"
#include "xlink/xtest.hpp"

namespace fixture {

void keep_gl_driver_loaded() {
    // Mesa unloads its driver when the last display closes; LeakSanitizer then cannot name
    // the library its leftovers came from and the narrow suppressions below miss them.
    // Pinning the driver keeps those allocations attributable.
    for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
        dlopen(lib, RTLD_LAZY | RTLD_NODELETE);
    }
}

Xvfb::Xvfb(glm::ivec2 screen_size, const std::vector<std::string>& server_args) {
    keep_gl_driver_loaded();
    if (const char* d = std::getenv("DISPLAY")) {
        had_display_ = true;
        previous_display_ = d;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return;
    }
    // -displayfd lets Xvfb pick a free display and write its number once it accepts
    // connections, so parallel tests never race for a number.
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(screen_size.x) + "x" + std::to_string(screen_size.y) + "x24";
    std::vector<std::string> args = {"Xvfb",       "-displayfd", fd,           "-screen", "0",         screen,
                                     "+extension", "GLX",        "+extension", "RANDR",   "-nolisten", "tcp"};
    args.insert(args.end(), server_args.begin(), server_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Forked rather than spawned so the server can be told to end with the test: a test
    // that crashes must not leave an X server behind holding its output pipe.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        error_ = "Xvfb could not be started";
        return;
    }
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&pfd, 1, 20000) > 0) {
        char buf[32];
        const auto n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error_ = "Xvfb did not report a display";
        return;
    }
    name_ = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", name_.c_str(), 1);
    // Errors on this connection (BadWindow from a window that just closed) are kept on it
    // and never read: the fixture only drives the desktop.
    connection_ = xlink::Connection::open(name_.c_str());
    if (!connection_) {
        error_ = "cannot connect to Xvfb on " + name_;
        return;
    }
    display_ = connection_->display();
}

Xvfb::~Xvfb() {
    // A hung server answers its connection's goodbye once it goes on.
    resume_server();
    connection_.reset();
    if (held_number_ >= 0) close(held_number_);
    if (pid_ > 0) {
        // A server that does not end within a few seconds of being asked is killed: a test
        // must never wait on its server's way out.
        kill(pid_, SIGTERM);
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (had_display_) {
        setenv("DISPLAY", previous_display_.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

void Xvfb::set_resources(const std::string& text) {
    const ::Window root = RootWindow(display_, 0);
    if (text.empty()) {
        XDeleteProperty(display_, root, XA_RESOURCE_MANAGER);
    } else {
        XChangeProperty(display_, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    }
    XSync(display_, False);
}

void Xvfb::add_monitor(const std::string& name, glm::ivec2 position, glm::ivec2 size, bool primary,
                       std::optional<glm::ivec2> size_mm) {
    XRRMonitorInfo* m = XRRAllocateMonitor(display_, 0);
    m->name = XInternAtom(display_, name.c_str(), False);
    m->primary = primary ? True : False;
    m->automatic = False;
    m->x = position.x;
    m->y = position.y;
    m->width = size.x;
    m->height = size.y;
    // Physical size in millimetres, by default at 96 dpi.
    m->mwidth = size_mm ? size_mm->x : size.x * 254 / 960;
    m->mheight = size_mm ? size_mm->y : size.y * 254 / 960;
    XRRSetMonitor(display_, DefaultRootWindow(display_), m);
    XRRFreeMonitors(m);
    XSync(display_, False);
}

void Xvfb::remove_monitor(const std::string& name) {
    XRRDeleteMonitor(display_, DefaultRootWindow(display_), XInternAtom(display_, name.c_str(), False));
    XSync(display_, False);
}

bool Xvfb::set_output_mode(glm::ivec2 size) {
    const ::Window root = DefaultRootWindow(display_);
    XRRScreenResources* res = XRRGetScreenResources(display_, root);
    if (res == nullptr || res->noutput < 1) {
        if (res) XRRFreeScreenResources(res);
        return false;
    }
    RROutput output = res->outputs[0];
    XRROutputInfo* info = XRRGetOutputInfo(display_, res, output);
    const std::string name = std::to_string(size.x) + "x" + std::to_string(size.y);
    XRRModeInfo mode{};
    mode.width = static_cast<unsigned>(size.x);
    mode.height = static_cast<unsigned>(size.y);
    mode.name = const_cast<char*>(name.c_str());
    mode.nameLength = static_cast<unsigned>(name.size());
    // A 60 Hz timing; Xvfb drives no real display, but the numbers are read as a refresh rate.
    mode.hTotal = static_cast<unsigned>(size.x) + 160;
    mode.vTotal = static_cast<unsigned>(size.y) + 30;
    mode.dotClock = static_cast<unsigned long>(mode.hTotal) * mode.vTotal * 60;
    const RRMode id = XRRCreateMode(display_, root, &mode);
    XRRAddOutputMode(display_, output, id);
    const Status set = info
                           ? XRRSetCrtcConfig(display_, res, info->crtc, CurrentTime, 0, 0, id, RR_Rotate_0, &output, 1)
                           : RRSetConfigFailed;
    if (info) XRRFreeOutputInfo(info);
    XRRFreeScreenResources(res);
    XSync(display_, False);
    return set == RRSetConfigSuccess;
}

unsigned long Xvfb::find_window(const std::string& title) {
    std::function<::Window(::Window)> search = [&](::Window w) -> ::Window {
        if (xlink::window_title(*connection_, w) == title) return w;
        ::Window root_return = 0, parent = 0;
        ::Window* raw = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display_, w, &root_return, &parent, &raw, &n)) return 0;
        const xlink::XPointer<::Window> children(raw);
        ::Window found = 0;
        for (unsigned i = 0; i < n && !found; ++i) found = search(children.get()[i]);
        return found;
    };
    XSync(display_, False);
    return search(DefaultRootWindow(display_));
}

std::optional<Geometry> Xvfb::window_geometry(const std::string& title) {
    const ::Window w = find_window(title);
    if (!w) return std::nullopt;
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(display_, w, &attrs)) return std::nullopt;
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return Geometry{{x, y}, {attrs.width, attrs.height}};
}

bool Xvfb::request_close(const std::string& title) {
    const ::Window w = find_window(title);
    if (!w) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &ev);
    XSync(display_, False);
    return true;
}

bool Xvfb::kill_client(const std::string& title) {
    const ::Window w = find_window(title);
    if (!w) return false;
    XKillClient(display_, w);
    XSync(display_, False);
    return true;
}

void Xvfb::move_pointer(glm::ivec2 position) {
    xlink::fake_motion(*connection_, position.x, position.y);
    XSync(display_, False);
}

void Xvfb::key(const std::string& keysym, bool down) {
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str()));
    xlink::fake_key(*connection_, code, down);
    XSync(display_, False);
}

void Xvfb::button(unsigned button, bool down) {
    xlink::fake_button(*connection_, button, down);
    XSync(display_, False);
}

void Xvfb::send_together(const std::vector<PointerInput>& inputs) {
    for (const auto& input : inputs) {
        if (input.move_to) {
            xlink::fake_motion(*connection_, input.move_to->x, input.move_to->y);
        } else {
            xlink::fake_button(*connection_, input.button, input.down);
        }
    }
    XSync(display_, False);
}

void Xvfb::kill_server() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // The display number stays taken until the fixture goes: Xvfb picks the lowest number
    // whose socket is free, and a program that connects after the kill must find no server
    // there, not the one another test has just started. A bound socket at the server's
    // abstract address is what another Xvfb takes for a server already running.
    held_number_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + name_.substr(1);
    std::memcpy(address.sun_path + 1, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (held_number_ >= 0 && bind(held_number_, reinterpret_cast<sockaddr*>(&address), size) != 0) {
        close(held_number_);
        held_number_ = -1;
    }
}

void Xvfb::hang_server() {
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void Xvfb::resume_server() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

}  // namespace fixture

// Mesa, SDL and D-Bus keep some allocations for the life of the process on purpose, and
// libXext keeps its records of a connection whose server went away (such a connection is not
// closed: closing one runs libXext's hooks, which free a record twice); only leaks from inside
// those libraries are ignored, never ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libGLX_mesa.so\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libX11.so\n"
           "leak:libXext.so\n"
           "leak:libSDL2\n"
           "leak:libfontconfig.so\n";
}
