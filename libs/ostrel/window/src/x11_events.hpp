#pragma once
// What SDL's system events tell of the X events behind SDL's own. X11 headers stay in the
// .cpp: their macros (None, Bool, Status) collide with ordinary names elsewhere.

#include <cstdint>
#include <optional>

union SDL_Event;

namespace ostrel::detail {

// The X server's time (milliseconds) of the input event behind a system event: a key, a
// button, a pointer move or the pointer crossing a window edge. Nothing for other events.
std::optional<std::uint32_t> x11_event_time(const SDL_Event& event);

}  // namespace ostrel::detail
