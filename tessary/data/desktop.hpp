#pragma once
// The windowed mode's view of the PC's desktop, each part a seam handed in when the app is
// built: the monitor list, input replay and the desktop-layout back end. The program uses
// the desktop it runs on; tests hand in their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/expected.hpp"
#include "corvell/monitors/monitor_handler.hpp"
#include "corvell/records/rendering_window.hpp"
#include "wendle/input_event.hpp"

namespace tessary::data {

// The PC's monitors as records, in the system's order.
struct MonitorList {
    std::function<std::vector<corvell::RenderingWindow>()> list = [] { return corvell::list_monitors(); };

    // The monitor at `index` of the list; none past its end.
    std::optional<corvell::RenderingWindow> by_index(std::uint32_t index) const;
    // Whether the first monitor of the list that holds the desktop point is `monitor`
    // (the same `id`); false when none holds it.
    bool monitor_at_point(const corvell::RenderingWindow& monitor, std::int32_t x, std::int32_t y) const;
};

// Input replayed on the desktop or into one window (clicks on screens).
struct InputReplay {
    using Simulate = std::function<common::Expected<void, wendle::SimulateError>(const wendle::InputEventKind&)>;
    using SimulateOnWindow = std::function<common::Expected<void, wendle::SimulateError>(const wendle::InputEventKind&,
                                                                                         const wendle::WindowTarget&)>;
    Simulate simulate;
    SimulateOnWindow simulate_on_window;

    static InputReplay system();
};

// Where the screens' arrangement is written into the desktop layout.
struct DisplayLayout {
    std::shared_ptr<corvell::DisplayLayoutBackend> backend;

    static DisplayLayout system();
};

}  // namespace tessary::data
