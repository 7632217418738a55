#include "window_lookup.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <locale>
#include <string>
#include <vector>

#include "wendle/window_title.hpp"
#include "xlink/properties.hpp"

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
        ::Window* raw = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, w, &root, &parent, &raw, &count)) continue;
        const xlink::XPointer<::Window> children(raw);
        // XQueryTree lists bottom first; pushing in that order pops the topmost first.
        for (unsigned i = 0; i < count; ++i) stack.push_back(children.get()[i]);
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
    const xlink::XPointer<char> res_name(hint.res_name), res_class(hint.res_class);
    return (res_name && name == res_name.get()) || (res_class && name == res_class.get());
}

template <class Match>
std::optional<::Window> first(const std::vector<::Window>& windows, Match&& match) {
    for (const ::Window w : windows) {
        if (match(w)) return w;
    }
    return std::nullopt;
}

}  // namespace

std::optional<::Window> resolve_window(xlink::Connection& connection, const WindowTarget& target) {
    if (const auto* handle = std::get_if<WindowTarget::Handle>(&target.target)) {
        if (!window_origin(connection, handle->id)) return std::nullopt;
        return static_cast<::Window>(handle->id);
    }
    Display* display = connection.display();
    const std::string& text = std::get<WindowTarget::Text>(target.target).text;
    const auto windows = all_windows(display);
    auto found = first(windows, [&](::Window w) { return has_class(display, w, text); });
    if (!found) found = first(windows, [&](::Window w) { return xlink::window_title(connection, w) == text; });
    if (!(found && is_shown(display, *found))) {
        found = first(windows, [&](::Window w) {
            if (!is_shown(display, w)) return false;
            const auto name = xlink::window_title(connection, w);
            return name && title_matches(*name, text);
        });
    }
    // Windows that closed while we looked raised BadWindow; they simply did not match.
    (void)connection.sync_errors();
    return found;
}

std::optional<Point> window_origin(xlink::Connection& connection, ::Window window) {
    Display* display = connection.display();
    (void)connection.sync_errors();  // earlier requests' errors are not this window's
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || connection.sync_errors()) return std::nullopt;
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

std::vector<::Window> windows_at(xlink::Connection& connection, ::Window from, Point at) {
    Display* display = connection.display();
    std::vector<::Window> out;
    // Each step goes one level down a finite tree; the bound only guards against a tree that
    // changes under the walk.
    for (::Window w = from; out.size() < 256;) {
        int x = 0, y = 0;
        ::Window child = 0;
        if (!XTranslateCoordinates(display, DefaultRootWindow(display), w, at.x, at.y, &x, &y, &child) || child == 0) {
            break;
        }
        out.push_back(child);
        w = child;
    }
    // A window that closed during the walk raised BadWindow: the walk ends above it.
    (void)connection.sync_errors();
    return out;
}

}  // namespace x11

}  // namespace wendle
