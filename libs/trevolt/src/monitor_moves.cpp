// Desktop layout writes: the layout is planned without the server, then written through
// RandR under a server grab.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <limits>

#include "trevolt/monitors.hpp"
#include "xlink/connection.hpp"
#include "xlink/properties.hpp"

namespace trevolt {

// The flags mark monitors that were named or shifted, so a monitor moved to the place it already
// had still counts.
bool MonitorLayoutPlan::changes_anything() const {
    return std::any_of(moved.begin(), moved.end(), [](bool m) { return m; });
}

// Applies the moves in order to a copy of the current layout, so a later move of the same monitor
// wins, and an unknown name ends the planning with nothing written. The result keeps the order of
// `current`, which lets callers match entries by index.
common::Expected<MonitorLayoutPlan, std::string> plan_monitor_moves(const std::vector<MonitorRect>& current,
                                                                    const std::vector<MonitorMove>& moves,
                                                                    const ScreenSizeRange& range) {
    MonitorLayoutPlan plan{current, std::vector<bool>(current.size(), false), 1, 1};
    for (const auto& move : moves) {
        const auto it = std::find_if(plan.monitors.begin(), plan.monitors.end(),
                                     [&](const MonitorRect& m) { return m.name == move.name; });
        if (it == plan.monitors.end()) return "no monitor named " + move.name;
        it->x = move.x;
        it->y = move.y;
        plan.moved[static_cast<std::size_t>(it - plan.monitors.begin())] = true;
    }
    // With no monitors both stay at the maximum, so nothing is shifted.
    std::int64_t min_x = std::numeric_limits<std::int64_t>::max(), min_y = min_x;
    for (const auto& m : plan.monitors) {
        min_x = std::min(min_x, m.x);
        min_y = std::min(min_y, m.y);
    }
    // An X screen starts at 0,0, so a negative corner slides the whole layout and keeps the
    // distances between monitors. With A at 0 and B, 1280 wide, moved to x = -1280, min_x is
    // -1280: B lands at 0, A at 1280, and a 1920 wide A makes the screen 3200 wide. An axis
    // without negative corners stays as it is, and gaps at the left or top are not closed.
    const bool shifted = min_x < 0 || min_y < 0;
    for (std::size_t i = 0; i < plan.monitors.size(); ++i) {
        auto& m = plan.monitors[i];
        if (shifted) {
            m.x -= std::min<std::int64_t>(min_x, 0);
            m.y -= std::min<std::int64_t>(min_y, 0);
            // A shift gives new coordinates to monitors nobody named, so they have to be written
            // too.
            plan.moved[i] = true;
        }
        plan.width = std::max(plan.width, m.x + m.width);
        plan.height = std::max(plan.height, m.y + m.height);
    }
    // Comes before the range check, so a request that moves nothing cannot fail on the screen
    // limits.
    if (!plan.changes_anything()) return plan;
    if (plan.width > range.max_width || plan.height > range.max_height) {
        return "the layout needs " + std::to_string(plan.width) + "x" + std::to_string(plan.height) +
               " pixels; the screen holds at most " + std::to_string(range.max_width) + "x" +
               std::to_string(range.max_height);
    }
    // A layout smaller than the server's minimum is fine; the screen is just larger than the
    // monitors need.
    plan.width = std::max(plan.width, range.min_width);
    plan.height = std::max(plan.height, range.min_height);
    return plan;
}

namespace {

// Keeps other clients' requests waiting for as long as it lives, so every early return lets them
// go on again.
class ServerGrab {
public:
    explicit ServerGrab(Display* d) : d_(d) { XGrabServer(d_); }
    ~ServerGrab() {
        XUngrabServer(d_);
        // The ungrab would otherwise sit in Xlib's output buffer; the sync sends it and waits
        // until the server has handled it.
        XSync(d_, False);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    Display* d_;
};

// The server's monitor list and screen resources, freed together.
class MonitorList {
public:
    MonitorList(Display* d, ::Window root)
        : list_(XRRGetMonitors(d, root, True, &count_)), res_(XRRGetScreenResourcesCurrent(d, root)) {}
    ~MonitorList() {
        if (res_) XRRFreeScreenResources(res_);
        if (list_) XRRFreeMonitors(list_);
    }
    MonitorList(const MonitorList&) = delete;
    MonitorList& operator=(const MonitorList&) = delete;

    bool ok() const { return list_ && res_; }
    std::size_t size() const { return static_cast<std::size_t>(count_); }
    const XRRMonitorInfo& operator[](std::size_t i) const { return list_[i]; }
    XRRScreenResources* resources() const { return res_; }

private:
    // Must stay declared before `list_`: members are initialised in this order, and XRRGetMonitors
    // writes the count while `list_` is being set. Declared later, the 0 would overwrite it.
    int count_ = 0;
    XRRMonitorInfo* list_;
    XRRScreenResources* res_;
};

// Writes a plan to the server, one monitor after the other; the first refusal ends it.
class LayoutWriter {
public:
    LayoutWriter(xlink::Connection& connection, const MonitorList& list, const MonitorLayoutPlan& plan)
        : c_(connection), d_(connection.display()), root_(DefaultRootWindow(d_)), list_(list), plan_(plan) {}

