#pragma once
// Where one frame's share of SDL's events ends.
//
// A frame reports the pointer's motion as one sum, beside the buttons as they are at the
// frame's end. A button change read after motion of the same frame would pass that motion
// off as made with the new state: a press right after a move would drag or turn by the move.
// So a button change that follows motion waits in SDL's queue, with everything after it, for
// the next frame. Motion after a change stays in the change's frame: it was made with the
// buttons as they ended.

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
};

}  // namespace ostrel::detail
