#pragma once
// The bridge thread's per-glasses state: the stored calibration with its recording window,
// and the orientation filter with the pose output (pitch offset, recenter, smoothing).

#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "common/channel.hpp"
#include "common/repeat_limit.hpp"
#include "corvell/json.hpp"
#include "corvell/json/glm.hpp"
#include "corvell/kinds/imu_filter_type.hpp"
#include "fennick/calibration_window.hpp"
#include "fennick/orientation_filter.hpp"
#include "glimwick/glasses_event.hpp"
#include "ketterin/events.hpp"
#include "pendrel/persistent.hpp"

namespace fennick {

// Sensor biases measured while the glasses lay still, one file per model. Only the gyroscope
// bias changes the tracking; the rest is stored and counts towards "calibrated".
struct CalibrationData {
    glm::vec3 gyro_bias{0.0f};
    glm::vec3 accel_bias{0.0f};
    glm::vec3 mag_bias{0.0f};
    glm::quat quat_bias{1.0f, 0.0f, 0.0f, 0.0f};  // glm order: w, x, y, z

    // Any gyroscope or accelerometer component off zero, or the orientation off identity
    // (NaN counts as off). The magnetometer is not looked at.
    bool is_calibrated() const;

    // One entry a line, as the record reads (clang-format would pack them).
    // clang-format off
    static constexpr auto json = corvell::json::record("CalibrationData",
        corvell::json::field("gyro_bias", &CalibrationData::gyro_bias),
        corvell::json::field("accel_bias", &CalibrationData::accel_bias),
        corvell::json::field("mag_bias", &CalibrationData::mag_bias),
        corvell::json::field("quat_bias", &CalibrationData::quat_bias));
    // clang-format on

    friend bool operator==(const CalibrationData&, const CalibrationData&) = default;
};

// "calibration_data_" and the model's file key ("Xreal One" -> calibration_data_xreal_one).
std::string calibration_persistent_name(std::string_view model_name);

// Monotonic milliseconds for the calibration window. A seam so tests step the window
// instead of sleeping through it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::milliseconds now() = 0;
};
std::shared_ptr<Clock> steady_clock();

// The filter settings of a user's choice.
FilterSettings filter_settings(const corvell::ImuFilterType& choice);

// The mean of every pose orientation taken during a calibration window, kept as a running sum
// and a count: the same few bytes whether the glasses send 60 or 1000 poses a second. The sum
// is in doubles, like the IMU window's. Non-finite readings are left out.
template <int N>
class WindowMean {
public:
    using Value = glm::vec<N, float>;

    void add(const Value& value) {
        for (int i = 0; i < N; ++i) {
            if (!std::isfinite(value[i])) return;
        }
        sum_ += glm::vec<N, double>(value);
        ++count_;
    }
    void clear() {
        sum_ = glm::vec<N, double>(0.0);
        count_ = 0;
    }
    std::size_t count() const { return count_; }
    // Only meaningful with count() > 0.
    Value mean() const { return Value(sum_ / static_cast<double>(count_)); }

private:
    glm::vec<N, double> sum_{0.0};
    std::size_t count_ = 0;
};

class FusionState {
public:
    static constexpr std::chrono::milliseconds calibration_window{5000};
    // Below this many readings a kind keeps its stored bias after a window. A window with more
    // IMU readings than this, but fewer taken while the glasses were still, stores nothing.
    static constexpr std::size_t min_samples_for_mean = 50;
    static constexpr float smoothing_step = 0.18f;

    using EventSender = common::Sender<ketterin::FusionEvent>;

    // Loads (or creates) the model's calibration file in `storage_folder`, replacing a damaged
    // one once. Nothing when even the fresh file cannot be written.
    static std::optional<FusionState> create(std::string_view model_name, std::optional<float> pitch_adjustment,
                                             EventSender events, const std::string& storage_folder,
                                             const corvell::ImuFilterType& filter, std::shared_ptr<Clock> clock);

    // One reading from the glasses: filter it (or take its pose), emit the orientation, and
    // record it while calibrating.
    void handle_glasses_event(const glimwick::GlassesEvent& event);

    void start_calibration();
    void stop_calibration();
    void reset_calibration();
    void recenter();
    void set_filter(const corvell::ImuFilterType& choice);

    // Sends through the state's channel end, waiting while it is full; a vanished receiver
    // is logged.
    void send_event(ketterin::FusionEvent event);

    const CalibrationData& calibration() const { return calibration_.get(); }
    bool calibrating() const { return calibrating_; }
    std::size_t recorded_gyroscope_samples() const { return imu_window_.readings(); }

private:
    FusionState(pendrel::Persistent<CalibrationData> calibration, std::optional<glm::quat> pitch_rotation,
                EventSender events, std::unique_ptr<OrientationFilter> filter, std::shared_ptr<Clock> clock);

    void handle_imu_sample(const glimwick::glasses_event::ImuSample& sample);
    void emit_orientation(glm::quat rotation, std::optional<glm::vec3> position);
    void record(const glimwick::GlassesEvent& event);
    void update_calibration();
    void complete_calibration(std::chrono::milliseconds elapsed);
    void store_calibration(const StillMeans& still);
    void clear_readings();
    void end_window();
    // Sends without waiting for a report when nobody listens: orientation and progress.
    void send_quietly(ketterin::FusionEvent event);

    pendrel::Persistent<CalibrationData> calibration_;
    bool calibrating_ = false;
    std::optional<std::chrono::milliseconds> calibration_start_;
    CalibrationWindow imu_window_{calibration_window};
    WindowMean<4> orientation_mean_;  // x, y, z, w

    std::unique_ptr<OrientationFilter> filter_;
    std::optional<std::uint64_t> last_timestamp_;
    glm::quat last_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
    std::optional<glm::vec3> last_position_;
    std::optional<glm::quat> pitch_rotation_;
    std::optional<glm::vec3> recenter_offsets_;  // yaw, pitch, roll
    std::optional<glm::quat> previous_output_;

    EventSender events_;
    std::shared_ptr<Clock> clock_;
    common::RepeatLimiter non_finite_reports_;
};

}  // namespace fennick
