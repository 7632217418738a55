/*
 * Lists the windows on an X display that can serve as capture targets, and reads the present size
 * of a single one. Candidates come from the window manager's client list or from the root's
 * children; each then passes tests on its attributes, its process and its declared type before its
 * title and size are recorded. Windows can vanish between two requests, so a failed attribute
 * request drops that window, not the whole listing.
 */
#include "x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "xlink/properties.hpp"

namespace trevolt::x11 {

namespace {

// The process that made the window: asked of the server (X-Resource), which knows it for
// local clients whatever they claim, else the _NET_WM_PID the client set.
std::optional<long> process_of(xlink::Connection& connection, ::Window window, bool have_xres) {
    Display* display = connection.display();
    if (have_xres) {
        // Any resource a client made identifies that client, so the window itself serves as the
        // key; the mask asks for the process id alone.
        XResClientIdSpec client{window, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* ids = nullptr;
        std::optional<long> pid;
        if (XResQueryClientIds(display, 1, &client, &count, &ids) == Success) {
            for (long i = 0; i < count; ++i) {
                if (XResGetClientIdType(&ids[i]) == XRES_CLIENT_ID_PID) {
                    const pid_t p = XResGetClientPid(&ids[i]);
                    // An id that is not positive counts as unknown, which leaves the property
                    // below as the fallback.
                    if (p > 0) pid = p;
                }
            }
            XResClientIdsDestroy(count, ids);
        }
        if (pid) return pid;
    }
    const auto pids = xlink::long_property(connection, window, "_NET_WM_PID", XA_CARDINAL);
    if (!pids.empty()) return static_cast<long>(pids.front());
    return std::nullopt;
}

// Window types that are parts of a program's surface rather than windows of their own,
// as a tool window is on other desktops.
bool is_auxiliary(xlink::Connection& connection, ::Window window) {
    static constexpr std::array kSkipped = {
        "_NET_WM_WINDOW_TYPE_DESKTOP",       "_NET_WM_WINDOW_TYPE_DOCK",       "_NET_WM_WINDOW_TYPE_TOOLBAR",
        "_NET_WM_WINDOW_TYPE_MENU",          "_NET_WM_WINDOW_TYPE_UTILITY",    "_NET_WM_WINDOW_TYPE_SPLASH",
        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
        "_NET_WM_WINDOW_TYPE_NOTIFICATION",  "_NET_WM_WINDOW_TYPE_COMBO",      "_NET_WM_WINDOW_TYPE_DND"};
    // A window may declare several types, in order of preference; one match anywhere in the list
    // is enough to skip it. A window without the property counts as an ordinary one.
    for (const unsigned long type : xlink::long_property(connection, window, "_NET_WM_WINDOW_TYPE", XA_ATOM)) {
        for (const char* name : kSkipped) {
            // True means the atom is looked up but not created: 0 says nobody has interned the
            // name, so no window can carry that type.
            const Atom skipped = XInternAtom(connection.display(), name, True);
            if (skipped != 0 && skipped == type) return true;
        }
    }
    return false;
}

// `ok` tells a failed query from a desktop that has no windows, since both give an empty list.
std::vector<::Window> top_level_windows(xlink::Connection& connection, bool& ok) {
    Display* display = connection.display();
    const ::Window root = DefaultRootWindow(display);
    // A window manager lists its clients; without one the root's children are the windows.
    auto clients = xlink::long_property(connection, root, "_NET_CLIENT_LIST", XA_WINDOW);
    if (!clients.empty()) {
        ok = true;
        return {clients.begin(), clients.end()};
    }
    ::Window root_return = 0, parent = 0;
    ::Window* raw = nullptr;
    unsigned count = 0;
    ok = XQueryTree(display, root, &root_return, &parent, &raw, &count) != 0;
    const xlink::XPointer<::Window> children(raw);
    // The list is null when the root has no children; both ends are then equal and the result is
    // empty.
    return {children.get(), children.get() + (children ? count : 0)};
}

}  // namespace

std::optional<std::vector<WindowEntry>> capturable_windows(xlink::Connection& connection) {
    Display* display = connection.display();
    bool ok = false;
    const auto windows = top_level_windows(connection, ok);
    if (!ok) return std::nullopt;
    int event_base = 0, error_base = 0;
    const bool have_xres = XResQueryExtension(display, &event_base, &error_base) != 0;
    const long self = getpid();
    std::vector<WindowEntry> out;
    for (const ::Window w : windows) {
        XWindowAttributes attrs{};
        // A window that closes while we look raises BadWindow, recorded and dropped below.
        if (!XGetWindowAttributes(display, w, &attrs)) continue;
        // These tests need only the reply already at hand, so they come before the ones that ask
        // the server again. An InputOnly window has no pixels to grab.
        if (attrs.map_state != IsViewable || attrs.c_class != InputOutput || attrs.override_redirect) continue;
        // An unknown process compares unequal to `self`, so such a window stays in the list.
        if (process_of(connection, w, have_xres) == self) continue;
        if (is_auxiliary(connection, w)) continue;
        // A window without a title is still listed, with an empty one. Sizes are clamped while
        // signed, as -1 would turn into 4294967295.
        out.push_back({w, xlink::window_title(connection, w).value_or(""),
                       static_cast<std::uint32_t>(std::max(attrs.width, 0)),
                       static_cast<std::uint32_t>(std::max(attrs.height, 0))});
    }
    (void)connection.sync_errors();
    return out;
}

// Leaves the title empty: only the size is asked for.
std::optional<WindowEntry> window_now(xlink::Connection& connection, unsigned long window) {
    XWindowAttributes attrs{};
    const Status status = XGetWindowAttributes(connection.display(), window, &attrs);
    const auto error = connection.sync_errors();
    if (!status || error) return std::nullopt;
    return WindowEntry{window,
                       {},
                       static_cast<std::uint32_t>(std::max(attrs.width, 0)),
                       static_cast<std::uint32_t>(std::max(attrs.height, 0))};
}

}  // namespace trevolt::x11
