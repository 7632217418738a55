/*
 * Renders seconds with one rounded decimal, so 1.26 becomes "1.3".
 */
#include "common/repeat_limit.hpp"

#include <fmt/format.h>

namespace common {

std::string RepeatLimiter::format_seconds(double seconds) { return fmt::format("{:.1f}", seconds); }

}  // namespace common
