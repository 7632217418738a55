#include "frame_events.hpp"

#include <SDL.h>

namespace ostrel::detail {

namespace {

bool is_button_change(const SDL_Event& event) {
    return event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP;
}

bool is_motion(const SDL_Event& event) {
    return event.type == SDL_MOUSEMOTION && (event.motion.xrel != 0 || event.motion.yrel != 0);
}

}  // namespace

// Pumped once: a pointer that keeps moving must not keep a frame reading.
FrameEvents::FrameEvents() { SDL_PumpEvents(); }

bool FrameEvents::next(SDL_Event& event) {
    // Looked at in place first, so that what waits stays at the head of the queue.
    if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return false;
    if (moved_ && is_button_change(event)) return false;
    if (buttons_changed_ && is_motion(event)) return false;
    if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return false;
    moved_ = moved_ || is_motion(event);
    buttons_changed_ = buttons_changed_ || is_button_change(event);
    return true;
}

}  // namespace ostrel::detail
