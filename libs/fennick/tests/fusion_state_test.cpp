// The bridge's per-glasses state, driven directly: the sample path, the pose output and the
// calibration window.

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "bridge_support.hpp"
#include "common/log.hpp"
#include "common/math.hpp"

namespace {

using namespace fennick_test;
using fennick::FusionState;

using Fixture = StateFixture;

// Timestamps are in microseconds, and the step is the difference from the previous one. Equal
// timestamps fall back to 10 ms, and a gap of 150 ms gives no output but still moves the clock, so
// the sample after it steps 2 ms and not 152 ms.
TEST(FusionState, TimestampsDecideWhetherAndHowFarTheFilterSteps) {
    Fixture f;
    const glm::vec3 turn{0, 0, 1};  // 1 rad/s about the sensor's z: the output's y
    f.state->handle_glasses_event(imu(1000, turn));
    EXPECT_TRUE(f.orientations().empty());  // the first sample only sets the clock

    struct Step {
        const char* why;
        std::uint64_t timestamp;
        std::optional<float> expected_dt;  // none: no output
    };
    const Step steps[] = {
        {"1 ms later", 2000, 0.001f},
        {"same timestamp steps 10 ms", 2000, 0.01f},
        {"150 ms gap is not filtered", 152'000, std::nullopt},
        {"2 ms after the gap", 154'000, 0.002f},
    };
    // Every turn is about y, so angles add, and the filter's angle can be read back through
    // the smoothing: shown = previous + 0.18 (filter - previous).
    float filter_angle = 0.0f;
    // Stays empty until the first output, which is shown unsmoothed and so equals the filter's
    // angle directly.
    std::optional<float> shown;
    for (const auto& s : steps) {
        f.state->handle_glasses_event(imu(s.timestamp, turn));
        const auto out = f.orientations();
        if (!s.expected_dt) {
            EXPECT_TRUE(out.empty()) << s.why;
            // The skipped sample adds nothing to the expected angle and leaves the last shown
            // value as the base for the next smoothing step.
            continue;
        }
        ASSERT_EQ(out.size(), 1u) << s.why;
        filter_angle += *s.expected_dt;
        const float yaw = common::math::yxz_from_quat(out[0].orientation).yaw;
        // Inverts the smoothing. After 1 ms the shown yaw is 0.001; the 10 ms step takes the
        // filter to 0.011 and the shown yaw to 0.001 + 0.18 · 0.010 = 0.0028, from which this
        // recovers 0.001 + 0.0018 / 0.18 = 0.011.
        const float seen = shown ? *shown + (yaw - *shown) / 0.18f : yaw;
        EXPECT_NEAR(seen, filter_angle, 1e-4f) << s.why;
        shown = yaw;
    }
}

TEST(FusionState, PlainFilterTurnsAboutTheMappedAxis) {
    Fixture f;
    f.state->handle_glasses_event(imu(0, {0, 0, 1}));
    f.state->handle_glasses_event(imu(10'000, {0, 0, 1}));
    const auto out = f.orientations();
    ASSERT_EQ(out.size(), 1u);
    // 10 ms at 1 rad/s is a turn of 0.01 rad, and a quaternion holds half the angle, hence 0.005.
    // The sensor's z rate comes out in the y component.
    expect_near(out[0].orientation, xyzw(0, std::sin(0.005f), 0, std::cos(0.005f)));
    // Gyroscope and accelerometer samples carry no position, so the output must leave it empty
    // instead of reporting zeros.
    EXPECT_FALSE(out[0].position.has_value());
}

// Follows one state through its whole output path. The model's pitch is multiplied on the right of
// the pose, recentering removes the current heading but keeps that pitch, and smoothing moves 18 %
// towards the target with each pose.
TEST(FusionState, PitchOffsetRecenterAndSmoothingShapeTheOutput) {
    common::log::Capture capture;
    Fixture f("XREAL Air 2 Pro", -35.0f);
    EXPECT_TRUE(capture.contains("INFO [fennick::fusion_data] Pitch adjustment for xreal_air_2_pro: -35"));
    const auto pitch = common::math::quat_from_yxz(0.0f, glm::radians(-35.0f), 0.0f);

    f.state->handle_glasses_event(ge::Pose{glm::vec3(1, 2, 3), xyzw(0, 0, 0, 1)});
    auto out = f.orientations();
    ASSERT_EQ(out.size(), 1u);
    expect_near(out[0].orientation, pitch);  // the first output is not smoothed
    EXPECT_EQ(out[0].position, glm::vec3(1, 2, 3));

    const auto turned = common::math::quat_from_yxz(0.5f, 0.0f, 0.0f);
    // Each pose leaves 82 % of the remaining distance, so after 200 of them the shown view has
    // settled on the turned pose within float precision.
    for (int i = 0; i < 200; ++i) f.state->handle_glasses_event(ge::Pose{std::nullopt, turned});
    // Drops the 200 queued outputs, so that what is read next can only come from recenter().
    f.take();
    f.state->recenter();
    out = f.orientations();
    ASSERT_EQ(out.size(), 1u);
    // recenter() sends one output by itself, and that one is the identity without the model's
    // pitch.
    expect_near(out[0].orientation, xyzw(0, 0, 0, 1));
    EXPECT_FALSE(out[0].position.has_value());  // the last pose had none

    // The next output moves 18 % from what was shown before the recenter.
    const auto before = common::math::quat_from_yxz(0.5f, 0.0f, 0.0f) * pitch;
    f.state->handle_glasses_event(ge::Pose{std::nullopt, turned});
    out = f.orientations();
    ASSERT_EQ(out.size(), 1u);
    // The starting point is the view from before the recenter and not the identity that was just
    // sent. The target is the pitch alone, because the turned pose is now the straight-ahead
    // reference.
    expect_near(out[0].orientation, common::math::smooth_slerp(before, pitch, 0.18f), 1e-4f);

    // Settled, the recentered head looks straight ahead with the model's pitch left in.
    for (int i = 0; i < 200; ++i) f.state->handle_glasses_event(ge::Pose{std::nullopt, turned});
    expect_near(f.orientations().back().orientation, pitch, 1e-4f);
}

TEST(FusionState, OppositeSignsOfOneOrientationDoNotJump) {
    Fixture f;
    const auto q = common::math::quat_from_yxz(0.3f, 0.2f, 0.1f);
    f.state->handle_glasses_event(ge::Pose{std::nullopt, q});
    // The negated quaternion is the same orientation. Blending the raw components would run
    // through zero length and jump, so the smoothing has to take the short way between the two
    // signs.
    f.state->handle_glasses_event(ge::Pose{std::nullopt, -q});
    const auto out = f.orientations();
    ASSERT_EQ(out.size(), 2u);
    // The absolute value accepts either sign of the output, as both mean the same view.
    EXPECT_NEAR(std::abs(glm::dot(out[1].orientation, q)), 1.0f, 1e-5f);
}

TEST(FusionState, NonFiniteReadingsNeverReachTheState) {
    Fixture f;
    // An open calibration window records the gyroscope readings, which gives the test a count to
    // check for what got in.
    f.state->start_calibration();
    f.state->handle_glasses_event(imu(0));
    f.state->handle_glasses_event(imu(1000, {NAN, 0, 0}));
    f.state->handle_glasses_event(ge::Pose{std::nullopt, xyzw(NAN, 0, 0, 1)});
    f.state->handle_glasses_event(imu(2000, {0, 0, 1}));
    for (const auto& u : f.orientations()) {
        EXPECT_FALSE(std::isnan(u.orientation.w));
    }
    // The finite readings at 0 and 2000 count. The NaN reading at 1000 would have made it three,
    // and a single NaN in a sum would spoil the whole mean.
    EXPECT_EQ(f.state->recorded_gyroscope_samples(), 2u);
}

// A filter whose state runs off to infinity (here FusionAhrs with an absurd gain) never puts
// a non-finite orientation into the smoothing: every output stays finite, also after another
// filter is chosen, which then tracks again.
TEST(FusionState, ANonFiniteFilterOutputNeverReachesTheSmoothing) {
    corvell::imu_filter::FusionAhrs absurd;
    // Close to the largest float, about 3.4e38, so that products with the gain overflow to
    // infinity within the filter.
    absurd.gain = 3e38f;
    Fixture f("Xreal One", std::nullopt, corvell::ImuFilterType{absurd});
    std::uint64_t t = 0;
    for (int k = 0; k < 200; ++k, t += 1000) f.state->handle_glasses_event(imu(t, {0.5f, 0.2f, 1.0f}, {1, 5, 8}));
    // The filter is exchanged on a running state while the timestamps go on, so whatever the
    // smoothing kept from the first filter carries over into the second.
    f.state->set_filter(corvell::ImuFilterType{});
    for (int k = 0; k < 200; ++k, t += 1000) f.state->handle_glasses_event(imu(t, {0.0f, 0.0f, 1.0f}));
    const auto out = f.orientations();
    // The lower bound allows for samples of the first filter that give no output.
    ASSERT_GE(out.size(), 200u);
    for (const auto& u : out) {
        ASSERT_TRUE(std::isfinite(u.orientation.x) && std::isfinite(u.orientation.y) &&
                    std::isfinite(u.orientation.z) && std::isfinite(u.orientation.w));
    }
    // The plain filter turned the view about y by 0.2 rad; the smoothing follows it.
    EXPECT_GT(std::abs(common::math::yxz_from_quat(out.back().orientation).yaw), 0.05f);
}

// ---- calibration ---------------------------------------------------------------------

TEST(Calibration, FileIsNamedAfterTheModelAndCreatedWithDefaults) {
    Fixture f("XREAL Air 2 Pro");
    ASSERT_TRUE(f.state);
    // The exact text is compared, so layout and key order are part of the contract. The file name
    // is the model in lower case with underscores for spaces.
    EXPECT_EQ(f.folder.read("calibration_data_xreal_air_2_pro.json"),
              "{\n  \"gyro_bias\": [\n    0.0,\n    0.0,\n    0.0\n  ],\n  \"accel_bias\": [\n    0.0,\n    0.0,\n"
              "    0.0\n  ],\n  \"mag_bias\": [\n    0.0,\n    0.0,\n    0.0\n  ],\n  \"quat_bias\": [\n    0.0,\n"
              "    0.0,\n    0.0,\n    1.0\n  ]\n}");
    // The identity quaternion written as the default must count as no calibration.
    EXPECT_FALSE(f.state->calibration().is_calibrated());
}

TEST(Calibration, DamagedFilesAreReplacedByDefaults) {
    // Both texts are valid JSON that does not fit the structure. Their gyroscope biases are not
    // zero, so fields taken over from a rejected file would differ from the defaults.
    const char* damaged[] = {
        R"({"gyro_bias":[1,2,3],"accel_bias":[0,0,0],"quat_bias":[0,0,0,1]})",                   // mag_bias missing
        R"({"gyro_bias":[1,2],"accel_bias":[0,0,0],"mag_bias":[0,0,0],"quat_bias":[0,0,0,1]})",  // two numbers
    };
    for (const char* text : damaged) {
        TempFolder folder;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the state is created and reads it.
        std::ofstream(folder.path() / "calibration_data_xreal_one.json") << text;
        auto [tx, rx] = common::channel<ketterin::FusionEvent>(16);
        // The state is created by hand because the damaged file has to be in the folder first, and
        // a fixture makes its own folder.
        auto state = FusionState::create("Xreal One", std::nullopt, std::move(tx), folder.path().string(), {},
                                         std::make_shared<ManualClock>());
        ASSERT_TRUE(state) << text;
        EXPECT_EQ(state->calibration(), fennick::CalibrationData{}) << text;
        // The old content survives byte for byte under a backup name, so replacing a damaged file
        // loses nothing.
        EXPECT_EQ(folder.read("calibration_data_xreal_one.json.bak.1"), text);
    }
}

TEST(Calibration, IsCalibratedLooksAtEveryBiasButTheMagnetometer) {
    struct Case {
        const char* why;
        fennick::CalibrationData data;
        bool expected;
    };
    // Starts from the defaults and changes one field, so each case shows the effect of that field
    // alone.
    auto with = [](auto change) {
        fennick::CalibrationData d;
        change(d);
        return d;
    };
    const Case cases[] = {
        {"defaults", {}, false},
        {"gyroscope", with([](auto& d) { d.gyro_bias.y = 0.01f; }), true},
        {"accelerometer", with([](auto& d) { d.accel_bias.z = -1.0f; }), true},
        {"magnetometer alone does not count", with([](auto& d) { d.mag_bias.x = 5.0f; }), false},
        {"orientation off identity", with([](auto& d) { d.quat_bias.w = 0.9f; }), true},
        {"NaN counts as off", with([](auto& d) { d.gyro_bias.x = NAN; }), true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.data.is_calibrated(), c.expected) << c.why;
}

TEST(Calibration, AWindowOfFiveSecondsStoresTheMeansAndReports) {
    struct Case {
        const char* why;
        int samples_per_second;
        bool changes;
    };
    const Case cases[] = {
        {"40 per second", 40, true},
        {"30 samples are too few to change anything", 6, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.state->start_calibration();
        // Integer division: 40 per second gives 25 ms, while 6 per second gives 166 ms and so
        // about 30 readings in 5 s.
        const auto period = std::chrono::milliseconds(1000 / c.samples_per_second);
        std::uint64_t t = 0;
        while (f.state->calibrating()) {
            f.state->handle_glasses_event(imu(t, {0.02f, -0.01f, 0.005f}, {0.1f, 9.8f, 0.2f}));
            t += static_cast<std::uint64_t>(period.count()) * 1000;
            // The window's length is measured by this clock and not by the sample timestamps, so
            // both have to advance together.
            f.clock->advance(period);
            // Ends the loop with a failure after 10 s of samples if the window never closes.
            ASSERT_LT(t, 10'000'000u) << c.why;
        }
        const auto events = f.take();
        std::vector<std::string> reports;
        float last_progress = 0.0f;
        for (const auto& e : events) {
            if (auto* p = std::get_if<ev::CalibrationProgress>(&e)) {
                EXPECT_GE(p->progress, last_progress);
                last_progress = p->progress;
            } else if (!std::holds_alternative<ev::UpdateImu>(e)) {
                reports.push_back(text(e));
            }
        }
        EXPECT_LE(last_progress, 1.0f);
        // Both cases send the same three reports in this order; whether anything was stored shows
        // only in the data checked below.
        EXPECT_EQ(reports, (std::vector<std::string>{"CalibrationStarted(true)", "CalibrationStarted(false)",
                                                     "Calibrated(true)"}))
            << c.why;
        const auto& data = f.state->calibration();
        if (c.changes) {
            EXPECT_NEAR(data.gyro_bias.x, 0.02f, 1e-6f) << c.why;
            EXPECT_NEAR(data.accel_bias.y, 9.8f, 1e-5f) << c.why;
            EXPECT_EQ(data.mag_bias, glm::vec3(0.0f)) << c.why;  // no magnetometer readings
            const auto stored = corvell::json::from_json<fennick::CalibrationData>(
                f.folder.read("calibration_data_xreal_one.json"));
            ASSERT_TRUE(stored);
            // Exact equality means the floats have to come back from the written text without any
            // loss.
            EXPECT_EQ(*stored, data);
        } else {
            EXPECT_EQ(data, fennick::CalibrationData{}) << c.why;
        }
        // The recordings are dropped when the window ends, so a later window starts empty.
        EXPECT_EQ(f.state->recorded_gyroscope_samples(), 0u);
    }
}

// The reports of one whole window at 100 readings a second, orientations and progress left
// out: `rate` is what the gyroscope reads all along.
std::vector<std::string> window_reports(Fixture& f, glm::vec3 rate) {
    // Throws away what earlier steps queued, so the returned reports belong to this window alone.
    f.take();
    f.state->start_calibration();
    // The limit on t stops the loop after 10 s of samples even if the window stays open; the
    // missing reports then fail the caller's comparison.
    for (std::uint64_t t = 0; f.state->calibrating() && t < 10'000'000u; t += 10'000) {
        f.state->handle_glasses_event(imu(t, rate, {0.1f, 9.8f, 0.2f}));
        f.clock->advance(std::chrono::milliseconds(10));
    }
    std::vector<std::string> reports;
    for (const auto& e : f.take()) {
        if (!std::holds_alternative<ev::UpdateImu>(e) && !std::holds_alternative<ev::CalibrationProgress>(e)) {
            reports.push_back(text(e));
        }
    }
    return reports;
}

// A window in which the glasses move is refused: it ends with Calibrated(false), followed by a
// CalibrationRefused that tells whether an earlier calibration is still in use. The cases differ
// only in what happened before that window.
TEST(Calibration, ARefusedWindowReportsWhetherTheCalibrationKeptCounts) {
    const glm::vec3 still{0.02f, -0.01f, 0.005f};
    const glm::vec3 turning{0.0f, 0.0f, 1.0f};  // carried round at 1 rad/s: never still
    struct Case {
        // Returns nothing because the ASSERT macros can only be used in functions returning void.
        std::function<void(Fixture&)> before;
        const char* kept;
        const char* why;
    };
    const Case cases[] = {
        {[](Fixture&) {}, "CalibrationRefused(false)", "never calibrated: nothing kept"},
        {[&](Fixture& f) { ASSERT_EQ(window_reports(f, still).back(), "Calibrated(true)"); },
         "CalibrationRefused(true)", "a re-calibration refused: the earlier one stays in use"},
        {[&](Fixture& f) {
             ASSERT_EQ(window_reports(f, still).back(), "Calibrated(true)");
             f.state->reset_calibration();
         },
         "CalibrationRefused(false)", "calibrated, then reset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        c.before(f);
        // A copy and not a reference, so it still holds the old values after the refused window
        // has run.
        const auto kept = f.state->calibration();
        EXPECT_EQ(window_reports(f, turning),
                  (std::vector<std::string>{"CalibrationStarted(true)", "CalibrationStarted(false)",
                                            "Calibrated(false)", c.kept}));
        EXPECT_EQ(f.state->calibration(), kept);
    }
}

TEST(Calibration, PoseWindowsStoreTheUnnormalisedMeanOrientation) {
    Fixture f;
    f.state->start_calibration();
    const auto a = common::math::quat_from_yxz(0.2f, 0.0f, 0.0f);
    const auto b = common::math::quat_from_yxz(-0.2f, 0.0f, 0.0f);
    // 101 poses in 5 s, every one of them counted: 51 of b and 50 of a.
    for (int i = 0; i <= 100; ++i) {
        // Even values of i feed b and odd ones feed a, which is why b comes up once more often.
        f.state->handle_glasses_event(ge::Pose{std::nullopt, i % 2 ? a : b});
        f.clock->advance(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(f.state->calibrating());
    const auto mean = f.state->calibration().quat_bias;
    // Both poses have w = cos 0.1 ≈ 0.995, so their mean has it too. Normalising would bring it to
    // nearly 1 and fail the check.
    EXPECT_NEAR(mean.w, std::cos(0.1f), 1e-5f);  // the mean of ±0.1 half-angles, not unit length
    // The y parts cancel except for the one extra b: (50 − 51) · sin 0.1 / 101 ≈ −0.00099.
    EXPECT_NEAR(mean.y, -std::sin(0.1f) / 101.0f, 1e-6f);
    // The window held poses and no gyroscope readings, so this bias keeps its default.
    EXPECT_EQ(f.state->calibration().gyro_bias, glm::vec3(0.0f));
    EXPECT_TRUE(f.state->calibration().is_calibrated());
}

TEST(Calibration, TheBiasIsTheMeanOfEveryReadingOfTheWindowAtAnyRate) {
    // The gyroscope creeps over the window, so the latest readings alone would give a bias
    // well off the window's mean. At 1000 readings a second a float sum would also round away
    // part of it.
    for (const int rate : {60, 1000}) {
        SCOPED_TRACE(std::to_string(rate) + " readings a second");
        Fixture f;
        f.state->start_calibration();
        const int expected_count = rate * 5;  // the reading at 5 s completes the window
        // The reference sums are kept in double so that their own rounding stays far below the
        // tolerances used at the end.
        glm::dvec3 gyro_sum(0.0), accel_sum(0.0);
        int fed = 0;
        std::uint64_t t = 0;
        while (f.state->calibrating()) {
            // Runs from 0 at the first reading to 1 at the last. Its mean is 0.5, which puts the
            // mean x rate at 0.01 + 0.02 · 0.5 = 0.02.
            const double share = static_cast<double>(fed) / expected_count;
            const glm::vec3 gyro(0.01f + 0.02f * static_cast<float>(share), -0.003f, fed % 2 ? 0.0071f : 0.0069f);
            const glm::vec3 accel(0.1f, 9.8f - 0.2f * static_cast<float>(share), 0.2f);
            f.state->handle_glasses_event(imu(t, gyro, accel));
            gyro_sum += glm::dvec3(gyro);
            accel_sum += glm::dvec3(accel);
            ++fed;
            // Computed from the count instead of adding a period, because 1,000,000 / 60 is not
            // whole and the error would build up. Reading 300 lands on exactly 5,000,000 µs.
            t = static_cast<std::uint64_t>(fed) * 1'000'000u / static_cast<std::uint64_t>(rate);
            f.clock->set(std::chrono::milliseconds(1'000'000 + static_cast<std::int64_t>(t / 1000)));
            // Emptied after each reading so that thousands of outputs do not pile up.
            f.take();
            ASSERT_LE(fed, expected_count + 1);
        }
        // Both ends of the window count: at 60 per second the readings from 0 s to 5 s inclusive
        // are 301.
        EXPECT_EQ(fed, expected_count + 1);
        const auto& data = f.state->calibration();
        const glm::vec3 gyro_mean(gyro_sum / static_cast<double>(fed));
        const glm::vec3 accel_mean(accel_sum / static_cast<double>(fed));
        EXPECT_NEAR(data.gyro_bias.x, gyro_mean.x, 1e-7f);
        EXPECT_NEAR(data.gyro_bias.x, 0.02f, 1e-4f);  // the latest 100 would give about 0.03
        EXPECT_NEAR(data.gyro_bias.y, gyro_mean.y, 1e-8f);
        EXPECT_NEAR(data.gyro_bias.z, gyro_mean.z, 1e-8f);
        EXPECT_NEAR(data.accel_bias.y, accel_mean.y, 1e-5f);
        EXPECT_EQ(f.state->recorded_gyroscope_samples(), 0u);
    }
}

// Glasses lying still at a tilt with a gyroscope that is off by a constant bias, read at 100 Hz.
class StillGlasses {
public:
    // The accelerometer reading is worked out once from the attitude and then repeated, so the
    // stream is free of noise and the bias is its only error.
    StillGlasses(glm::quat attitude, glm::vec3 bias) : bias_(bias), accel_(resting_accelerometer(attitude)) {}
    ge::ImuSample next() {
        t_ += 10'000;
        return imu(t_, bias_, accel_);
    }
    // Sample time moved onto the test clock, which is taken to start at 1,000,000 ms, so the
    // window sees the same passage of time as the samples.
    std::chrono::milliseconds now() const { return std::chrono::milliseconds(1'000'000 + t_ / 1000); }

private:
    glm::vec3 bias_;
    glm::vec3 accel_;
    std::uint64_t t_ = 0;
};

TEST(Calibration, EndingAWindowLeavesTheViewWhereItIs) {
    // The tilt makes an attitude reset visible for every filter, and FusionAhrs's start attitude
    // is upside down for level glasses besides. After the window only the bias changes: the
    // view goes on from where it was, with no step larger than the noise-free stream's own.
    const corvell::ImuFilterType filters[] = {
        corvell::imu_filter::Plain{},
        corvell::imu_filter::Madgwick{},
        corvell::imu_filter::Mahony{},
        corvell::imu_filter::FusionAhrs{},
    };
    for (const auto& filter : filters) {
        SCOPED_TRACE(corvell::json::to_debug(filter));
        Fixture f("Xreal One", std::nullopt, filter);
        // The bias is about 0.5° per second on each axis: small enough for lying still, but large
        // enough for the window to store something.
        StillGlasses glasses(common::math::quat_from_yxz(0.3f, -0.35f, 0.17f), glm::vec3(0.0087f));
        // Long enough for every filter to find the tilt (Madgwick's default is the slowest).
        for (int i = 0; i < 1200; ++i) {
            f.state->handle_glasses_event(glasses.next());
            f.take();
        }
        // The clock stood still during the settling loop and has to catch up before the window
        // opens, or the first reading would seem to arrive 12 s into it.
        f.clock->set(glasses.now());
        f.state->start_calibration();
        std::optional<glm::quat> last_before;
        std::vector<glm::quat> after;
        bool completed = false;
        // 800 readings are 8 s: 5 s for the window, 2 s for the 200 outputs wanted after it, and a
        // second to spare.
        for (int i = 0; i < 800 && after.size() < 200; ++i) {
            f.state->handle_glasses_event(glasses.next());
            f.clock->set(glasses.now());
            for (const auto& e : f.take()) {
                if (const auto* u = std::get_if<ev::UpdateImu>(&e)) {
                    (completed ? after.emplace_back(u->orientation) : last_before.emplace(u->orientation));
                } else if (const auto* c = std::get_if<ev::Calibrated>(&e)) {
                    // Events are read in order, so outputs before this report go to last_before
                    // and later ones to after, even when they arrive in the same batch.
                    completed = c->calibrated;
                }
            }
        }
        ASSERT_TRUE(completed && last_before);
        ASSERT_EQ(after.size(), 200u);  // 2 s
        // Without a changed bias the steadiness checks below would prove nothing about ending a
        // window.
        EXPECT_NE(f.state->calibration().gyro_bias, glm::vec3(0.0f));
        // Compares the last view before the report with the first one after it, where a reset
        // attitude would show as a jump.
        EXPECT_LT(degrees_between(*last_before, after.front()), 0.1);
        double largest_step = 0.0;
        for (std::size_t i = 1; i < after.size(); ++i) {
            largest_step = std::max(largest_step, degrees_between(after[i - 1], after[i]));
        }
        // Checks neighbouring outputs over the full 2 s, since smoothing could spread a reset over
        // several of them and hide it from the first comparison.
        EXPECT_LT(largest_step, 0.1);
    }
}

TEST(Calibration, RestartStopAndReset) {
    Fixture f;
    f.state->start_calibration();
    f.clock->advance(std::chrono::milliseconds(4000));
    f.state->start_calibration();  // restarts the count
    f.clock->advance(std::chrono::milliseconds(2000));
    f.state->handle_glasses_event(imu(0));
    // 6 s have passed since the first start but only 2 s since the second, so the window is still
    // open and reports 2 / 5 = 0.4.
    EXPECT_TRUE(f.state->calibrating());
    // Stopping early closes the window without a Calibrated report, as nothing was worked out.
    f.state->stop_calibration();
    EXPECT_EQ(texts(f.take()), (std::vector<std::string>{"CalibrationStarted(true)", "CalibrationStarted(true)",
                                                         "CalibrationProgress(0.4)", "CalibrationStarted(false)"}));

    f.state->start_calibration();
    f.state->reset_calibration();
    EXPECT_FALSE(f.state->calibrating());
    // A reset during a window ends it with Calibrated(false) alone; there is no
    // CalibrationStarted(false) as there is after a stop.
    EXPECT_EQ(texts(f.take()), (std::vector<std::string>{"CalibrationStarted(true)", "Calibrated(false)"}));
}

}  // namespace
