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
    // One report when the damage goes from none to some; taking the damage away re-arms it,
    // so a source drawn into all the time costs one report per look, not one per drawing.
    const Damage damage = XDamageCreate(d, drawable, XDamageReportNonEmpty);
    const XserverRegion parts = XFixesCreateRegion(d, nullptr, 0);
    if (c.sync_errors()) return nullptr;
    return std::unique_ptr<DamageWatch>(new DamageWatch(c, damage, parts, event_base));
}

DamageWatch::~DamageWatch() {
    if (c_.lost()) return;
    XDamageDestroy(c_.display(), damage_);
    XFixesDestroyRegion(c_.display(), parts_);
    (void)c_.sync_errors();  // the drawable (a closed window) may be gone already
}

bool DamageWatch::drawn_within(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    Display* d = c_.display();
    XEvent event;
    bool reported = false;
    while (XCheckTypedEvent(d, event_base_ + XDamageNotify, &event)) reported = true;
    if (!reported) return false;
    XDamageSubtract(d, damage_, None, parts_);
    int count = 0;
    XRectangle bounds{};
    XRectangle* rects = XFixesFetchRegionAndBounds(d, parts_, &count, &bounds);
    bool inside = false;
    for (int i = 0; i < count && !inside; ++i) {
        const auto& r = rects[i];
        inside = std::max<std::int64_t>(r.x, x) < std::min<std::int64_t>(r.x + r.width, x + width) &&
                 std::max<std::int64_t>(r.y, y) < std::min<std::int64_t>(r.y + r.height, y + height);
    }
    if (rects) XFree(rects);
    return inside;
}

}  // namespace trevolt::x11
