#include "tessary/debug_grid/plugin.hpp"

#include "ostrel/render/visibility.hpp"
#include "ostrel/transform.hpp"

namespace tessary::debug_grid {

void spawn_floor_grid(ostrel::Commands commands) {
    using ostrel::srgb_u8;
    commands.spawn(Grid{ostrel::AlphaMode::blend(), 16, srgb_u8(156, 163, 175, 0.5f), 10.0f},
                   SubGrid{9, srgb_u8(107, 114, 128, 0.5f)},
                   GridAxis{srgb_u8(239, 68, 68, 1.0f), srgb_u8(34, 197, 94, 1.0f), srgb_u8(59, 130, 246, 1.0f)},
                   TrackedGrid{std::nullopt, 0.0f, GridAlignment::Y}, ostrel::Transform{},
                   ostrel::Visibility::Inherited);
}

}  // namespace tessary::debug_grid
