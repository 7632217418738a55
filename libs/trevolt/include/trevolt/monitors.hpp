#pragma once
// The desktop's monitors as RandR reports them: the one listing behind both the capture
// targets and the monitor handler, so that both report the same id for a monitor.
//
// The id is the monitor's name atom. X keeps an atom for the life of the server and a
// RandR monitor name is unique on its screen, so the id stays the same across listings and
// across connections, as long as the monitor exists.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/expected.hpp"

namespace trevolt {

struct DisplayMonitor {
    std::uint32_t id = 0;
    std::string name;                          // the RandR monitor name, e.g. "DP-1"
    std::optional<std::string> friendly_name;  // the EDID's display name, when there is one
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t width_mm = 0;  // physical size; 0 when unknown
    std::uint32_t height_mm = 0;
    float rotation = 0.0f;      // 0, 90, 180 or 270
    float refresh_rate = 0.0f;  // Hz; 0 when the mode does not say (virtual monitors)
    bool is_primary = false;
    bool has_outputs = false;  // false for a virtual monitor made by some client

    bool contains(std::int32_t px, std::int32_t py) const;
    friend bool operator==(const DisplayMonitor&, const DisplayMonitor&) = default;
};

struct MonitorListError {
    std::string message;
};

// Every monitor in RandR's order, on the X display named by DISPLAY. When none is flagged
// primary, the first one holding the desktop point (0, 0) is.
common::Expected<std::vector<DisplayMonitor>, MonitorListError> list_display_monitors();

// The first monitor in list order that holds the point; none when no monitor does.
std::optional<DisplayMonitor> monitor_at_point(const std::vector<DisplayMonitor>& monitors, std::int32_t x,
                                               std::int32_t y);

// The display name in an EDID block (descriptor 0xFC), trimmed; none when it has none or the
// block is not an EDID.
std::optional<std::string> edid_display_name(std::span<const std::uint8_t> edid);

}  // namespace trevolt

namespace trevolt {

// A new top-left corner for one monitor, named as in the monitor list.
struct MonitorMove {
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// One monitor's rectangle in a layout, named as in the monitor list.
struct MonitorRect {
    std::string name;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const MonitorRect&, const MonitorRect&) = default;
};

// The screen sizes the server accepts.
struct ScreenSizeRange {
    std::int64_t min_width = 0, min_height = 0;
    std::int64_t max_width = 0, max_height = 0;
};

// Where every monitor goes, and the screen that holds them.
struct MonitorLayoutPlan {
    std::vector<MonitorRect> monitors;  // in the order of the current list
    std::vector<bool> moved;            // per monitor: its corner changes
    std::int64_t width = 0;             // the screen size the layout needs, within the range
    std::int64_t height = 0;
    bool changes_anything() const;
};

// The layout after `moves`, worked out without the server: each named monitor gets its new
// corner; a layout reaching left of or above 0 is shifted as a whole (X has no negative
// coordinates), which moves every monitor. An unknown name, or a layout larger than the
// largest screen, is an error with the text `move_monitors` gives.
common::Expected<MonitorLayoutPlan, std::string> plan_monitor_moves(const std::vector<MonitorRect>& current,
                                                                    const std::vector<MonitorMove>& moves,
                                                                    const ScreenSizeRange& range);

// Moves monitors on the desktop, all together under a server grab: the screen is resized
// to hold the new layout and each output's CRTC (or a virtual monitor's rectangle) is set.
// X has no negative coordinates, so a layout reaching left of or above 0 is shifted as a
// whole, every monitor keeping its place relative to the others. Nothing is written when a
// name is unknown or the layout cannot fit the screen's largest size.
common::Expected<void, std::string> move_monitors(const std::vector<MonitorMove>& moves);

}  // namespace trevolt
