#pragma once
// The X connection SDL keeps for its windows. Xlib would end the process when that server
// goes away; watched, the connection is marked lost instead and the app ends in order.

#include <memory>

#include "xlink/connection.hpp"

struct SDL_Window;

namespace ostrel::detail {

// The watch over the connection `window` lives on; none when it is not an X11 window.
std::unique_ptr<xlink::WatchedDisplay> watch_window_display(SDL_Window* window);

}  // namespace ostrel::detail
