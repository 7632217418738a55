#pragma once
// Top-level windows of the X desktop, as capture targets see them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xlink/connection.hpp"

namespace trevolt::x11 {

struct WindowEntry {
    unsigned long window = 0;
    std::string title;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Viewable top-level windows that a user would call a window (no tool, menu, dock or
// override-redirect windows) and that another process made, in the server's order.
std::optional<std::vector<WindowEntry>> capturable_windows(xlink::Connection& connection);

// The window's size now; none when it is gone.
std::optional<WindowEntry> window_now(xlink::Connection& connection, unsigned long window);

}  // namespace trevolt::x11
