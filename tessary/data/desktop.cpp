/*
 * Answers questions about the desktop's monitors by calling the `list` seam afresh each time, so a
 * monitor plugged in between two calls is seen, and builds the seams that act on the running
 * desktop.
 */
#include "tessary/data/desktop.hpp"

#include "wendle/simulate.hpp"

namespace tessary::data {

std::optional<corvell::RenderingWindow> MonitorList::by_index(std::uint32_t index) const {
    auto monitors = list();
    if (index >= monitors.size()) return std::nullopt;
    return std::move(monitors[index]);
}

bool MonitorList::monitor_at_point(const corvell::RenderingWindow& monitor, std::int32_t x, std::int32_t y) const {
    for (const auto& m : list()) {
        // Widened to 64 bits so that x + width cannot overflow. Right and bottom edges are
        // outside: with m.x = 0 and width 1920, x = 1920 misses.
        const bool inside = std::int64_t{x} >= m.x && std::int64_t{y} >= m.y &&
                            std::int64_t{x} < std::int64_t{m.x} + m.width &&
                            std::int64_t{y} < std::int64_t{m.y} + m.height;
        if (inside) return m.id == monitor.id;
    }
    return false;
}

InputReplay InputReplay::system() {
    return {[](const wendle::InputEventKind& kind) { return wendle::simulate(kind); },
            [](const wendle::InputEventKind& kind, const wendle::WindowTarget& target) {
                return wendle::simulate_on_window(kind, target);
            }};
}

DisplayLayout DisplayLayout::system() { return {corvell::make_randr_layout_backend()}; }

}  // namespace tessary::data
