#pragma once
// What the X server drew into a drawable since the last look, from its DAMAGE reports: a
// source that nothing drew into shows what its last frame shows, and needs no grab.

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "xlink/connection.hpp"

namespace trevolt::x11 {

class DamageWatch {
public:
    // Watches `drawable` (with what is drawn into its children); none when the server lacks
    // the DAMAGE extension.
    static std::unique_ptr<DamageWatch> open(xlink::Connection& c, Drawable drawable);
    ~DamageWatch();
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    // Takes `event` in when it is one of this watch's reports; false for any other event.
    bool note(const XEvent& event);

    // Whether anything was drawn into the rectangle (the drawable's pixels) since the last
    // call, from the reports noted since.
    bool drawn_within(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height);

private:
    DamageWatch(xlink::Connection& c, Damage damage, int event_base)
        : c_(c), damage_(damage), event_base_(event_base) {}

    // Beyond this many areas between two looks, the whole drawable counts as drawn into.
    static constexpr std::size_t kMostAreas = 256;

    xlink::Connection& c_;
    Damage damage_;
    int event_base_;
    std::vector<XRectangle> areas_;  // reported since the last look
    bool reported_ = false;
    bool everywhere_ = false;  // more reports than areas kept
};

}  // namespace trevolt::x11
