// Where monitors come from. X11 headers stay in this file: their macros (None, Bool,
// Status) collide with ordinary names elsewhere.
#include "common/log.hpp"
#include "ostrel/window/window.hpp"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include "xlink/connection.hpp"
#include "xlink/properties.hpp"

namespace ostrel {

namespace {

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
    explicit X11MonitorSource(std::unique_ptr<xlink::Connection> connection) : connection_(std::move(connection)) {}

    std::vector<Monitor> list() override {
        std::vector<Monitor> out;
        // A server that went away has no monitors left to show.
        if (connection_->lost()) return out;
        Display* display = connection_->display();
        const ::Window root = DefaultRootWindow(display);
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(display, root, 1, &count);
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, root);
        // The desktop's scaling, as the monitor records of the program have it.
        const double scale = xlink::desktop_scale_factor(*connection_);
        for (int i = 0; i < count; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            Monitor monitor;
            monitor.name = xlink::atom_name(*connection_, m.name);
            monitor.physical_position = {m.x, m.y};
            monitor.physical_size = {static_cast<unsigned>(m.width), static_cast<unsigned>(m.height)};
            monitor.primary = m.primary != 0;
            monitor.scale_factor = scale;
            if (res && m.noutput > 0) monitor.refresh_rate_millihertz = refresh_of_output(display, res, m.outputs[0]);
            out.push_back(std::move(monitor));
        }
        if (res) XRRFreeScreenResources(res);
        if (monitors) XRRFreeMonitors(monitors);
        // A BadRROutput or similar from a monitor that vanished mid-query leaves the list
        // read so far standing: it is what the server had.
        (void)connection_->sync_errors();
        // X may name no primary; the first monitor then plays that part.
        if (!out.empty() && std::none_of(out.begin(), out.end(), [](const Monitor& m) { return m.primary; })) {
            out.front().primary = true;
        }
        return out;
    }

private:
    std::unique_ptr<xlink::Connection> connection_;
};

class SdlMonitorSource final : public MonitorSource {
public:
    std::vector<Monitor> list() override {
        std::vector<Monitor> out;
        // Not the physical dots per inch SDL could tell: the desktop's own scaling, when
        // there is an X server to ask.
        auto connection = xlink::Connection::open();
        const double scale = connection ? xlink::desktop_scale_factor(*connection) : 1.0;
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
            m.scale_factor = scale;
            m.primary = r.x == 0 && r.y == 0;
            out.push_back(std::move(m));
        }
        return out;
    }
};

}  // namespace

std::unique_ptr<MonitorSource> make_x11_monitor_source() {
    auto connection = xlink::Connection::open();
    if (!connection) return nullptr;
    int event_base = 0, error_base = 0;
    if (!XRRQueryExtension(connection->display(), &event_base, &error_base)) return nullptr;
    return std::make_unique<X11MonitorSource>(std::move(connection));
}

std::unique_ptr<MonitorSource> make_sdl_monitor_source() { return std::make_unique<SdlMonitorSource>(); }

}  // namespace ostrel
