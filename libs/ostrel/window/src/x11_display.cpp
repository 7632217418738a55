// X11 headers stay in this file: their macros (None, Bool, Status) collide with ordinary
// names elsewhere.
#include "x11_display.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

namespace ostrel::detail {

std::unique_ptr<xlink::WatchedDisplay> watch_window_display(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return xlink::WatchedDisplay::watch(info.info.x11.display);
}

}  // namespace ostrel::detail
