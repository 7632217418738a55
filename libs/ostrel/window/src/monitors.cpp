// Where monitors come from. X11 headers stay in this file: their macros (None, Bool,
// Status) collide with ordinary names elsewhere.
#include "common/log.hpp"
#include "ostrel/window/window.hpp"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace ostrel {

namespace {

// A BadRROutput or similar from a monitor that vanished mid-query must not end the process
// (Xlib's default handler exits).
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

std::optional<std::uint32_t> refresh_of_output(Display* display, XRRScreenResources* res, RROutput output) {
    std::optional<std::uint32_t> out;
    XRROutputInfo* info = XRRGetOutputInfo(display, res, output);
    if (!info) return out;
    if (info->crtc != 0) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, res, info->crtc)) {
            for (int i = 0; i < res->nmode; ++i) {
                const XRRModeInfo& mode = res->modes[i];
                if (mode.id != crtc->mode || mode.hTotal == 0 || mode.vTotal == 0) continue;
                const auto total = std::uint64_t{mode.hTotal} * mode.vTotal;
                out = static_cast<std::uint32_t>(std::uint64_t{mode.dotClock} * 1000u / total);
            }
            XRRFreeCrtcInfo(crtc);
        }
    }
    XRRFreeOutputInfo(info);
    return out;
}

class X11MonitorSource final : public MonitorSource {
public:
    explicit X11MonitorSource(Display* display) : display_(display) {}
    ~X11MonitorSource() override { XCloseDisplay(display_); }
    X11MonitorSource(const X11MonitorSource&) = delete;
    X11MonitorSource& operator=(const X11MonitorSource&) = delete;

    std::vector<Monitor> list() override {
        auto* previous = XSetErrorHandler(ignore_x_error);
        std::vector<Monitor> out;
        const ::Window root = DefaultRootWindow(display_);
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display_, root, 1, &count);
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(display_, root);
        for (int i = 0; i < count; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            Monitor monitor;
            if (m.name != 0) {
                if (char* name = XGetAtomName(display_, m.name)) {
                    monitor.name = name;
                    XFree(name);
                }
            }
            monitor.physical_position = {m.x, m.y};
            monitor.physical_size = {static_cast<unsigned>(m.width), static_cast<unsigned>(m.height)};
            monitor.primary = m.primary != 0;
            if (res && m.noutput > 0) monitor.refresh_rate_millihertz = refresh_of_output(display_, res, m.outputs[0]);
            out.push_back(std::move(monitor));
        }
        if (res) XRRFreeScreenResources(res);
        if (monitors) XRRFreeMonitors(monitors);
        XSync(display_, 0);
        XSetErrorHandler(previous);
        // X may name no primary; the first monitor then plays that part.
        if (!out.empty() && std::none_of(out.begin(), out.end(), [](const Monitor& m) { return m.primary; })) {
            out.front().primary = true;
        }
        return out;
    }

private:
    Display* display_;
};

class SdlMonitorSource final : public MonitorSource {
public:
    std::vector<Monitor> list() override {
        std::vector<Monitor> out;
        const int n = SDL_GetNumVideoDisplays();
        for (int i = 0; i < n; ++i) {
            Monitor m;
            if (const char* name = SDL_GetDisplayName(i)) m.name = name;
            SDL_Rect r{};
            SDL_GetDisplayBounds(i, &r);
            m.physical_position = {r.x, r.y};
            m.physical_size = {static_cast<unsigned>(r.w), static_cast<unsigned>(r.h)};
            SDL_DisplayMode mode{};
            if (SDL_GetCurrentDisplayMode(i, &mode) == 0 && mode.refresh_rate > 0) {
                m.refresh_rate_millihertz = static_cast<std::uint32_t>(mode.refresh_rate) * 1000u;
            }
            float dpi = 0.0f;
            // 96 dpi is what desktops call a scale factor of 1.
            if (SDL_GetDisplayDPI(i, &dpi, nullptr, nullptr) == 0 && dpi > 0.0f) m.scale_factor = dpi / 96.0;
            m.primary = r.x == 0 && r.y == 0;
            out.push_back(std::move(m));
        }
        return out;
    }
};

}  // namespace

std::unique_ptr<MonitorSource> make_x11_monitor_source() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    int event_base = 0, error_base = 0;
    if (!XRRQueryExtension(display, &event_base, &error_base)) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<X11MonitorSource>(display);
}

std::unique_ptr<MonitorSource> make_sdl_monitor_source() { return std::make_unique<SdlMonitorSource>(); }

}  // namespace ostrel
