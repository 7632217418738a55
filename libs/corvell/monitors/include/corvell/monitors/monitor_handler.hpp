#pragma once
// The PC's physical monitors as `RenderingWindow`s, and the desktop layout written back.
//
// Monitors come from the capture package's RandR listing, so a monitor's `id` here is the
// `target_id` of the same display among the capture targets.

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corvell/json.hpp"
#include "corvell/records/rendering_window.hpp"
#include "trevolt/monitors.hpp"

namespace corvell {

// Every monitor in the list's order; empty when the list cannot be read.
std::vector<RenderingWindow> list_monitors();

// The monitor at that place in `list_monitors`; none past the end.
std::optional<RenderingWindow> monitor_by_index(std::uint32_t index);

// id, names, desktop rectangle, the desktop's scale factor (see `desktop_scale_factor`), and
// the Display kind with rotation, refresh rate and primary flag; capture properties at their
// defaults (1080p, 60 fps).
RenderingWindow rendering_window_from_monitor(const trevolt::DisplayMonitor& monitor, double scale_factor = 1.0);

// The scale the desktop asks of programs: Xft.dpi over 96 when the desktop sets it, else
// 1.0; the same for every monitor. Never the monitor's physical size: a 24-inch 1080p
// monitor is used at a scale of 1, whatever its dots per inch.
double desktop_scale_factor();

// Whether the monitor holding the desktop point is this one (false when none holds it).
bool is_monitor_at_point(const RenderingWindow& monitor, std::int32_t x, std::int32_t y);

// The key of one requested desktop position. Both fields count in comparisons, but only
// `name` decides which monitor is moved.
struct DisplayFinder {
    std::uint32_t id = 0;
    std::string name;

    static DisplayFinder from(const RenderingWindow& window) { return {window.id, window.name}; }

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("DisplayFinder",
        corvell::json::field("id", &DisplayFinder::id),
        corvell::json::field("name", &DisplayFinder::name));
    // clang-format on

    friend bool operator==(const DisplayFinder&, const DisplayFinder&) = default;
    friend auto operator<=>(const DisplayFinder&, const DisplayFinder&) = default;
};

// A top-left corner on the desktop, in desktop pixels (y grows downwards).
using DisplayPosition = std::pair<std::int32_t, std::int32_t>;
// New top-left corners by display.
using DisplayPositions = std::map<DisplayFinder, DisplayPosition>;

// What the write-back needs of the system: the attached display devices, their current
// corners, and staging and applying new ones. Result codes follow the display-change
// convention: 0 or more is success, a negative value a failure.
class DisplayLayoutBackend {
public:
    struct Device {
        std::uint32_t index = 0;
        std::string name;
        std::string description;
    };
    virtual ~DisplayLayoutBackend() = default;
    virtual std::vector<Device> attached_devices() = 0;
    // The device's corner now; none when it cannot be read.
    virtual std::optional<DisplayPosition> read_current_settings(const std::string& device) = 0;
    virtual std::int32_t stage_position(const std::string& device, std::int32_t x, std::int32_t y) = 0;
    virtual std::int32_t apply() = 0;
};

// RandR: the monitors are the devices; staged moves are applied together under a server
// grab when `apply` runs.
std::unique_ptr<DisplayLayoutBackend> make_randr_layout_backend();

// Writes the positions: each attached device whose name a key names gets that position;
// only when every change was accepted are they applied. All or nothing: when a change is
// refused, the ones staged before it are staged back to where they were; when the apply
// fails (it may have moved some monitors already), the previous corners are staged and
// applied again. Prints its progress, a line a step. True when every change and the apply
// succeeded.
bool set_display_positions(const DisplayPositions& positions, DisplayLayoutBackend& backend);
// The same on this desktop.
bool set_display_positions(const DisplayPositions& positions);

// "{DisplayFinder { id: 1, name: \"A\" }: (0, 0), ...}"
std::string debug_text(const DisplayPositions& positions);

}  // namespace corvell

template <>
struct std::hash<corvell::DisplayFinder> {
    std::size_t operator()(const corvell::DisplayFinder& f) const noexcept {
        return std::hash<std::string>{}(f.name) * 31u + f.id;
    }
};
