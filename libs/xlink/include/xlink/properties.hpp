#pragma once
// Reading window properties: the 32-bit lists that window managers publish (client lists,
// window types, process ids) and window titles.

#include <optional>
#include <string>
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

}  // namespace xlink
