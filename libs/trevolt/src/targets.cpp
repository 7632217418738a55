/*
 * Turns monitors and X windows into capture targets, and answers questions about them on demand.
 * Listing puts displays first and windows after them, and any failed step gives an error in place
 * of a partial list. Nothing is cached between calls: each query lists the monitors anew or opens
 * its own X connection, which closes on return. A target therefore holds the size seen when it was
 * listed, and target_size looks up the present one.
 */
#include "trevolt/targets.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "trevolt/monitors.hpp"
#include "x11_windows.hpp"

namespace trevolt {

std::string_view text(TargetError error) {
    switch (error) {
        case TargetError::EnumerateMonitors: return "Failed to enumerate monitors";
        case TargetError::EnumerateWindows: return "Failed to enumerate windows";
        case TargetError::MonitorName: return "Failed to get monitor name";
        case TargetError::PrimaryMonitor: return "Failed to get primary monitor";
        case TargetError::CheckSupport: return "Failed to check support";
    }
    // Reached only by a value outside the enumerators, so the function still returns a text.
    return "Failed to enumerate monitors";
}

namespace {

common::Expected<TargetInfo, TargetError> display_info(const DisplayMonitor& m) {
    // One nameless monitor fails the whole listing, since list_targets passes this error straight
    // on.
    if (m.name.empty()) return TargetError::MonitorName;
    return TargetInfo{m.id, m.name, m.id, {m.width, m.height}};
}

}  // namespace

common::Expected<std::vector<CaptureTarget>, TargetError> list_targets() {
    auto monitors = list_display_monitors();
    if (!monitors) return TargetError::EnumerateMonitors;
    std::vector<CaptureTarget> out;
    for (const auto& m : *monitors) {
        auto info = display_info(m);
        if (!info) return info.error();
        out.push_back(CaptureTarget::display(std::move(info).value()));
    }
    auto connection = xlink::Connection::open();
    if (!connection) return TargetError::EnumerateWindows;
    auto windows = x11::capturable_windows(*connection);
    if (!windows) return TargetError::EnumerateWindows;
    for (auto& w : *windows) {
        // The X window id goes in twice: narrowed to 32 bits as the target id, and unnarrowed as
        // the handle that target_size later queries.
        out.push_back(CaptureTarget::window(
            {static_cast<std::uint32_t>(w.window), std::move(w.title), w.window, {w.width, w.height}}));
    }
    return out;
}

common::Expected<TargetInfo, TargetError> primary_display() {
    auto monitors = list_display_monitors();
    if (!monitors) return TargetError::PrimaryMonitor;
    // The listing flags RandR's primary monitor, or stands one in when the desktop names
    // none: the primary is where the desktop puts its panels, wherever it lies.
    const auto primary = std::find_if(monitors->begin(), monitors->end(), [](const auto& m) { return m.is_primary; });
    // Also covers an empty monitor list.
    if (primary == monitors->end()) return TargetError::PrimaryMonitor;
    return display_info(*primary);
}

// A server without RandR is a plain false; an error means the question could not be answered.
// Version 1.4 gives false, 1.5 and 2.0 give true.
common::Expected<bool, TargetError> capture_supported() {
    auto connection = xlink::Connection::open();
    if (!connection) return TargetError::CheckSupport;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(connection->display(), &event_base, &error_base)) return false;
    if (!XRRQueryVersion(connection->display(), &major, &minor)) return TargetError::CheckSupport;
    // Monitors as objects of their own came with RandR 1.5.
    return major > 1 || (major == 1 && minor >= 5);
}

// A default TargetSize stands for every failure, so a vanished target and an unreachable display
// look alike to the caller.
TargetSize target_size(const CaptureTarget& target) {
    if (target.is_display()) {
        auto monitors = list_display_monitors();
        if (!monitors) return {};
        for (const auto& m : *monitors) {
            if (m.id == target.info.target_id) return {m.width, m.height};
        }
        return {};
    }
    auto connection = xlink::Connection::open();
    if (!connection) return {};
    const auto w = x11::window_now(*connection, static_cast<unsigned long>(target.info.handle));
    return w ? TargetSize{w->width, w->height} : TargetSize{};
}

}  // namespace trevolt
