// The bridge's per-glasses state, driven directly: the sample path, the pose output and the
// calibration window.

#include <cmath>

#include "bridge_support.hpp"
#include "common/log.hpp"
#include "common/math.hpp"

namespace {

using namespace fennick_test;
using fennick::FusionState;

struct Fixture {
    TempFolder folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::pair<common::Sender<ketterin::FusionEvent>, common::Receiver<ketterin::FusionEvent>> channel =
        common::channel<ketterin::FusionEvent>(10'000);
    std::optional<FusionState> state;

    explicit Fixture(std::string model = "Xreal One", std::optional<float> pitch = std::nullopt,
                     corvell::ImuFilterType filter = {}) {
        state = FusionState::create(model, pitch, channel.first, folder.path().string(), filter, clock);
    }
    std::vector<ketterin::FusionEvent> take() { return drain(channel.second); }
    std::vector<ev::UpdateImu> orientations() {
        std::vector<ev::UpdateImu> out;
        for (auto& e : take()) {
            if (auto* u = std::get_if<ev::UpdateImu>(&e)) out.push_back(*u);
        }
        return out;
    }
};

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
    std::optional<float> shown;
    for (const auto& s : steps) {
        f.state->handle_glasses_event(imu(s.timestamp, turn));
        const auto out = f.orientations();
        if (!s.expected_dt) {
            EXPECT_TRUE(out.empty()) << s.why;
            continue;
        }
        ASSERT_EQ(out.size(), 1u) << s.why;
        filter_angle += *s.expected_dt;
        const float yaw = common::math::yxz_from_quat(out[0].orientation).yaw;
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
    expect_near(out[0].orientation, xyzw(0, std::sin(0.005f), 0, std::cos(0.005f)));
    EXPECT_FALSE(out[0].position.has_value());
}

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
    for (int i = 0; i < 200; ++i) f.state->handle_glasses_event(ge::Pose{std::nullopt, turned});
    f.take();
    f.state->recenter();
    out = f.orientations();
    ASSERT_EQ(out.size(), 1u);
    expect_near(out[0].orientation, xyzw(0, 0, 0, 1));
    EXPECT_FALSE(out[0].position.has_value());  // the last pose had none

    // The next output moves 18 % from what was shown before the recenter.
    const auto before = common::math::quat_from_yxz(0.5f, 0.0f, 0.0f) * pitch;
    f.state->handle_glasses_event(ge::Pose{std::nullopt, turned});
    out = f.orientations();
    ASSERT_EQ(out.size(), 1u);
    expect_near(out[0].orientation, common::math::smooth_slerp(before, pitch, 0.18f), 1e-4f);

