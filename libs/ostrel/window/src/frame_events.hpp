#pragma once
// Where one frame's share of SDL's events ends.
//
// A frame reports the pointer's motion as one sum and its last position, beside the buttons
// as they are at the frame's end. A button change and motion on either side of it must not
// share a frame: a press right after a move would drag or turn by the move, and a press
// followed by a move would be aimed where the move ended, not where the press was. So the
// frame ends before a button change that follows motion, and before motion that follows a
// button change; what comes from there on waits in SDL's queue for the next frame.

union SDL_Event;

namespace ostrel::detail {

class FrameEvents {
public:
    // Reads the platform's events into SDL's queue; the frame takes no events that come later.
    FrameEvents();

    // Takes the frame's next event out of SDL's queue; false when the frame has no more.
    bool next(SDL_Event& event);

private:
    bool moved_ = false;
    bool buttons_changed_ = false;
};

}  // namespace ostrel::detail
