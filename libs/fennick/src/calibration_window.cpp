#include "fennick/calibration_window.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace fennick {

namespace {

// How still readings are told from the others (see still_slices below).
//
// Turning slower than this is taken as noise, faster as motion. A few times the noise of any
// gyroscope glasses carry (well under 0.01 rad/s a reading, at a kilohertz), and well below
// the slowest deliberate head movement.
constexpr float rate_tolerance = 0.05f;  // rad/s, about 2.9 °/s
// The accelerometer may differ from its resting reading by this share of that reading's length
// in any axis: about 3° of tilt, or a push of 0.05 g. Several times its noise.
constexpr float acceleration_tolerance = 0.05f;
// No gyroscope of these glasses is that far off at rest: a window whose typical rate is above
// it was spent turning (the glasses carried round at a steady pace), not lying still.
constexpr float largest_bias = 0.5f;  // rad/s, about 29 °/s
// Glasses set down still rock and settle for a moment, and a head passing through the
// reference rate does so only for an instant: a slice counts only when its neighbours this
// far on both sides are quiet too.
constexpr std::chrono::milliseconds settling{100};

bool is_finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool within(const glm::vec3& low, const glm::vec3& high, const glm::vec3& centre, float band) {
    for (int axis = 0; axis < 3; ++axis) {
        if (low[axis] < centre[axis] - band || high[axis] > centre[axis] + band) return false;
    }
    return true;
}

}  // namespace

CalibrationWindow::CalibrationWindow(std::chrono::milliseconds length)
    : slices_(static_cast<std::size_t>(std::max<std::chrono::milliseconds::rep>(length / slice_length, 0)) + 1) {}

void CalibrationWindow::clear() {
    std::fill(slices_.begin(), slices_.end(), Slice{});
    readings_ = 0;
}

void CalibrationWindow::add(std::chrono::milliseconds elapsed, const glm::vec3& gyroscope,
                            const glm::vec3& accelerometer, const std::optional<glm::vec3>& magnetometer) {
    if (!is_finite(gyroscope) || !is_finite(accelerometer)) return;
    // A clock that went backwards puts the reading at the start, a late one at the end.
    const auto index = elapsed.count() < 0
                           ? std::size_t{0}
                           : std::min(static_cast<std::size_t>(elapsed / slice_length), slices_.size() - 1);
    Slice& slice = slices_[index];
    if (slice.count == 0) {
        slice.gyroscope_low = slice.gyroscope_high = gyroscope;
        slice.accelerometer_low = slice.accelerometer_high = accelerometer;
    } else {
        slice.gyroscope_low = glm::min(slice.gyroscope_low, gyroscope);
        slice.gyroscope_high = glm::max(slice.gyroscope_high, gyroscope);
        slice.accelerometer_low = glm::min(slice.accelerometer_low, accelerometer);
        slice.accelerometer_high = glm::max(slice.accelerometer_high, accelerometer);
    }
    slice.gyroscope_sum += glm::dvec3(gyroscope);
    slice.accelerometer_sum += glm::dvec3(accelerometer);
    ++slice.count;
    if (magnetometer && is_finite(*magnetometer)) {
        slice.magnetometer_sum += glm::dvec3(*magnetometer);
        ++slice.magnetometer_count;
    }
    ++readings_;
}

// Stillness is judged against the window itself, in three steps.
//
// 1. Where the glasses rest: the median, per axis, of the slices' mean gyroscope and mean
//    accelerometer readings. As long as the glasses lay still for more than half of the
//    window, the median is a reading of theirs at rest (the bias, and gravity seen at their
//    attitude), whatever the handling in the rest of it did: a mean would be pulled along by
//    it. Slices are of equal time, so this is a median over time, not over readings.
// 2. Quiet slices: every reading in the slice has its rate within `rate_tolerance` of the
//    median rate on each axis and its accelerometer within `acceleration_tolerance` of the
//    median reading's length of the median reading on each axis. The gyroscope catches turns,
//    the accelerometer tilts (a new direction of gravity) and pushes (a new length of it)
//    that the gyroscope may not show. A slice without readings says nothing against
//    stillness. A median rate beyond `largest_bias` leaves no slice quiet: the glasses were
//    carried round all along.
// 3. Still slices: quiet slices whose neighbours within `settling` on both sides are quiet
//    too, so that the moments of settling after handling, and a moving head passing through
//    the median rate, do not count.
std::vector<bool> CalibrationWindow::still_slices() const {
    std::vector<bool> still(slices_.size(), false);
    if (readings_ == 0) return still;

    std::vector<double> means;
    means.reserve(slices_.size());
    const auto median_of_means = [&](glm::dvec3 Slice::*sum) {
        glm::vec3 median(0.0f);
        for (int axis = 0; axis < 3; ++axis) {
            means.clear();
            for (const auto& slice : slices_) {
                if (slice.count > 0) means.push_back((slice.*sum)[axis] / static_cast<double>(slice.count));
            }
            const auto middle = means.begin() + static_cast<std::ptrdiff_t>(means.size() / 2);
            std::nth_element(means.begin(), middle, means.end());
            median[axis] = static_cast<float>(*middle);
        }
        return median;
    };
    const glm::vec3 rate = median_of_means(&Slice::gyroscope_sum);
    const glm::vec3 resting = median_of_means(&Slice::accelerometer_sum);
    if (!(glm::length(rate) <= largest_bias)) return still;

    const float acceleration_band = acceleration_tolerance * glm::length(resting);
    std::vector<bool> quiet(slices_.size());
    for (std::size_t i = 0; i < slices_.size(); ++i) {
        const Slice& s = slices_[i];
        quiet[i] = s.count == 0 || (within(s.gyroscope_low, s.gyroscope_high, rate, rate_tolerance) &&
                                    within(s.accelerometer_low, s.accelerometer_high, resting, acceleration_band));
    }
    const auto reach = static_cast<std::size_t>(settling / slice_length);
    for (std::size_t i = 0; i < slices_.size(); ++i) {
        if (slices_[i].count == 0) continue;
        const std::size_t first = i >= reach ? i - reach : 0;
        const std::size_t last = std::min(i + reach, slices_.size() - 1);
        still[i] = std::all_of(quiet.begin() + static_cast<std::ptrdiff_t>(first),
                               quiet.begin() + static_cast<std::ptrdiff_t>(last) + 1, [](bool q) { return q; });
    }
    return still;
}

StillMeans CalibrationWindow::still_means() const {
    StillMeans out;
    out.readings = readings_;
    const auto still = still_slices();
    glm::dvec3 gyroscope(0.0), accelerometer(0.0), magnetometer(0.0);
    for (std::size_t i = 0; i < slices_.size(); ++i) {
        if (!still[i]) continue;
        const Slice& s = slices_[i];
        gyroscope += s.gyroscope_sum;
        accelerometer += s.accelerometer_sum;
        magnetometer += s.magnetometer_sum;
        out.still_readings += s.count;
        out.still_magnetometer_readings += s.magnetometer_count;
    }
    if (out.still_readings > 0) {
        out.gyroscope = glm::vec3(gyroscope / static_cast<double>(out.still_readings));
        out.accelerometer = glm::vec3(accelerometer / static_cast<double>(out.still_readings));
    }
    if (out.still_magnetometer_readings > 0) {
        out.magnetometer = glm::vec3(magnetometer / static_cast<double>(out.still_magnetometer_readings));
    }
    return out;
}

}  // namespace fennick
