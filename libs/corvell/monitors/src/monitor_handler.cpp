#include "corvell/monitors/monitor_handler.hpp"

#include <cmath>

#include "common/print.hpp"

namespace corvell {

namespace {

// Dots per inch from the physical width; an unknown size counts as 96, a scale of 1.
double scale_factor_of(const trevolt::DisplayMonitor& m) {
    if (m.width_mm == 0 || m.width == 0) return 1.0;
    const double dpi = std::round(double(m.width) * 25.4 / double(m.width_mm));
    return static_cast<double>(static_cast<float>(dpi / 96.0));
}

}  // namespace

RenderingWindow rendering_window_from_monitor(const trevolt::DisplayMonitor& monitor) {
    RenderingWindow w;
    w.id = monitor.id;
    w.name = monitor.name;
    w.friendly_name = monitor.friendly_name ? *monitor.friendly_name : "Unknown Display " + std::to_string(monitor.id);
    w.x = monitor.x;
    w.y = monitor.y;
    w.width = monitor.width;
    w.height = monitor.height;
    w.scale_factor = scale_factor_of(monitor);
    w.window_type = rendering_window_type::Display{monitor.rotation, monitor.refresh_rate, monitor.is_primary};
    w.properties = RenderingWindowProperties{};
    return w;
}

std::vector<RenderingWindow> list_monitors() {
    std::vector<RenderingWindow> out;
    auto monitors = trevolt::list_display_monitors();
    if (!monitors) return out;
    for (const auto& m : *monitors) out.push_back(rendering_window_from_monitor(m));
    return out;
}

std::optional<RenderingWindow> monitor_by_index(std::uint32_t index) {
    auto monitors = trevolt::list_display_monitors();
    if (!monitors || index >= monitors->size()) return std::nullopt;
    return rendering_window_from_monitor((*monitors)[index]);
}

bool is_monitor_at_point(const RenderingWindow& monitor, std::int32_t x, std::int32_t y) {
    auto monitors = trevolt::list_display_monitors();
    if (!monitors) return false;
    const auto at = trevolt::monitor_at_point(*monitors, x, y);
    return at && at->id == monitor.id;
}

std::string debug_text(const DisplayPositions& positions) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, pos] : positions) {
        if (!first) out += ", ";
        first = false;
        out += corvell::json::to_debug(key) + ": (" + std::to_string(pos.first) + ", " + std::to_string(pos.second) + ")";
    }
    return out + "}";
}

bool set_display_positions(const DisplayPositions& positions, DisplayLayoutBackend& backend) {
    using common::print_line;
    const auto devices = backend.attached_devices();
    for (const auto& d : devices) print_line("{}: {} - {}", d.index, d.name, d.description);
    print_line("Found {} active display devices", devices.size());
    print_line("Requested display positions: " + debug_text(positions));
    bool all_ok = true;
    for (const auto& device : devices) {
        print_line("Device Name: '{}'", device.name);
        if (device.name.empty()) continue;
        for (const auto& [key, pos] : positions) {
            if (key.name != device.name) continue;
            if (!backend.read_current_settings(device.name)) {
                print_line("Failed to get current settings for display " + key.name);
                all_ok = false;
                continue;
            }
            const auto result = backend.stage_position(device.name, pos.first, pos.second);
            if (result < 0) {
                print_line("Failed to set position for display {}: DISP_CHANGE({})", key.name, result);
                all_ok = false;
            } else {
                print_line("Successfully set position for display {} to ({}, {})", key.name, pos.first, pos.second);
            }
        }
    }
    if (!all_ok) return false;
    const auto applied = backend.apply();
    if (applied < 0) {
        print_line("Failed to apply display changes: DISP_CHANGE({})", applied);
        return false;
    }
    print_line("Successfully applied all display position changes");
    return true;
}

bool set_display_positions(const DisplayPositions& positions) {
    auto backend = make_randr_layout_backend();
    return set_display_positions(positions, *backend);
}

}  // namespace corvell
