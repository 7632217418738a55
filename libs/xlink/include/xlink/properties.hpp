#pragma once
// Reading window properties: the 32-bit lists that window managers publish (client lists,
// window types, process ids) and window titles.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xlink/connection.hpp"

namespace xlink {

// The 32-bit items (atoms, windows, cardinals) of the property `name` of `window`, of the
// type `type`; empty when the property is not set, has another type or format, or the
// window is gone. At most 1024 items.
std::vector<unsigned long> long_property(Connection& connection, unsigned long window, const char* name,
                                         unsigned long type);

// The window's title as UTF-8: its EWMH name (_NET_WM_NAME) when that is set as UTF-8 text,
// else its ICCCM name (WM_NAME); nothing when it has neither or is gone.
std::optional<std::string> window_title(Connection& connection, unsigned long window);

// The name of an atom; empty for none.
std::string atom_name(Connection& connection, unsigned long atom);

// The desktop's scaling as desktops set it for X programs: the Xft.dpi resource over 96,
// read afresh from the resources on the first screen's root window (RESOURCE_MANAGER); 1.0
// when that is not set, or not a positive number. One value for every monitor: X knows no
// per-monitor scaling, and a monitor's physical size says nothing about what its user
// chose.
double desktop_scale_factor(Connection& connection);

// The same from the text of a resource database ("Xft.dpi:\t120\n..."), as X matches it
// (a "*dpi" line counts too).
double scale_factor_from_resources(std::string_view resources);

}  // namespace xlink
