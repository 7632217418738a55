#pragma once
// The sample-period rule shared by the Madgwick and Mahony filters.

#include <optional>

namespace fennick::detail {

// The bridge only calls with 0 < dt < 0.1, but a filter may also be driven directly. A usable dt
// is remembered the first time and that first value is used from then on: both filters keep
// the period of the sample that created their core, so jitter in the timestamps does not feed
// into the integration. Anything else (zero, negative, too long a gap, NaN) counts as 10 ms
// and is not remembered.
inline double period_for_call(std::optional<double>& stored, float dt) {
    if (dt > 0.0F && dt < 0.1F) {
        if (!stored) {
            stored = static_cast<double>(dt);
        }
        return *stored;
    }
    return 0.01;
}

}  // namespace fennick::detail
