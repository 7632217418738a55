#pragma once
// The desktop layout follows the scene: monitors whose screens stand side by side become
// neighbours on the desktop, screens above others become monitors above them, so the mouse
// crosses from one monitor to the next where their screens meet in the scene. Screens of
// picked windows and monitors without a screen take no part; the latter keep their places,
// and the synced monitors start right of them.

#include <cstdint>
#include <vector>

#include "corvell/monitors/monitor_handler.hpp"
#include "corvell/records/rendering_window.hpp"
#include "ostrel/ostrel.hpp"
#include "tessary/data/app_triggers.hpp"
#include "tessary/data/desktop.hpp"
#include "tessary/data/video_renderer_info.hpp"

namespace tessary {

// A monitor's screen as the scene has it: the screen's centre in world units.
struct ScenePosition {
    std::uint32_t id = 0;
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const ScenePosition&, const ScenePosition&) = default;
};

// Screens whose heights differ by less than this share a row.
inline constexpr float row_tolerance = 0.1f;

// Rows of screens, the highest first, each left to right. A screen joins the first row
// whose first screen is within `row_tolerance` of its height; sorting keeps the order of
// equals.
std::vector<std::vector<ScenePosition>> group_rows(const std::vector<ScenePosition>& positions);

// One synced monitor's new desktop corner.
struct DesktopPlacement {
    ScenePosition from;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct DesktopLayout {
    // Every monitor's position to write: the synced ones and those that keep theirs.
    corvell::DisplayPositions positions;
    // The synced ones, in row order.
    std::vector<DesktopPlacement> placements;
};

// The desktop for `rows` (from `group_rows`, ids of `monitors` only) on the monitors as
// they are now. Monitors without a screen stay, and the rows start right of the rightmost
// of them (at 0 at the least), leaving out those that share pixels with a synced monitor
// (an output's own monitor beneath the virtual monitors that split it). Each row runs left
// to right from there, each monitor right of the one before by that one's own width. The
// bottom row's tops are at 0; each row above ends where the row below it begins, at its
// tallest monitor's top, so no two monitors overlap whatever their sizes.
DesktopLayout plan_desktop_layout(const std::vector<std::vector<ScenePosition>>& rows,
                                  const std::vector<corvell::RenderingWindow>& monitors);

// Writes the screens' arrangement into the desktop layout through the layout back end,
// printing each step and the monitors' positions afterwards.
void observe_sync_display_positions_trigger(
    ostrel::Trigger<data::SyncDisplayPositionsTrigger> trigger,
    ostrel::Query<const ostrel::Transform, const data::VideoRendererInfo> screens,
    ostrel::Res<data::MonitorList> monitors, ostrel::Res<data::DisplayLayout> layout);

}  // namespace tessary
