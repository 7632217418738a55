/*
 * Digs the X event out of SDL's system event and reads the server time from the union member
 * matching its type.
 */
#include "x11_events.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

namespace ostrel::detail {

std::optional<std::uint32_t> x11_event_time(const SDL_Event& event) {
    // The type comes first: `syswm` is valid only for this event.
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr) return std::nullopt;
    const SDL_SysWMmsg& message = *event.syswm.msg;
    if (message.subsystem != SDL_SYSWM_X11) return std::nullopt;
    const XEvent& x = message.msg.x11.event;
    switch (x.type) {
        case KeyPress:
        // Xlib's `Time` is an unsigned long, but X server times have 32 bits.
        case KeyRelease: return static_cast<std::uint32_t>(x.xkey.time);
        case ButtonPress:
        case ButtonRelease: return static_cast<std::uint32_t>(x.xbutton.time);
        case MotionNotify: return static_cast<std::uint32_t>(x.xmotion.time);
        case EnterNotify:
        case LeaveNotify: return static_cast<std::uint32_t>(x.xcrossing.time);
        // With no time here, `note_platform_event` keeps the last one.
        default: return std::nullopt;
    }
}

}  // namespace ostrel::detail
