#pragma once
// The user's named arrangements of virtual screens (layouts in the menus), persisted as
// "tavrex_display_setups". Each name keeps the screens shown when the layout was saved, in
// the order they were collected.
//
//   {
//     "setups": {
//       "desk": [
//         {"transform": {...}, "rendering_window": {...}, "curvature": 0.25}
//       ]
//     }
//   }

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "corvell/json.hpp"
#include "corvell/records/rendering_window.hpp"
#include "corvell/records/stored_transform.hpp"

namespace corvell {

// One screen of a saved layout.
struct ArDisplaySetupState {
    StoredTransform transform;
    RenderingWindow rendering_window;
    // As the screen mesh takes it; stored as it was, not clamped.
    float curvature = 0.0f;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("ArDisplaySetupState",
        corvell::json::field("transform", &ArDisplaySetupState::transform),
        corvell::json::field("rendering_window", &ArDisplaySetupState::rendering_window),
        corvell::json::field("curvature", &ArDisplaySetupState::curvature));
    // clang-format on
    friend bool operator==(const ArDisplaySetupState&, const ArDisplaySetupState&) = default;
};

struct TavrexDisplaySetup {
    static constexpr std::string_view persistent_name = "tavrex_display_setups";

    // Names are compared exactly; a name given twice in a file keeps its later list.
    std::unordered_map<std::string, std::vector<ArDisplaySetupState>> setups;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("TavrexDisplaySetup",
        corvell::json::field("setups", &TavrexDisplaySetup::setups));
    // clang-format on
    friend bool operator==(const TavrexDisplaySetup&, const TavrexDisplaySetup&) = default;
};

}  // namespace corvell
