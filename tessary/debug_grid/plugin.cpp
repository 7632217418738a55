#include "tessary/debug_grid/plugin.hpp"

#include "ostrel/render/visibility.hpp"
#include "ostrel/transform.hpp"

namespace tessary::debug_grid {

void spawn_floor_grid(ostrel::Commands commands) {
    using ostrel::srgb_u8;
    commands.spawn(Grid{ostrel::AlphaMode::blend(), 16, srgb_u8(156, 163, 175, 0.5f), 10.0f},
                   SubGrid{9, srgb_u8(107, 114, 128, 0.5f)},
                   // No colour for y, so no vertical axis line: the world's y axis runs through
                   // the middle of the first screen (at x = 0), and would cut it in two.
                   GridAxis{srgb_u8(239, 68, 68, 1.0f), std::nullopt, srgb_u8(59, 130, 246, 1.0f)},
                   TrackedGrid{std::nullopt, -floor_below_eye, GridAlignment::Y}, ostrel::Transform{},
                   ostrel::Visibility::Inherited);
}

}  // namespace tessary::debug_grid
