/*
 * Converts the monitors listed by trevolt into RenderingWindow records and writes new desktop
 * positions through a DisplayLayoutBackend. Each query takes a fresh listing instead of sharing a
 * cached one, so a record can be older than the desktop it is checked against. A layout write
 * first notes where every readable monitor stands, then stages the matching moves, and applies
 * them together only if none was refused. A refused staging is undone by staging the old corners,
 * a refused apply by staging them and applying again. That second apply can fail too, which is
 * printed, and the write reports false either way.
 */
#include "corvell/monitors/monitor_handler.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "common/print.hpp"
#include "xlink/connection.hpp"
#include "xlink/properties.hpp"

namespace corvell {

RenderingWindow rendering_window_from_monitor(const trevolt::DisplayMonitor& monitor, double scale_factor) {
    RenderingWindow w;
    w.id = monitor.id;
    w.name = monitor.name;
    // Monitors without a friendly name stay distinguishable by their id: id 240 gives "Unknown
    // Display 240".
    w.friendly_name = monitor.friendly_name ? *monitor.friendly_name : "Unknown Display " + std::to_string(monitor.id);
    w.x = monitor.x;
    w.y = monitor.y;
    w.width = monitor.width;
    w.height = monitor.height;
    // Kept in single precision, as the monitor listing of the system gives it.
    w.scale_factor = static_cast<double>(static_cast<float>(scale_factor));
    w.window_type = rendering_window_type::Display{monitor.rotation, monitor.refresh_rate, monitor.is_primary};
    w.properties = RenderingWindowProperties{};
    return w;
}

// Opens its own X connection on each call; with no connection the desktop counts as unscaled, 1.0.
double desktop_scale_factor() {
    auto connection = xlink::Connection::open();
    return connection ? xlink::desktop_scale_factor(*connection) : 1.0;
}

std::vector<RenderingWindow> list_monitors() {
    std::vector<RenderingWindow> out;
    auto monitors = trevolt::list_display_monitors();
    if (!monitors) return out;
    // Read once after the listing has succeeded, so all windows of one list carry the same scale.
    // A failed listing returns an empty vector, which callers cannot tell from a desktop without
    // monitors.
    const double scale = desktop_scale_factor();
    for (const auto& m : *monitors) out.push_back(rendering_window_from_monitor(m, scale));
    return out;
}

std::optional<RenderingWindow> monitor_by_index(std::uint32_t index) {
    auto monitors = trevolt::list_display_monitors();
    // The index counts within this fresh listing, so with 4 monitors 3 is the last valid one and 4
    // gives none.
    if (!monitors || index >= monitors->size()) return std::nullopt;
    return rendering_window_from_monitor((*monitors)[index], desktop_scale_factor());
}

bool is_monitor_at_point(const RenderingWindow& monitor, std::int32_t x, std::int32_t y) {
    auto monitors = trevolt::list_display_monitors();
    if (!monitors) return false;
    const auto at = trevolt::monitor_at_point(*monitors, x, y);
    // Compares ids only; the rectangle stored in the given record is not consulted. Where monitors
    // overlap, just the one the lookup picks counts as being at the point.
    return at && at->id == monitor.id;
}

std::string debug_text(const DisplayPositions& positions) {
    std::string out = "{";
    bool first = true;
    for (const auto& [key, pos] : positions) {
        if (!first) out += ", ";
        first = false;
        out += corvell::json::to_debug(key) + ": (" + std::to_string(pos.first) + ", " + std::to_string(pos.second) +
               ")";
    }
    return out + "}";
}

namespace {

struct StagedMove {
    std::string device;
    DisplayPosition before;
};

// Stages every device back to where it was; the first refusal's code, or 0.
std::int32_t stage_back(const std::vector<StagedMove>& moves, DisplayLayoutBackend& backend) {
    std::int32_t first_refusal = 0;
    for (const auto& move : moves) {
        // A refusal does not end the loop: the remaining devices still have to be staged back.
        // With codes -5 and then -2 the result is -5.
        const auto result = backend.stage_position(move.device, move.before.first, move.before.second);
        if (result < 0 && first_refusal == 0) first_refusal = result;
    }
    return first_refusal;
}

// After a failed apply, which may have moved some monitors (or, shifting the layout, others
// than those asked for): every monitor that is no longer where it was goes back.
void restore_moved(const std::vector<StagedMove>& before, DisplayLayoutBackend& backend) {
    std::vector<StagedMove> moved;
    for (const auto& monitor : before) {
        const auto now = backend.read_current_settings(monitor.device);
        // A monitor that cannot be read now is left out, as there is no corner to compare with the
        // old one.
        if (now && *now != monitor.before) moved.push_back(monitor);
    }
    // When the failed apply moved nothing, no second apply is made and nothing more is printed.
    if (moved.empty()) return;
    auto restored = stage_back(moved, backend);
    // Applied only if every device could be staged back; otherwise the staging code stays in place
    // and is the one printed below.
    if (restored >= 0) restored = backend.apply();
    if (restored < 0) {
        common::print_line("Failed to restore the previous display positions: DISP_CHANGE({})", restored);
    } else {
        common::print_line("Restored the previous display positions");
    }
}

}  // namespace

// True when every entry that matched an attached device was staged and the apply did not fail.
// Entries naming no attached device are ignored, and an empty map still runs the apply.
bool set_display_positions(const DisplayPositions& positions, DisplayLayoutBackend& backend) {
    using common::print_line;
    const auto devices = backend.attached_devices();
    for (const auto& d : devices) print_line("{}: {} - {}", d.index, d.name, d.description);
    print_line("Found {} active display devices", devices.size());
    print_line("Requested display positions: " + debug_text(positions));
    // Where every monitor is before anything changes, to put back what a failed apply moved.
    std::vector<StagedMove> before;
    for (const auto& device : devices) {
        if (device.name.empty()) continue;
        // An unreadable device is merely left out here; it fails the call only if a position is
        // requested for it below.
        if (auto corner = backend.read_current_settings(device.name)) before.push_back({device.name, *corner});
    }
    // Failures are collected instead of returned at once, so each failing device gets its own
    // printed line.
    bool all_ok = true;
    std::vector<StagedMove> staged;
    for (const auto& device : devices) {
        print_line("Device Name: '{}'", device.name);
        if (device.name.empty()) continue;
        for (const auto& [key, pos] : positions) {
            // Only the name decides: a key with a stale id such as {99, "B"} still moves B.
            if (key.name != device.name) continue;
            // Read before staging, so a later failure can stage this same corner back.
            const auto current = backend.read_current_settings(device.name);
            if (!current) {
                print_line("Failed to get current settings for display " + key.name);
                all_ok = false;
                continue;
            }
            const auto result = backend.stage_position(device.name, pos.first, pos.second);
            // Only negative codes are failures; a positive one, such as 1, counts as staged.
            if (result < 0) {
                print_line("Failed to set position for display {}: DISP_CHANGE({})", key.name, result);
                all_ok = false;
            } else {
                print_line("Successfully set position for display {} to ({}, {})", key.name, pos.first, pos.second);
                staged.push_back({device.name, *current});
            }
        }
    }
    if (!all_ok) {
        // Nothing was applied; what was staged must not ride along with a later apply.
        (void)stage_back(staged, backend);
        return false;
    }
    const auto applied = backend.apply();
    if (applied < 0) {
        print_line("Failed to apply display changes: DISP_CHANGE({})", applied);
        restore_moved(before, backend);
        return false;
    }
    print_line("Successfully applied all display position changes");
    return true;
}

bool set_display_positions(const DisplayPositions& positions) {
    // The backend lives for this one call, so its staged moves cannot reach a later one.
    auto backend = make_randr_layout_backend();
    return set_display_positions(positions, *backend);
}

}  // namespace corvell
