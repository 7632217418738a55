#pragma once
// The RandR monitor listing on a connection the caller already has (a capture session's).

#include <vector>

#include "trevolt/monitors.hpp"
#include "xlink/connection.hpp"

namespace trevolt::x11 {

// As `trevolt::list_display_monitors`, on `connection`.
common::Expected<std::vector<DisplayMonitor>, MonitorListError> list_display_monitors(xlink::Connection& connection);

}  // namespace trevolt::x11
