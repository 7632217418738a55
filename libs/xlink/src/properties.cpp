/*
 * Reads window properties, atom names and the desktop scale from the X server. Property reads go
 * through read_property, which returns the data in an owning pointer together with the type and
 * format the server reported; callers check both before reinterpreting the bytes. Functions that
 * take a connection give an empty result, or a scale of 1.0, once it is lost. A refused request
 * also looks empty here, and its error waits in the connection for sync_errors or received_errors.
 */
#include "xlink/properties.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <charconv>
#include <mutex>

namespace xlink {

namespace {

struct Property {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    XPointer<unsigned char> data;
};

// `longs` counts 32-bit units, so 1024 reads at most 4096 bytes and anything beyond is left out. A
// property of another type still yields Success, with its actual type and no items, which is why
// callers must compare `type`.
std::optional<Property> read_property(Connection& connection, ::Window window, Atom name, Atom type, long longs) {
    if (connection.lost()) return std::nullopt;
    Property p;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(connection.display(), window, name, 0, longs, False, type, &p.type, &p.format,
                                          &p.count, &after, &data);
    p.data.reset(data);
    if (status != Success || !p.data) return std::nullopt;
    return p;
}

}  // namespace

std::vector<unsigned long> long_property(Connection& connection, unsigned long window, const char* name,
                                         unsigned long type) {
    std::vector<unsigned long> out;
    if (connection.lost()) return out;
    // True means look up only: a name nobody has interned gives 0, and no window can carry such a
    // property.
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
    // Created if missing, because a type of 0 would ask for a property of any type.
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

// "Xft.dpi: 144" gives 144 / 96 = 1.5. A missing, malformed, zero or negative value gives 1.0, as
// does one above 1536.
double scale_factor_from_resources(std::string_view resources) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { XrmInitialize(); });
    const std::string text(resources);  // Xrm wants the terminating NUL
    XrmDatabase database = XrmGetStringDatabase(text.c_str());
    if (database == nullptr) return 1.0;
    char* type = nullptr;
    XrmValue value{};
    double dpi = 0.0;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        std::string_view word(value.addr);
        while (!word.empty() && (word.back() == ' ' || word.back() == '\t')) word.remove_suffix(1);
        const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), dpi);
        // Parsing stops at the first character that does not fit, so "96dpi" would pass as 96
        // without the check that the whole word was used.
        if (ec != std::errc{} || end != word.data() + word.size()) dpi = 0.0;
    }
    // `value.addr` points into the database, so the number has to be parsed before this.
    XrmDestroyDatabase(database);
    // Beyond any real desktop's setting, a value is a typing error rather than a wish.
    if (!(dpi > 0.0) || dpi > 96.0 * 16) return 1.0;
    return dpi / 96.0;
}

double desktop_scale_factor(Connection& connection) {
    if (connection.lost()) return 1.0;
    Display* display = connection.display();
    // The property can hold a whole desktop's resources; a megabyte is far beyond any.
    const auto p = read_property(connection, RootWindow(display, 0), XA_RESOURCE_MANAGER, XA_STRING, 1 << 18);
    if (!p || p->type != XA_STRING || p->format != 8) return 1.0;
    return scale_factor_from_resources(
        std::string_view(reinterpret_cast<const char*>(p->data.get()), static_cast<std::size_t>(p->count)));
}

}  // namespace xlink