    // Settled, the recentered head looks straight ahead with the model's pitch left in.
    for (int i = 0; i < 200; ++i) f.state->handle_glasses_event(ge::Pose{std::nullopt, turned});
    expect_near(f.orientations().back().orientation, pitch, 1e-4f);
}

TEST(FusionState, OppositeSignsOfOneOrientationDoNotJump) {
    Fixture f;
    const auto q = common::math::quat_from_yxz(0.3f, 0.2f, 0.1f);
    f.state->handle_glasses_event(ge::Pose{std::nullopt, q});
    f.state->handle_glasses_event(ge::Pose{std::nullopt, -q});
    const auto out = f.orientations();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(std::abs(glm::dot(out[1].orientation, q)), 1.0f, 1e-5f);
}

TEST(FusionState, NonFiniteReadingsNeverReachTheState) {
    Fixture f;
    f.state->start_calibration();
    f.state->handle_glasses_event(imu(0));
    f.state->handle_glasses_event(imu(1000, {NAN, 0, 0}));
    f.state->handle_glasses_event(ge::Pose{std::nullopt, xyzw(NAN, 0, 0, 1)});
    f.state->handle_glasses_event(imu(2000, {0, 0, 1}));
    for (const auto& u : f.orientations()) {
        EXPECT_FALSE(std::isnan(u.orientation.w));
    }
    EXPECT_EQ(f.state->recorded_gyroscope_samples(), 2u);
}

// ---- calibration ---------------------------------------------------------------------

TEST(Calibration, FileIsNamedAfterTheModelAndCreatedWithDefaults) {
    Fixture f("XREAL Air 2 Pro");
    ASSERT_TRUE(f.state);
    EXPECT_EQ(f.folder.read("calibration_data_xreal_air_2_pro.json"),
              "{\n  \"gyro_bias\": [\n    0.0,\n    0.0,\n    0.0\n  ],\n  \"accel_bias\": [\n    0.0,\n    0.0,\n"
              "    0.0\n  ],\n  \"mag_bias\": [\n    0.0,\n    0.0,\n    0.0\n  ],\n  \"quat_bias\": [\n    0.0,\n"
              "    0.0,\n    0.0,\n    1.0\n  ]\n}");
    EXPECT_FALSE(f.state->calibration().is_calibrated());
}

TEST(Calibration, DamagedFilesAreReplacedByDefaults) {
    const char* damaged[] = {
        R"({"gyro_bias":[1,2,3],"accel_bias":[0,0,0],"quat_bias":[0,0,0,1]})",  // mag_bias missing
        R"({"gyro_bias":[1,2],"accel_bias":[0,0,0],"mag_bias":[0,0,0],"quat_bias":[0,0,0,1]})",  // two numbers
    };
    for (const char* text : damaged) {
        TempFolder folder;
        std::ofstream(folder.path() / "calibration_data_xreal_one.json") << text;
        auto [tx, rx] = common::channel<ketterin::FusionEvent>(16);
        auto state = FusionState::create("Xreal One", std::nullopt, std::move(tx), folder.path().string(), {},
                                         std::make_shared<ManualClock>());
        ASSERT_TRUE(state) << text;
        EXPECT_EQ(state->calibration(), fennick::CalibrationData{}) << text;
        EXPECT_EQ(folder.read("calibration_data_xreal_one.json.bak"), text);
    }
}

TEST(Calibration, IsCalibratedLooksAtEveryBiasButTheMagnetometer) {
    struct Case {
        const char* why;
        fennick::CalibrationData data;
        bool expected;
    };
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
        {"40 per second fill the lists", 40, true},
        {"30 samples are too few to change anything", 6, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.state->start_calibration();
        const auto period = std::chrono::milliseconds(1000 / c.samples_per_second);
        std::uint64_t t = 0;
        while (f.state->calibrating()) {
            f.state->handle_glasses_event(imu(t, {0.02f, -0.01f, 0.005f}, {0.1f, 9.8f, 0.2f}));
            t += static_cast<std::uint64_t>(period.count()) * 1000;
            f.clock->advance(period);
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
            EXPECT_EQ(*stored, data);
        } else {
            EXPECT_EQ(data, fennick::CalibrationData{}) << c.why;
        }
        EXPECT_EQ(f.state->recorded_gyroscope_samples(), 0u);
    }
}

TEST(Calibration, PoseWindowsStoreTheUnnormalisedMeanOrientation) {
    Fixture f;
    f.state->start_calibration();
    const auto a = common::math::quat_from_yxz(0.2f, 0.0f, 0.0f);
    const auto b = common::math::quat_from_yxz(-0.2f, 0.0f, 0.0f);
    // 101 poses in 5 s; the list keeps the latest 100, fifty of each.
    for (int i = 0; i <= 100; ++i) {
        f.state->handle_glasses_event(ge::Pose{std::nullopt, i % 2 ? a : b});
        f.clock->advance(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(f.state->calibrating());
    const auto mean = f.state->calibration().quat_bias;
    EXPECT_NEAR(mean.w, std::cos(0.1f), 1e-5f);  // the mean of ±0.1 half-angles, not unit length
    EXPECT_NEAR(mean.y, 0.0f, 1e-5f);
    EXPECT_EQ(f.state->calibration().gyro_bias, glm::vec3(0.0f));
    EXPECT_TRUE(f.state->calibration().is_calibrated());
}

TEST(Calibration, RestartStopAndReset) {
    Fixture f;
    f.state->start_calibration();
    f.clock->advance(std::chrono::milliseconds(4000));
    f.state->start_calibration();  // restarts the count
    f.clock->advance(std::chrono::milliseconds(2000));
    f.state->handle_glasses_event(imu(0));
    EXPECT_TRUE(f.state->calibrating());
    f.state->stop_calibration();
    EXPECT_EQ(texts(f.take()), (std::vector<std::string>{"CalibrationStarted(true)", "CalibrationStarted(true)",
                                                         "CalibrationProgress(0.4)", "CalibrationStarted(false)"}));

    f.state->start_calibration();
    f.state->reset_calibration();
    EXPECT_FALSE(f.state->calibrating());
    EXPECT_EQ(texts(f.take()), (std::vector<std::string>{"CalibrationStarted(true)", "Calibrated(false)"}));
}

}  // namespace
