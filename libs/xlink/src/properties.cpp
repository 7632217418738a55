#include "xlink/properties.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace xlink {

namespace {

struct Property {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    XPointer<unsigned char> data;
};

std::optional<Property> read_property(Connection& connection, ::Window window, Atom name, Atom type, long longs) {
    if (connection.lost()) return std::nullopt;
    Property p;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(connection.display(), window, name, 0, longs, False, type, &p.type,
                                          &p.format, &p.count, &after, &data);
    p.data.reset(data);
    if (status != Success || !p.data) return std::nullopt;
    return p;
}

}  // namespace

std::vector<unsigned long> long_property(Connection& connection, unsigned long window, const char* name,
                                         unsigned long type) {
    std::vector<unsigned long> out;
    if (connection.lost()) return out;
    const Atom atom = XInternAtom(connection.display(), name, True);
    if (atom == 0) return out;
    const auto p = read_property(connection, window, atom, type, 1024);
    if (!p || p->format != 32 || p->type != type) return out;
    // Xlib hands 32-bit items back as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(static_cast<const void*>(p->data.get()));
    out.assign(items, items + p->count);
    return out;
}

std::optional<std::string> window_title(Connection& connection, unsigned long window) {
    if (connection.lost()) return std::nullopt;
    Display* display = connection.display();
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", True);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    if (net_wm_name != 0) {
        const auto p = read_property(connection, window, net_wm_name, utf8, 4096);
        if (p && p->type == utf8 && p->format == 8) {
            return std::string(reinterpret_cast<const char*>(p->data.get()), p->count);
        }
    }
    char* raw = nullptr;
    const Status fetched = XFetchName(display, window, &raw);
    const XPointer<char> name(raw);
    if (!fetched || !name) return std::nullopt;
    return std::string(name.get());
}

std::string atom_name(Connection& connection, unsigned long atom) {
    if (atom == 0 || connection.lost()) return {};
    const XPointer<char> name(XGetAtomName(connection.display(), atom));
    return name ? std::string(name.get()) : std::string();
}

}  // namespace xlink
