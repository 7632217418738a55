#pragma once
// SDL's events turned into the engine's: keys, buttons, motion, the wheel, pinches, the
// cursor's place and the windows' own changes (close requests, sizes, focus).

union SDL_Event;

namespace ostrel {
class World;
}

namespace ostrel::detail {

class SdlPlatform;

// One SDL event of the frame into the world's input resources and messages.
void handle_event(World& world, SdlPlatform& p, const SDL_Event& ev);

}  // namespace ostrel::detail