    common::Expected<void, std::string> write() {
        // Virtual monitors first: the server lets only the client that made one change it,
        // and a refusal there must come before any output has moved. One named at its own
        // place is left alone, as there is nothing to set: a layout that matches the
        // desktop must not fail for a monitor some other client made.
        for (std::size_t i = 0; i < list_.size(); ++i) {
            if (plan_.moved[i] && list_[i].noutput == 0 && corner_changes(i)) {
                if (auto r = set_virtual_monitor(i); !r) return r;
            }
        }
        const int screen = DefaultScreen(d_);
        // The server refuses a CRTC that reaches past the screen, so the room has to exist before
        // outputs move into it.
        const bool grows = plan_.width > DisplayWidth(d_, screen) || plan_.height > DisplayHeight(d_, screen);
        if (grows) {
            if (auto r = resize_screen(); !r) return r;
        }
        for (std::size_t i = 0; i < list_.size(); ++i) {
            if (plan_.moved[i] && list_[i].noutput != 0) {
                if (auto r = set_crtc(i); !r) return r;
            }
        }
        // Shrinking waits until the outputs have moved, because the server refuses a screen size
        // that would cut off an active CRTC.
        if (!grows && (plan_.width != DisplayWidth(d_, screen) || plan_.height != DisplayHeight(d_, screen))) {
            return resize_screen();
        }
        return {};
    }

private:
    std::string name(std::size_t i) const { return xlink::atom_name(c_, list_[i].name); }
    bool corner_changes(std::size_t i) const {
        return plan_.monitors[i].x != list_[i].x || plan_.monitors[i].y != list_[i].y;
    }

    // The request replaces the whole definition under that name, so all other fields are copied
    // from the server's list and only the corner comes from the plan.
    common::Expected<void, std::string> set_virtual_monitor(std::size_t i) {
        const XRRMonitorInfo& info = list_[i];
        XRRMonitorInfo* m = XRRAllocateMonitor(d_, 0);
        m->name = info.name;
        m->primary = info.primary;
        m->automatic = info.automatic;
        m->x = static_cast<int>(plan_.monitors[i].x);
        m->y = static_cast<int>(plan_.monitors[i].y);
        m->width = info.width;
        m->height = info.height;
        m->mwidth = info.mwidth;
        m->mheight = info.mheight;
        XRRSetMonitor(d_, root_, m);
        XRRFreeMonitors(m);
        // XRRSetMonitor has no reply, so a refusal shows only as an X error once the connection is
        // synced.
        if (auto e = c_.sync_errors()) return "monitor " + name(i) + ": " + e->text();
        return {};
    }

    common::Expected<void, std::string> resize_screen() {
        // Keep the screen's dots per inch.
        const int screen = DefaultScreen(d_);
        // 480 mm across 1920 pixels is 0.25 mm per pixel, so a width of 3840 is announced as 960
        // mm.
        const double mm_per_px_x = double(DisplayWidthMM(d_, screen)) / DisplayWidth(d_, screen);
        const double mm_per_px_y = double(DisplayHeightMM(d_, screen)) / DisplayHeight(d_, screen);
        XRRSetScreenSize(d_, root_, static_cast<int>(plan_.width), static_cast<int>(plan_.height),
                         static_cast<int>(double(plan_.width) * mm_per_px_x),
                         static_cast<int>(double(plan_.height) * mm_per_px_y));
        if (auto e = c_.sync_errors()) return "screen size: " + e->text();
        return {};
    }

    // Finds the CRTC through the monitor's first output and sets it again with its present mode,
    // rotation and outputs, so that only the position differs.
    common::Expected<void, std::string> set_crtc(std::size_t i) {
        XRRScreenResources* res = list_.resources();
        RRCrtc crtc_id = 0;
        if (XRROutputInfo* out = XRRGetOutputInfo(d_, res, list_[i].outputs[0])) {
            crtc_id = out->crtc;
            XRRFreeOutputInfo(out);
        }
        if (crtc_id == 0) return {};  // an output that shows nothing has no corner to move
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(d_, res, crtc_id);
        if (!crtc) return "monitor " + name(i) + ": its CRTC is gone";
        // `crtc` owns the outputs array passed here, so it is freed only after the call.
        const Status status = XRRSetCrtcConfig(d_, res, crtc_id, CurrentTime, static_cast<int>(plan_.monitors[i].x),
                                               static_cast<int>(plan_.monitors[i].y), crtc->mode, crtc->rotation,
                                               crtc->outputs, crtc->noutput);
        XRRFreeCrtcInfo(crtc);
        const auto e = c_.sync_errors();
        // Both are checked: the reply can carry a failure status with no X error, which is when
        // the text is just "refused".
        if (status != RRSetConfigSuccess || e) {
            return "monitor " + name(i) + ": " + (e ? e->text() : std::string("refused"));
        }
        return {};
    }

    xlink::Connection& c_;
    Display* d_;
    ::Window root_;
    // Both are borrowed and must outlive the writer. Index i means the same monitor in the two of
    // them.
    const MonitorList& list_;
    const MonitorLayoutPlan& plan_;
};

}  // namespace

// Reads the layout, plans the moves and writes the result within one grab. The locals are
// destroyed in reverse order: the list is freed, the grab ends, and the connection goes last, as
// the other two still need its display.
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
    const MonitorList list(d, root);
    if (!list.ok()) return std::string("cannot read the monitor list");
    std::vector<MonitorRect> current;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const XRRMonitorInfo& m = list[i];
        // One entry per listed monitor, in the list's order; LayoutWriter uses the plan's indexes
        // on the list.
        current.push_back({xlink::atom_name(*connection, m.name), m.x, m.y, m.width, m.height});
    }
    int min_w = 0, min_h = 0, max_w = 0, max_h = 0;
    XRRGetScreenSizeRange(d, root, &min_w, &min_h, &max_w, &max_h);
    auto plan = plan_monitor_moves(current, moves, {min_w, min_h, max_w, max_h});
    if (!plan) return std::move(plan).error();
    if (!plan->changes_anything()) return {};
    return LayoutWriter(*connection, list, *plan).write();
}

}  // namespace trevolt
