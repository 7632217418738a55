#include "window_lookup.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <locale>
#include <string>
#include <vector>

#include "display.hpp"
#include "wendle/window_title.hpp"

namespace wendle {

namespace {

// Decodes UTF-8 strictly: overlong forms, surrogates and values past U+10FFFF fail.
std::optional<std::u32string> decode_utf8(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t value = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + length > text.size()) return std::nullopt;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            value = (value << 6) | (next & 0x3F);
        }
        constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
        out.push_back(value);
        i += length;
    }
    return out;
}

// The C library's Unicode case tables come with a UTF-8 locale; without one only ASCII is
// folded.
const std::ctype<wchar_t>* unicode_ctype() {
    static const std::ctype<wchar_t>* ctype = []() -> const std::ctype<wchar_t>* {
        try {
            static const std::locale utf8("C.UTF-8");
            return &std::use_facet<std::ctype<wchar_t>>(utf8);
        } catch (const std::runtime_error&) {
            return nullptr;
        }
    }();
    return ctype;
}

std::u32string lower(std::u32string text) {
    const auto* ctype = unicode_ctype();
    for (auto& c : text) {
        if (ctype) {
            c = static_cast<char32_t>(ctype->tolower(static_cast<wchar_t>(c)));
        } else if (c >= U'A' && c <= U'Z') {
            c = c - U'A' + U'a';
        }
    }
    return text;
}

}  // namespace

bool title_matches(std::string_view title, std::string_view text) {
    const auto decoded_title = decode_utf8(title);
    const auto decoded_text = decode_utf8(text);
    if (!decoded_title || decoded_title->empty() || !decoded_text) return false;
    return lower(*decoded_title).find(lower(*decoded_text)) != std::u32string::npos;
}

namespace x11 {

namespace {

// Every window under the root, top of the stacking order first, each before its children,
// so that a search finds what the user sees on top.
std::vector<::Window> all_windows(Display* display) {
    std::vector<::Window> out;
    std::vector<::Window> stack{DefaultRootWindow(display)};
    while (!stack.empty()) {
        const ::Window w = stack.back();
        stack.pop_back();
        if (w != DefaultRootWindow(display)) out.push_back(w);
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, w, &root, &parent, &children, &count)) continue;
        // XQueryTree lists bottom first; pushing in that order pops the topmost first.
        for (unsigned i = 0; i < count; ++i) stack.push_back(children[i]);
        if (children) XFree(children);
    }
    return out;
}

bool is_shown(Display* display, ::Window w) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, w, &attributes) != 0 && attributes.map_state == IsViewable;
}

bool has_class(Display* display, ::Window w, const std::string& name) {
    XClassHint hint{};
    if (!XGetClassHint(display, w, &hint)) return false;
    const bool match = (hint.res_name && name == hint.res_name) || (hint.res_class && name == hint.res_class);
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return match;
}

// The title as UTF-8: the EWMH name when set, else the ICCCM one.
std::optional<std::string> title(Display* display, ::Window w) {
    const Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &remaining, &data) ==
            Success &&
        data) {
        std::string text(reinterpret_cast<const char*>(data), count);
        XFree(data);
        if (type == utf8 && format == 8) return text;
    }
    char* name = nullptr;
    if (XFetchName(display, w, &name) && name) {
        std::string text(name);
        XFree(name);
        return text;
    }
    return std::nullopt;
}

template <class Match>
std::optional<::Window> first(const std::vector<::Window>& windows, Match&& match) {
    for (const ::Window w : windows) {
        if (match(w)) return w;
    }
    return std::nullopt;
}

}  // namespace

std::optional<::Window> resolve_window(Display* display, const WindowTarget& target) {
    ErrorTrap trap(display);
    if (const auto* handle = std::get_if<WindowTarget::Handle>(&target.target)) {
        if (!window_origin(display, handle->id)) return std::nullopt;
        return static_cast<::Window>(handle->id);
    }
    const std::string& text = std::get<WindowTarget::Text>(target.target).text;
    const auto windows = all_windows(display);
    auto found = first(windows, [&](::Window w) { return has_class(display, w, text); });
    if (!found) found = first(windows, [&](::Window w) { return title(display, w) == text; });
    if (found && is_shown(display, *found)) return found;
    return first(windows, [&](::Window w) {
        if (!is_shown(display, w)) return false;
        const auto name = title(display, w);
        return name && title_matches(*name, text);
    });
}

std::optional<Point> window_origin(Display* display, ::Window window) {
    ErrorTrap trap(display);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || trap.sync() != 0) return std::nullopt;
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return Point{x, y};
}

Point pointer_position(Display* display) {
    ::Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
}

}  // namespace x11

}  // namespace wendle
