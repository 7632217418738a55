// RandR monitors. X11 headers stay in the few files that talk to the server: their macros
// (None, Bool, Status) collide with ordinary names elsewhere.
#include "trevolt/monitors.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "x11_monitors.hpp"
#include "xlink/connection.hpp"
#include "xlink/properties.hpp"

namespace trevolt {

// The right and bottom edges are outside: at x = 1920 with width 1920, 3839 is inside and 3840
// belongs to the neighbour. The sums are 64-bit, as x plus width can exceed 32 bits.
bool DisplayMonitor::contains(std::int32_t px, std::int32_t py) const {
    const auto right = std::int64_t{x} + width;
    const auto bottom = std::int64_t{y} + height;
    return px >= x && py >= y && px < right && py < bottom;
}

// Where monitors overlap or mirror each other, the first in the list wins; a point in a gap
// between them gives nullopt.
std::optional<DisplayMonitor> monitor_at_point(const std::vector<DisplayMonitor>& monitors, std::int32_t x,
                                               std::int32_t y) {
    for (const auto& m : monitors) {
        if (m.contains(x, y)) return m;
    }
    return std::nullopt;
}

// Reads the name from the 128-byte base block. Shorter data or a wrong header gives nullopt, as
// does a block without a usable name.
std::optional<std::string> edid_display_name(std::span<const std::uint8_t> edid) {
    static constexpr std::uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    if (edid.size() < 128 || !std::equal(std::begin(kHeader), std::end(kHeader), edid.begin())) return std::nullopt;
    // Four 18-byte descriptors from byte 54; a display descriptor starts with three zero
    // bytes, then its tag. The name's 13 bytes end at a line feed and are padded with blanks.
    for (std::size_t offset = 54; offset + 18 <= 126; offset += 18) {
        const auto d = edid.subspan(offset, 18);
        // Tag 0xFC marks the display name. A descriptor whose first two bytes are not zero is a
        // detailed timing, not text.
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xFC) continue;
        std::string name;
        // The text takes bytes 5 to 17; a name that fills all 13 has no line feed, so the index
        // bound ends it.
        for (std::size_t i = 5; i < 18 && d[i] != '\n'; ++i) {
            // Only printable ASCII: a broken EDID must not smuggle control bytes into names.
            if (d[i] >= 0x20 && d[i] < 0x7F) name.push_back(static_cast<char>(d[i]));
        }
        while (!name.empty() && name.back() == ' ') name.pop_back();
        // A name with nothing left after trimming does not end the search; the next descriptor may
        // hold one.
        if (!name.empty()) return name;
    }
    return std::nullopt;
}

namespace {

std::optional<std::string> output_edid_name(Display* display, RROutput output) {
    // True means look up only: if the atom does not exist on the server, no output can have the
    // property.
    const Atom edid_atom = XInternAtom(display, "EDID", True);
    if (edid_atom == 0) return std::nullopt;
    unsigned char* raw = nullptr;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    // The length counts 32-bit units, so 128 asks for up to 512 bytes: the base block and up to
    // three extensions.
    const int status = XRRGetOutputProperty(display, output, edid_atom, 0, 128, False, False, AnyPropertyType, &type,
                                            &format, &count, &after, &raw);
    const xlink::XPointer<unsigned char> data(raw);
    if (status != Success || !data || format != 8) return std::nullopt;
    return edid_display_name({data.get(), count});
}

float rotation_degrees(Rotation rotation) {
    // The value is a bit mask that can also carry reflection flags, so bits are tested rather than
    // the whole compared.
    if (rotation & RR_Rotate_90) return 90.0f;
    if (rotation & RR_Rotate_180) return 180.0f;
    if (rotation & RR_Rotate_270) return 270.0f;
    return 0.0f;
}

// Rotation and refresh rate of the CRTC that drives an output.
void read_crtc(Display* display, XRRScreenResources* res, RROutput output, DisplayMonitor& out) {
    // Where the output or its CRTC cannot be read, or the output is off, `out` keeps the values it
    // came with.
    XRROutputInfo* info = XRRGetOutputInfo(display, res, output);
    if (!info) return;
    if (info->crtc != 0) {
        if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, res, info->crtc)) {
            out.rotation = rotation_degrees(crtc->rotation);
            for (int i = 0; i < res->nmode; ++i) {
                const XRRModeInfo& mode = res->modes[i];
                // Zero totals would make the division below divide by zero.
                if (mode.id != crtc->mode || mode.hTotal == 0 || mode.vTotal == 0) continue;
                const double total = double(mode.hTotal) * double(mode.vTotal);
                // Pixels per second over pixels per frame, blanking included: 148500000 / (2200 ×
                // 1125) = 60 Hz.
                out.refresh_rate = static_cast<float>(double(mode.dotClock) / total);
            }
            XRRFreeCrtcInfo(crtc);
        }
    }
    XRRFreeOutputInfo(info);
}

}  // namespace

common::Expected<std::vector<DisplayMonitor>, MonitorListError> list_display_monitors() {
    auto connection = xlink::Connection::open();
    if (!connection) return MonitorListError{"no X display"};
    return x11::list_display_monitors(*connection);
}

// Only the monitor list is essential. Without the screen resources the monitors are still
// returned, with rotation, refresh rate and friendly name left at their defaults.
common::Expected<std::vector<DisplayMonitor>, MonitorListError> x11::list_display_monitors(xlink::Connection& connection) {
    Display* display = connection.display();
    int event_base = 0, error_base = 0;
    if (!XRRQueryExtension(display, &event_base, &error_base)) return MonitorListError{"no RandR extension"};
    const ::Window root = DefaultRootWindow(display);
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (!monitors) return MonitorListError{"RandR gave no monitor list"};
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(display, root);
    std::vector<DisplayMonitor> out;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        DisplayMonitor monitor;
        monitor.id = static_cast<std::uint32_t>(m.name);
        monitor.name = xlink::atom_name(connection, m.name);
        monitor.x = m.x;
        monitor.y = m.y;
        // RandR's sizes are signed; a negative one becomes 0 here, where a bare cast would turn -1
        // into 4294967295.
        monitor.width = static_cast<std::uint32_t>(std::max(m.width, 0));
        monitor.height = static_cast<std::uint32_t>(std::max(m.height, 0));
        monitor.width_mm = static_cast<std::uint32_t>(std::max(m.mwidth, 0));
        monitor.height_mm = static_cast<std::uint32_t>(std::max(m.mheight, 0));
        monitor.is_primary = m.primary != 0;
        monitor.has_outputs = m.noutput > 0;
        if (res && m.noutput > 0) {
            // A monitor may span several outputs; the first one speaks for all of them.
            read_crtc(display, res, m.outputs[0], monitor);
            monitor.friendly_name = output_edid_name(display, m.outputs[0]);
        }
        out.push_back(std::move(monitor));
    }
    if (res) XRRFreeScreenResources(res);
    XRRFreeMonitors(monitors);
    // An output that vanished between the calls raises an error; the list read so far is
    // still what the server had, so it stands.
    (void)connection.sync_errors();
    // RandR may name no primary. Then the monitor that covers 0,0 takes the role, or else the
    // first, so a list that is not empty always has one.
    if (!out.empty() && std::none_of(out.begin(), out.end(), [](const auto& m) { return m.is_primary; })) {
        auto at_origin = std::find_if(out.begin(), out.end(), [](const auto& m) { return m.contains(0, 0); });
        (at_origin != out.end() ? *at_origin : out.front()).is_primary = true;
    }
    return out;
}

}  // namespace trevolt
