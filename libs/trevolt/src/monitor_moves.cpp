// Desktop layout writes through RandR.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <limits>

#include "trevolt/monitors.hpp"
#include "xlink/connection.hpp"
#include "xlink/properties.hpp"

namespace trevolt {

namespace {

struct Placed {
    XRRMonitorInfo info;  // points into the list below
    std::int64_t x = 0, y = 0;
    bool moved = false;
    RRCrtc crtc = 0;
};

class ServerGrab {
public:
    explicit ServerGrab(Display* d) : d_(d) { XGrabServer(d_); }
    ~ServerGrab() {
        XUngrabServer(d_);
        XSync(d_, False);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    Display* d_;
};

}  // namespace

common::Expected<void, std::string> move_monitors(const std::vector<MonitorMove>& moves) {
    auto connection = xlink::Connection::open();
    if (!connection) return std::string("no X display");
    Display* d = connection->display();
    int event_base = 0, error_base = 0;
    if (!XRRQueryExtension(d, &event_base, &error_base)) return std::string("no RandR extension");
    const ::Window root = DefaultRootWindow(d);
    // Held for the whole change: no other client may move things between our reads and
    // our writes.
    ServerGrab grab(d);
    int count = 0;
    XRRMonitorInfo* list = XRRGetMonitors(d, root, True, &count);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
    if (!list || !res) {
        if (list) XRRFreeMonitors(list);
        if (res) XRRFreeScreenResources(res);
        return std::string("cannot read the monitor list");
    }
    std::vector<Placed> placed;
    for (int i = 0; i < count; ++i) placed.push_back({list[i], list[i].x, list[i].y, false, 0});
    const auto name_of = [&](Atom atom) { return xlink::atom_name(*connection, atom); };
    const auto finish = [&](common::Expected<void, std::string> r) {
        XRRFreeScreenResources(res);
        XRRFreeMonitors(list);
        return r;
    };
    for (const auto& move : moves) {
        auto it = std::find_if(placed.begin(), placed.end(), [&](const Placed& p) { return name_of(p.info.name) == move.name; });
        if (it == placed.end()) return finish(std::string("no monitor named ") + move.name);
        it->x = move.x;
        it->y = move.y;
        it->moved = true;
    }
    std::int64_t min_x = std::numeric_limits<std::int64_t>::max(), min_y = min_x;
    for (const auto& p : placed) {
        min_x = std::min(min_x, p.x);
        min_y = std::min(min_y, p.y);
    }
    std::int64_t width = 1, height = 1;
    for (auto& p : placed) {
        if (min_x < 0 || min_y < 0) {
            p.x -= std::min<std::int64_t>(min_x, 0);
            p.y -= std::min<std::int64_t>(min_y, 0);
            p.moved = p.moved || min_x < 0 || min_y < 0;
        }
        width = std::max(width, p.x + p.info.width);
        height = std::max(height, p.y + p.info.height);
    }
    if (std::none_of(placed.begin(), placed.end(), [](const Placed& p) { return p.moved; })) return finish({});
    int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
    XRRGetScreenSizeRange(d, root, &min_w, &min_h, &max_w, &max_h);
    if (width > max_w || height > max_h) {
        return finish("the layout needs " + std::to_string(width) + "x" + std::to_string(height) +
                      " pixels; the screen holds at most " + std::to_string(max_w) + "x" + std::to_string(max_h));
    }
    width = std::max<std::int64_t>(width, min_w);
    height = std::max<std::int64_t>(height, min_h);
    for (auto& p : placed) {
        if (p.info.noutput == 0) continue;
        XRROutputInfo* out = XRRGetOutputInfo(d, res, p.info.outputs[0]);
        if (out) {
            p.crtc = out->crtc;
            XRRFreeOutputInfo(out);
        }
    }
    // Virtual monitors first: the server lets only the client that made one change it, and
    // a refusal there must come before any output has moved.
    for (const auto& p : placed) {
        if (!p.moved || p.info.noutput != 0) continue;
        XRRMonitorInfo* m = XRRAllocateMonitor(d, 0);
        m->name = p.info.name;
        m->primary = p.info.primary;
        m->automatic = p.info.automatic;
        m->x = static_cast<int>(p.x);
        m->y = static_cast<int>(p.y);
        m->width = p.info.width;
        m->height = p.info.height;
        m->mwidth = p.info.mwidth;
        m->mheight = p.info.mheight;
        XRRSetMonitor(d, root, m);
        XRRFreeMonitors(m);
        if (auto e = connection->sync_errors()) return finish("monitor " + name_of(p.info.name) + ": " + e->text());
    }
    const int screen = DefaultScreen(d);
    const bool grows = width > DisplayWidth(d, screen) || height > DisplayHeight(d, screen);
    const auto resize = [&] {
        // Keep the screen's dots per inch.
        const double mm_per_px_x = double(DisplayWidthMM(d, screen)) / DisplayWidth(d, screen);
        const double mm_per_px_y = double(DisplayHeightMM(d, screen)) / DisplayHeight(d, screen);
        XRRSetScreenSize(d, root, static_cast<int>(width), static_cast<int>(height),
                         static_cast<int>(double(width) * mm_per_px_x), static_cast<int>(double(height) * mm_per_px_y));
        return connection->sync_errors();
    };
    if (grows) {
        if (auto e = resize()) return finish("screen size: " + e->text());
    }
    for (const auto& p : placed) {
        if (!p.moved || p.crtc == 0) continue;
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, p.crtc);
        if (!crtc) return finish("monitor " + name_of(p.info.name) + ": its CRTC is gone");
        const Status status = XRRSetCrtcConfig(d, res, p.crtc, CurrentTime, static_cast<int>(p.x), static_cast<int>(p.y),
                                               crtc->mode, crtc->rotation, crtc->outputs, crtc->noutput);
        XRRFreeCrtcInfo(crtc);
        const auto e = connection->sync_errors();
        if (status != RRSetConfigSuccess || e) {
            return finish("monitor " + name_of(p.info.name) + ": " + (e ? e->text() : std::string("refused")));
        }
    }
    if (!grows && (width != DisplayWidth(d, screen) || height != DisplayHeight(d, screen))) {
        if (auto e = resize()) return finish("screen size: " + e->text());
    }
    return finish({});
}

}  // namespace trevolt
