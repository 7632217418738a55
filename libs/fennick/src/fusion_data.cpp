/*
 * Turns glasses events into a smoothed, recentred orientation and measures the sensor biases used
 * on the way. IMU samples lose the stored gyroscope bias and pass through the orientation filter,
 * while poses and Euler angles skip the filter; all three meet in emit_orientation. During a
 * calibration, samples and poses are also collected, and no timer runs: the first of them to
 * arrive after the window has elapsed completes it. The calibration must load before a state can
 * be created, and completing or resetting one changes both the copy in memory and the file.
 */
#include "fennick/fusion_data.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/math.hpp"
#include "common/print.hpp"
#include "corvell/storage/storage_manager.hpp"

namespace fennick {

namespace {

using ketterin::FusionEvent;
namespace ev = ketterin::fusion_event;

auto& log() {
    static const auto logger = common::log::get("fennick::fusion_data");
    return *logger;
}

// A steady clock does not follow changes to the system time, so the elapsed calibration time
// cannot jump or run backwards. Its epoch is arbitrary: the difference between two readings has a
// meaning, a single reading has none.
class SteadyClock final : public Clock {
public:
    std::chrono::milliseconds now() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};

template <class Q>
bool is_finite(const Q& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

glm::quat as_quat(const glm::vec4& xyzw) { return common::math::quat_xyzw(xyzw.x, xyzw.y, xyzw.z, xyzw.w); }

}  // namespace

bool CalibrationData::is_calibrated() const {
    const auto off = [](float v, float expected) { return !(v == expected); };  // NaN is off too
    for (int i = 0; i < 3; ++i) {
        if (off(gyro_bias[i], 0.0f) || off(accel_bias[i], 0.0f)) return true;
    }
    return off(quat_bias.x, 0.0f) || off(quat_bias.y, 0.0f) || off(quat_bias.z, 0.0f) || off(quat_bias.w, 1.0f);
}

// Models with the same file key share one calibration, since nothing else goes into the name.
std::string calibration_persistent_name(std::string_view model_name) {
    return "calibration_data_" + corvell::glasses_file_key(model_name);
}

std::shared_ptr<Clock> steady_clock() { return std::make_shared<SteadyClock>(); }

FilterSettings filter_settings(const corvell::ImuFilterType& choice) {
    namespace f = corvell::imu_filter;
    return std::visit(
        [](const auto& c) -> FilterSettings {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, f::Plain>) {
                return PlainSettings{};
            } else if constexpr (std::is_same_v<C, f::Madgwick>) {
                return MadgwickSettings{c.beta};
            } else if constexpr (std::is_same_v<C, f::Mahony>) {
                return MahonySettings{c.kp, c.ki};
            } else {
                // The last alternative has no test of its own. A type added to the variant lands
                // here and fails to compile unless it has these four members.
                return FusionAhrsSettings{c.gain, c.gyroscope_range, c.acceleration_rejection, c.magnetic_rejection};
            }
        },
        static_cast<const corvell::ImuFilterType::variant&>(choice));
}

// Loading can fail, which a constructor could not report through its return value. Nothing is
// built in that case, and the caller gets an empty optional.
std::optional<FusionState> FusionState::create(std::string_view model_name, std::optional<float> pitch_adjustment,
                                               EventSender events, const std::string& storage_folder,
                                               const corvell::ImuFilterType& filter, std::shared_ptr<Clock> clock) {
    const auto name = calibration_persistent_name(model_name);
    const auto path = (std::filesystem::path(storage_folder) / (name + ".json")).string();
    auto calibration = corvell::try_load_persistent_at(name, path, CalibrationData{});
    if (!calibration) {
        common::log::get("fennick")->error("failed to initialize persistent data: {}",
                                           calibration.error().debug_string());
        return std::nullopt;
    }

    std::optional<glm::quat> pitch_rotation;
    if (pitch_adjustment) {
        // A quaternion holds half the rotation angle. An adjustment of 10° gives a half angle of
        // 0.0873 rad and the turn (0.0872, 0, 0, 0.9962) about x.
        const float half = *pitch_adjustment * common::math::radians_per_degree<float> * 0.5f;
        pitch_rotation = common::math::quat_xyzw(std::sin(half), 0.0f, 0.0f, std::cos(half));
        log().info("Pitch adjustment for {}: {}", corvell::glasses_file_key(model_name), *pitch_adjustment);
    }
    return FusionState(std::move(calibration).value(), pitch_rotation, std::move(events),
                       create_orientation_filter(filter_settings(filter)), std::move(clock));
}

FusionState::FusionState(pendrel::Persistent<CalibrationData> calibration, std::optional<glm::quat> pitch_rotation,
                         EventSender events, std::unique_ptr<OrientationFilter> filter, std::shared_ptr<Clock> clock)
    : calibration_(std::move(calibration)),
      filter_(std::move(filter)),
      pitch_rotation_(pitch_rotation),
      events_(std::move(events)),
      clock_(std::move(clock)) {}

void FusionState::handle_glasses_event(const glimwick::GlassesEvent& event) {
    // One NaN would stay in the filter and the smoothing for the rest of the run, and in the
    // stored bias after a calibration: such readings never reach the state.
    if (!glimwick::is_finite(event)) return;

    if (const auto* sample = std::get_if<glimwick::glasses_event::ImuSample>(&event)) {
        handle_imu_sample(*sample);
    } else if (const auto* pose = std::get_if<glimwick::glasses_event::Pose>(&event)) {
        last_rotation_ = pose->orientation;
        last_position_ = pose->position;
        emit_orientation(pose->orientation, pose->position);
    } else if (const auto* euler = std::get_if<glimwick::glasses_event::EulerAngles>(&event)) {
        // Euler angles carry no position and return before the calibration step, so they neither
        // add readings nor advance the progress.
        emit_orientation(common::math::quat_from_yxz(euler->yaw, euler->pitch, euler->roll), std::nullopt);
        return;
    } else {
        return;
    }
    // Recording comes before the check, so the event that ends the window still counts towards the
    // means. It has already been filtered with the old bias.
    if (calibrating_) {
        record(event);
        update_calibration();
    }
}

void FusionState::handle_imu_sample(const glimwick::glasses_event::ImuSample& sample) {
    // The first sample has nothing to measure a step from and just sets the timestamp. Timestamps
    // are in microseconds: a difference of 5000 becomes 0.005 s.
    if (last_timestamp_) {
        // An equal or older timestamp still moves the filter by a nominal step.
        const float dt = sample.timestamp > *last_timestamp_
                             ? static_cast<float>(sample.timestamp - *last_timestamp_) / 1'000'000.0f
                             : 0.01f;
        // A long gap (a stall, a reconnect) is not integrated as one huge turn.
        if (dt > 0.0f && dt < 0.1f) {
            // The bias is read afresh for each sample, so a new calibration takes effect with the
            // next one.
            const auto gyroscope = sample.gyroscope - calibration_.get().gyro_bias;
            // An empty result means the filter could not use the reading, as when the Madgwick
            // filter gets an accelerometer reading of zero length. Nothing is sent then and the
            // last orientation stands.
            if (auto rotation = filter_->update(gyroscope, sample.accelerometer, sample.magnetometer, dt)) {
                if (!is_finite(*rotation)) {
                    // A filter whose state has run off to infinity gives nothing more of use:
                    // it starts again, and the output holds the last good orientation.
                    filter_->reset();
                    non_finite_reports_.occurred("The orientation filter gave a non-finite orientation and was reset",
                                                 [](const std::string& line) { log().warn("{}", line); });
                } else {
                    last_rotation_ = *rotation;
                    last_position_ = sample.position;
                    emit_orientation(*rotation, sample.position);
                }
            }
        }
    }
    // Stored even when the step was skipped, otherwise one long gap would make every later step
    // too long as well. With timestamps 0, 5000000 and 5005000 the second sample is dropped and
    // the third moves the filter by 0.005 s. A timestamp that went backwards likewise becomes the
    // new base.
    last_timestamp_ = sample.timestamp;
}

void FusionState::emit_orientation(glm::quat rotation, std::optional<glm::vec3> position) {
    // Multiplying on the right applies the pitch in the glasses' own frame, before the recentring
    // offsets are taken off.
    if (pitch_rotation_) rotation = rotation * *pitch_rotation_;
    if (recenter_offsets_) {
        // The offsets hold yaw, pitch and roll in x, y and z, and each angle is reduced
        // separately: a yaw of 40° with an offset of 30° leaves 10°.
        const auto angles = common::math::yxz_from_quat(rotation);
        rotation = common::math::quat_from_yxz(angles.yaw - recenter_offsets_->x, angles.pitch - recenter_offsets_->y,
                                               angles.roll - recenter_offsets_->z);
    }
    // The first orientation has no predecessor and goes out as it is. Later ones move from the
    // previous output, not the previous input, towards the new orientation.
    const auto out = previous_output_ ? common::math::smooth_slerp(*previous_output_, rotation, smoothing_step)
                                      : rotation;
    // One non-finite orientation kept as the previous output would make every later one
    // non-finite too, whatever the filter does afterwards.
    if (!is_finite(out)) return;
    previous_output_ = out;
    send_quietly(ev::UpdateImu{out, position});
}

void FusionState::recenter() {
    const auto angles = common::math::yxz_from_quat(last_rotation_);
    // last_rotation_ is stored before any offsets are applied, so recentring again replaces the
    // old offsets instead of adding to them.
    recenter_offsets_ = glm::vec3(angles.yaw, angles.pitch, angles.roll);
    send_quietly(ev::UpdateImu{glm::quat(1.0f, 0.0f, 0.0f, 0.0f), last_position_});
}

void FusionState::set_filter(const corvell::ImuFilterType& choice) {
    // The new filter starts without the old one's attitude. Calibration, recentring offsets and
    // previous output stay, so smoothing also covers the change of filter.
    filter_ = create_orientation_filter(filter_settings(choice));
}

// Calling this during a calibration restarts the window and discards what was collected.
void FusionState::start_calibration() {
    send_event(ev::CalibrationStarted{true});
    calibrating_ = true;
    calibration_start_ = clock_->now();
    clear_readings();
}

// Abandons the window without touching the stored calibration. Readings already taken remain until
// the next start clears them.
void FusionState::stop_calibration() {
    calibrating_ = false;
    calibration_start_.reset();
    send_event(ev::CalibrationStarted{false});
}

void FusionState::record(const glimwick::GlassesEvent& event) {
    if (const auto* sample = std::get_if<glimwick::glasses_event::ImuSample>(&event)) {
        const auto elapsed = calibration_start_ ? clock_->now() - *calibration_start_ : std::chrono::milliseconds{0};
        imu_window_.add(elapsed, sample->gyroscope, sample->accelerometer, sample->magnetometer);
    } else if (const auto* pose = std::get_if<glimwick::glasses_event::Pose>(&event)) {
        const auto& q = pose->orientation;
        orientation_mean_.add(glm::vec4(q.x, q.y, q.z, q.w));
    }
}

void FusionState::update_calibration() {
    float progress = 0.0f;
    if (calibration_start_) {
        const auto elapsed = clock_->now() - *calibration_start_;
        // Events seldom fall exactly on the end of the window, so the fraction is capped at 1.
        progress = std::min(static_cast<float>(elapsed.count()) / static_cast<float>(calibration_window.count()), 1.0f);
    }
    send_quietly(ev::CalibrationProgress{progress});

    if (!calibration_start_ || !calibrating_) return;
    // The clock is read a second time, so a window can complete right after a progress slightly
    // below 1.
    const auto elapsed = clock_->now() - *calibration_start_;
    if (elapsed >= calibration_window) complete_calibration(elapsed);
}

void FusionState::complete_calibration(std::chrono::milliseconds elapsed) {
    common::print_line("Calibration auto-completing after {}ms", static_cast<long long>(elapsed.count()));

    const StillMeans still = imu_window_.still_means();
    log().debug("Still readings: {} of {}", still.still_readings, still.readings);
    // A refusal needs enough readings of which too few were still. Glasses that send poses alone
    // have 0 readings here and go on to store their mean orientation.
    if (still.readings >= min_samples_for_mean && still.still_readings < min_samples_for_mean) {
        // The glasses moved all along, or turned at a pace a bias could have: any mean would
        // hold the motion, not the bias. The previous calibration stays, in memory and in the
        // file.
        common::print_line("Calibration failed: the glasses were not still. Keep them still and calibrate again");
        end_window();
        send_event(ev::CalibrationStarted{false});
        send_event(ev::Calibrated{false});
        // Tells listeners whether an earlier calibration is still in force, which
        // Calibrated{false} alone does not say.
        send_event(ev::CalibrationRefused{calibration_.get().is_calibrated()});
        return;
    }
    // The new bias must be in place before the filter is told that it changed.
    store_calibration(still);

    // The filters keep their attitude: only the bias they are fed changes. A reset here would
    // send the view back to the start attitude and then swing it to the real one.
    filter_->bias_changed();
    end_window();
    send_event(ev::CalibrationStarted{false});
    send_event(ev::Calibrated{true});
}

void FusionState::store_calibration(const StillMeans& still) {
    // Each group of biases is replaced on its own count of readings; a group with too few keeps
    // its previous value.
    auto& data = calibration_.get_mut();
    // The readings taken while the glasses were still, all of them and not only the latest:
    // the bias is all that stands between the gyroscope and a steady yaw drift, and its error
    // shrinks with the root of the number of readings. The mean orientation is kept
    // unnormalised.
    if (still.still_readings >= min_samples_for_mean) {
        data.gyro_bias = still.gyroscope;
        data.accel_bias = still.accelerometer;
    }
    if (still.still_magnetometer_readings >= min_samples_for_mean) data.mag_bias = still.magnetometer;
    if (orientation_mean_.count() >= min_samples_for_mean) data.quat_bias = as_quat(orientation_mean_.mean());
    log().info("Calibration complete");
    log().info("Gyro bias: {}", corvell::json::to_debug(data.gyro_bias));
    log().info("Accel bias: {}", corvell::json::to_debug(data.accel_bias));
    log().info("Mag bias: {}", corvell::json::to_debug(data.mag_bias));
    log().info("Quat bias: {}", corvell::json::to_debug(data.quat_bias));
    // A failed write is logged and nothing is rolled back: the new biases stay in use from memory.
    if (auto saved = calibration_.persist(); !saved) {
        log().error("Error updating calibration data: {}", saved.error().debug_string());
    }
}

void FusionState::reset_calibration() {
    auto saved = calibration_.update([](CalibrationData& data) { data = CalibrationData{}; });
    if (!saved) log().error("Error resetting calibration data: {}", saved.error().debug_string());
    send_event(ev::Calibrated{false});
    end_window();
}

void FusionState::clear_readings() {
    imu_window_.clear();
    orientation_mean_.clear();
}

// Sends no event itself; callers announce the outcome.
void FusionState::end_window() {
    clear_readings();
    calibrating_ = false;
    calibration_start_.reset();
}

void FusionState::send_event(FusionEvent event) {
    if (!events_.send(std::move(event))) log().error("Error sending event: {}", "SendError(..)");
}

// Used for events sent with every sample or pose, where logging each failed send would flood the
// log.
void FusionState::send_quietly(FusionEvent event) { (void)events_.send(std::move(event)); }

}  // namespace fennick
