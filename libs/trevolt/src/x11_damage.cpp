#include "x11_damage.hpp"

#include <X11/extensions/Xfixes.h>

#include <algorithm>

namespace trevolt::x11 {

std::unique_ptr<DamageWatch> DamageWatch::open(xlink::Connection& c, Drawable drawable) {
    Display* d = c.display();
    int event_base = 0, error_base = 0;
    if (!XDamageQueryExtension(d, &event_base, &error_base) || !XFixesQueryExtension(d, &error_base, &error_base)) {
        return nullptr;
    }
    // A report per drawing, each with its rectangle: a look reads the reports that came and
    // needs no round trip to learn where the drawing was.
    const Damage damage = XDamageCreate(d, drawable, XDamageReportRawRectangles);
    if (c.sync_errors()) return nullptr;
    return std::unique_ptr<DamageWatch>(new DamageWatch(c, damage, event_base));
}

DamageWatch::~DamageWatch() {
    if (c_.lost()) return;
    XDamageDestroy(c_.display(), damage_);
    (void)c_.sync_errors();  // the drawable (a closed window) may be gone already
}

bool DamageWatch::note(const XEvent& event) {
    if (event.type != event_base_ + XDamageNotify) return false;
    reported_ = true;
    if (areas_.size() < kMostAreas) {
        areas_.push_back(reinterpret_cast<const XDamageNotifyEvent&>(event).area);
    } else {
        everywhere_ = true;
    }
    return true;
}

bool DamageWatch::drawn_within(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    bool inside = everywhere_;
    for (const auto& r : areas_) {
        inside = inside || (std::max<std::int64_t>(r.x, x) < std::min<std::int64_t>(r.x + r.width, x + width) &&
                            std::max<std::int64_t>(r.y, y) < std::min<std::int64_t>(r.y + r.height, y + height));
    }
    // The server keeps what it reported as damage until it is taken away; taking it all away
    // (a request without a reply) keeps that from growing.
    if (reported_) XDamageSubtract(c_.display(), damage_, None, None);
    areas_.clear();
    reported_ = everywhere_ = false;
    return inside;
}

}  // namespace trevolt::x11
