/*
 * Turns the engine's measurements into a block of text and keeps it on screen. The plugin adds the
 * measurement sources that are not there yet and one update system, gated by the setting. Each run
 * of that system builds the whole text anew from the store and the entity count, then either
 * spawns the marked text entity or overwrites the ones it finds.
 */
#include "tessary/ostrel_plugins/ostrel_diagonstic_manager.hpp"

#include <cmath>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "ostrel/system.hpp"
#include "tessary/ostrel_plugins/overlay_text.hpp"

namespace tessary {

namespace {

namespace paths = ostrel::diagnostic_paths;

// A measurement that has at least one sample.
const ostrel::Diagnostic* sampled(const ostrel::DiagnosticsStore& diagnostics, std::string_view path) {
    // A path that is present but has no samples counts as absent, so the frame rate's mean can be
    // divided by history_len() without a zero check.
    const auto* found = diagnostics.get(path);
    return found != nullptr && found->history_len() > 0 ? found : nullptr;
}

// The process's own figure when it has samples; only without them the system's. A figure
// of 0 (or below) is not shown at all.
void append_load_line(std::string& text, const ostrel::DiagnosticsStore& diagnostics, std::string_view process_path,
                      std::string_view process_label, std::string_view system_path, std::string_view system_label) {
    const auto* process = sampled(diagnostics, process_path);
    // Samples decide the choice, not the value: a process figure of 0 beside a system figure of 35
    // drops the line instead of falling back.
    const auto* shown = process != nullptr ? process : sampled(diagnostics, system_path);
    if (shown == nullptr) return;
    const double value = shown->smoothed().value_or(0.0);
    // Written as a negation so that a NaN is dropped too; `value <= 0.0` would let it through.
    if (!(value > 0.0)) return;
    text += fmt::format("{}: {:.2f}% \n", process != nullptr ? process_label : system_label, value);
}

}  // namespace

std::string system_info_text(const ostrel::DiagnosticsStore& diagnostics, std::uint32_t entities) {
    std::string text = "System Info: \n";
    if (const auto* fps = sampled(diagnostics, paths::fps)) {
        const double mean = fps->history_sum() / static_cast<double>(fps->history_len());
        // The format alone sends ties to even, so a mean of 62.5 would read 62; rounding first
        // gives 63.
        text += fmt::format("FPS: {:.0f} \n", std::round(mean));  // half away from zero
    }
    append_load_line(text, diagnostics, paths::process_cpu_usage, "Morvane CPU", paths::system_cpu_usage, "System CPU");
    append_load_line(text, diagnostics, paths::process_mem_usage, "Morvane RAM", paths::system_mem_usage, "System RAM");
    text += fmt::format("Entities: {}\n", entities);
    return text;
}

bool show_system_info_enabled(ostrel::Res<AppSettingsResource> app_settings) {
    return app_settings->get().show_system_info;
}

void update_system_info_text(ostrel::Commands commands, const ostrel::World& world,
                             ostrel::Res<ostrel::DiagnosticsStore> diagnostics,
                             ostrel::Query<ostrel::Text, ostrel::With<SystemInfoText>> texts) {
    constexpr auto max_count = std::numeric_limits<std::uint32_t>::max();
    // Held to the 32-bit maximum before the cast, which would otherwise wrap a larger count.
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(world.entity_count(), max_count));
    auto text = system_info_text(*diagnostics, count);
    if (texts.is_empty()) {
        ostrel::Node node = overlay_node();
        node.right = ostrel::Val::px(10.0f);
        node.top = ostrel::Val::px(10.0f);
        commands.spawn(ostrel::Text{.text = std::move(text)}, node, overlay_backing(), SystemInfoText{});
        return;
    }
    // Copied rather than moved, so that a second marked entity does not get an emptied string.
    for (auto [entity, shown] : texts) shown->text = text;
}

void OstrelDiagonsticManagerPlugin::build(ostrel::App& app) {
    // The engine's plugins may already be in (a benchmark adds them); they are the same.
    if (!app.is_plugin_added<ostrel::FrameTimeDiagnosticsPlugin>()) {
        // The factor is 2 / (n + 1) for a history of n = 120 samples, about 0.0165.
        app.add_plugins(ostrel::FrameTimeDiagnosticsPlugin{.max_history = 120, .smoothing_factor = 2.0 / 121.0});
    }
    if (!app.is_plugin_added<ostrel::EntityCountDiagnosticsPlugin>()) {
        app.add_plugins(ostrel::EntityCountDiagnosticsPlugin{.max_history = 120});
    }
    if (!app.is_plugin_added<ostrel::SystemInformationDiagnosticsPlugin>()) {
        app.add_plugins(ostrel::SystemInformationDiagnosticsPlugin{});
    }
    app.add_systems(ostrel::Update,
                    ostrel::system(ostrel::fn<update_system_info_text>).run_if(ostrel::fn<show_system_info_enabled>));
}

}  // namespace tessary
