#pragma once
// The diagnostics overlay: frame rate, CPU and memory load and the number of entities, as
// a block of text in the top-right corner while `AppSettings.show_system_info` is on.

#include <cstdint>
#include <string>

#include "ostrel/app.hpp"
#include "ostrel/commands.hpp"
#include "ostrel/diagnostics/diagnostics.hpp"
#include "ostrel/params.hpp"
#include "ostrel/render/text.hpp"
#include "tessary/data/app_state.hpp"
#include "tessary/ostrel_plugins/settings_resources.hpp"

namespace tessary {

// Marks the overlay's text entity.
struct SystemInfoText {};

// The overlay's text for the measurements in `diagnostics` and `entities` entities:
// "System Info: \n", then the lines whose measurements have samples.
std::string system_info_text(const ostrel::DiagnosticsStore& diagnostics, std::uint32_t entities);

// Run condition: the overlay is switched on.
bool show_system_info_enabled(ostrel::Res<AppSettingsResource> app_settings);

// Writes the text into the overlay, spawning the overlay when there is none.
void update_system_info_text(ostrel::Commands commands, const ostrel::World& world,
                             ostrel::Res<ostrel::DiagnosticsStore> diagnostics,
                             ostrel::Query<ostrel::Text, ostrel::With<SystemInfoText>> texts);

struct OstrelDiagonsticManagerPlugin {
    void build(ostrel::App& app);
};

}  // namespace tessary
