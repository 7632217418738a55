// The glasses manager against a real bridge thread that reads a scripted pair of glasses:
// cameras turned with inversions and sensitivities, 6DoF anchoring and following, a paused
// head, the glasses-state file on connection and disconnection, and a calibration seen as
// text and companion messages.

#include <cctype>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_support.hpp"
#include "common/log.hpp"
#include "common/math.hpp"
#include "common/print.hpp"
#include "fennick/fennick.hpp"
#include "glimwick/glasses_driver.hpp"
#include "tessary/tests/glasses_manager_support.hpp"

namespace {

using namespace manager_test;
using namespace std::chrono_literals;
namespace ge = glimwick::glasses_event;
namespace cmd = ketterin::fusion_command;
using common::math::quat_from_yxz;

// Readings the test hands to the glasses, one per read; none waiting reads as a quiet moment.
using Script = fennick_test::ScriptedDriver::Script;
// The bridge's calibration clock, stepped by the test.
using SteppedClock = fennick_test::ManualClock;

ge::Pose pose(glm::quat orientation, std::optional<glm::vec3> position = std::nullopt) {
    ge::Pose p;
    p.orientation = orientation;
    p.position = position;
    return p;
}

ge::ImuSample still_sample(std::uint64_t timestamp_us) {
    ge::ImuSample s;
    s.timestamp = timestamp_us;
    s.accelerometer = {0.0f, 0.0f, 9.81f};
    return s;
}

class GlassesManagerWithBridge : public ::testing::Test {
protected:
    SettingsFolder folder;
    ManagerApp m;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<SteppedClock> bridge_clock = std::make_shared<SteppedClock>();

    void SetUp() override {
        fennick::BridgeSettings settings;
        settings.storage_folder = folder.storage().string();
        settings.filter = corvell::ImuFilterType{corvell::imu_filter::Plain{}};
        settings.clock = bridge_clock;
        settings.glasses.open_kind = [](corvell::ArDeviceType) -> glimwick::OpenResult {
            return glimwick::GlassesError{glimwick::glasses_error::NotFound{}};
        };
        settings.glasses.open_any = [script = script]() -> glimwick::OpenResult {
            return std::unique_ptr<glimwick::GlassesDriver>(
                std::make_unique<fennick_test::ScriptedDriver>("Xreal One", std::nullopt, script));
        };
        m.world().insert_resource(fennick::Fennick::start(std::move(settings)));
    }

    void TearDown() override {
        // The bridge ends on its own once the engine's channel ends are gone; ending it here
        // keeps its last file writes inside the test's folder.
        if (auto* bridge = m.world().get_resource<fennick::Fennick>()) {
            bridge->send_command(cmd::Shutdown{});
            while (bridge->event_receiver().recv_timeout(5s)) {}
        }
    }

    // Steps the engine until `done` holds. The wall-clock limit only keeps a broken bridge
    // from hanging the test; nothing here depends on timing.
    template <class Done>
    bool step_until(Done done) {
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < limit) {
            m.step();
            if (done()) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    void connect() {
        ASSERT_TRUE(step_until([&] { return m.persistent() != nullptr; }));
    }

    // Hands one orientation to the glasses and steps until the manager has taken it.
    void look(const ge::Pose& reading) {
        const glm::quat before = m.state()->quat;
        const auto position_before = m.state()->last_scaled_position;
        script->push_reading(reading);
        ASSERT_TRUE(step_until(
            [&] { return m.state()->quat != before || m.state()->last_scaled_position != position_before; }));
    }

    void command(ketterin::FusionCommand c) { m.world().write_message(std::move(c)); }

    // A whole calibration window, 50 readings a second for 5 s on the bridge's clock, the
    // gyroscope reading `rate` all along; steps until the manager has seen the window end.
    void calibrate(glm::vec3 rate) {
        command(cmd::StartCalibration{});
        ASSERT_TRUE(step_until([&] { return m.state()->is_calibrating; }));
        const auto start = bridge_clock->now();
        for (int i = 0; i <= 250; ++i) {
            bridge_clock->set(start + i * 20ms);
            ge::ImuSample reading = still_sample(static_cast<std::uint64_t>(i) * 20'000);
            reading.gyroscope = rate;
            script->push_reading(reading);
            ASSERT_TRUE(step_until([&] { return script->taken(); }));
        }
        ASSERT_TRUE(step_until([&] { return !m.state()->is_calibrating; }));
    }
};

// One row per bridge: only the bridge's first orientation reaches the manager unsmoothed.
struct TurnCase {
    const char* why;
    glm::vec3 head;       // yaw, pitch, roll of the glasses
    glm::vec3 reference;  // yaw, pitch, roll of glasses_reference
    float base_yaw;       // camera_base_rotation
    bool invert_yaw, invert_pitch, invert_roll;
    glm::vec3 sensitivity;
    glm::vec3 expected;  // yaw, pitch, roll of the head turn on top of the base
};

const TurnCase turn_cases[] = {
    {"the camera follows the head", {0.3f, 0.0f, 0.0f}, {}, 0.0f, false, false, false, {1, 1, 1}, {0.3f, 0.0f, 0.0f}},
    // Looking up with the pitch inverted at 2 turns the camera down twice as far.
    {"inverted pitch at two", {0.0f, 0.2f, 0.0f}, {}, 0.0f, false, true, false, {1, 2, 1}, {0.0f, -0.4f, 0.0f}},
    {"a sensitivity scales its own axis",
     {0.6f, 0.0f, 0.0f},
     {},
     0.0f,
     false,
     false,
     false,
     {0.5f, 1, 1},
     {0.3f, 0.0f, 0.0f}},
    {"roll inverted", {0.0f, 0.0f, 0.1f}, {}, 0.0f, false, false, true, {1, 1, 1}, {0.0f, 0.0f, -0.1f}},
    // After a recentering: the turn counts from the reference and lands on the base rotation.
    {"reference and base",
     {0.5f, 0.0f, 0.0f},
     {0.2f, 0.0f, 0.0f},
     1.0f,
     false,
     false,
     false,
     {1, 1, 1},
     {0.3f, 0.0f, 0.0f}},
    {"each axis keeps its own inversion and factor",
     {0.3f, 0.2f, 0.1f},
     {},
     0.0f,
     true,
     false,
     false,
     {2, 1, 1},
     {-0.6f, 0.2f, 0.1f}},
    {"zero sensitivities hold the camera at its base",
     {0.3f, 0.2f, 0.1f},
     {},
     0.5f,
     false,
     false,
     false,
     {0, 0, 0},
     {0.0f, 0.0f, 0.0f}},
};

class CameraTurn : public GlassesManagerWithBridge, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(CameraTurn, EveryCameraTurnsTheSameWay) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.why);
    const auto first = m.spawn_camera(ostrel::Transform::from_xyz(1.0f, 0.0f, 0.0f));
    const auto second = m.spawn_camera(ostrel::Transform::from_rotation(quat_from_yxz(2.0f, 0.0f, 0.0f)));
    const auto screen = m.world().spawn(ostrel::Transform::from_rotation(quat_from_yxz(0.7f, 0.0f, 0.0f)));
    connect();

    auto& state = *m.state();
    state.glasses_reference = quat_from_yxz(c.reference.x, c.reference.y, c.reference.z);
    state.camera_base_rotation = quat_from_yxz(c.base_yaw, 0.0f, 0.0f);
    state.invert_yaw = c.invert_yaw;
    state.invert_pitch = c.invert_pitch;
    state.invert_roll = c.invert_roll;
    state.yaw_sensitivity = c.sensitivity.x;
    state.pitch_sensitivity = c.sensitivity.y;
    state.roll_sensitivity = c.sensitivity.z;

    const glm::quat head = quat_from_yxz(c.head.x, c.head.y, c.head.z);
    look(pose(head));

    const glm::quat expected = quat_from_yxz(c.base_yaw, 0.0f, 0.0f) *
                               quat_from_yxz(c.expected.x, c.expected.y, c.expected.z);
    expect_same_rotation(m.transform(first).rotation, expected);
    expect_same_rotation(m.transform(second).rotation, expected);
    expect_same_rotation(m.state()->quat, head, 1e-6f);
    // Only cameras turn, and turning does not move them.
    EXPECT_EQ(m.transform(screen).rotation, quat_from_yxz(0.7f, 0.0f, 0.0f));
    EXPECT_EQ(m.transform(first).translation, glm::vec3(1.0f, 0.0f, 0.0f));
}

std::string row_name(const ::testing::TestParamInfo<TurnCase>& info) {
    std::string name;
    bool upper = true;
    for (const char* p = info.param.why; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, CameraTurn, ::testing::ValuesIn(turn_cases), row_name);

TEST_F(GlassesManagerWithBridge, FirstPositionAnchorsAndLaterOnesMoveEveryCamera) {
    const auto first = m.spawn_camera(ostrel::Transform::from_xyz(1.0f, 2.0f, 3.0f));
    const auto second = m.spawn_camera(ostrel::Transform::from_xyz(-4.0f, 0.0f, 0.0f));
    connect();
    const glm::quat quarter_left = quat_from_yxz(1.5707964f, 0.0f, 0.0f);
    m.state()->camera_base_rotation = quarter_left;

    common::log::Capture log;
    look(pose(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::vec3(0.1f, 0.2f, 0.3f)));
    EXPECT_TRUE(log.contains("INFO [tessary::ostrel_plugins::ostrel_glasses_manager] Starting 6dof tracking"));
    EXPECT_EQ(m.popups(), (std::vector<std::string>{"Glasses connected", "6dof tracking activated"}));
    // The scale is six_dof_sensitivity (5 by default).
    expect_near(*m.state()->last_scaled_position, {0.5f, 1.0f, 1.5f});
    expect_near(m.state()->position_reference, {0.5f, 1.0f, 1.5f});
    expect_near(m.state()->reference_world_position, {1.0f, 2.0f, 3.0f});
    // The first camera stays; every other one joins it at the anchor.
    expect_near(m.transform(first).translation, {1.0f, 2.0f, 3.0f});
    expect_near(m.transform(second).translation, {1.0f, 2.0f, 3.0f});

    // Scaled offset (1.0, -0.5, 0.0) with y turned round, then turned a quarter left.
    look(pose(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::vec3(0.3f, 0.1f, 0.3f)));
    expect_near(*m.state()->last_scaled_position, {1.5f, 0.5f, 1.5f});
    expect_near(m.transform(first).translation, {1.0f, 2.5f, 2.0f});
    expect_near(m.transform(second).translation, {1.0f, 2.5f, 2.0f});
    EXPECT_EQ(m.popups().size(), 2u);  // the popup came once

    // Paused positions leave the cameras and the last position alone; the head still turns.
    m.state()->pause_6dof = true;
    look(pose(quat_from_yxz(0.2f, 0.0f, 0.0f), glm::vec3(9.0f, 9.0f, 9.0f)));
    expect_near(*m.state()->last_scaled_position, {1.5f, 0.5f, 1.5f});
    expect_near(m.transform(first).translation, {1.0f, 2.5f, 2.0f});
    EXPECT_NE(m.transform(first).rotation, quarter_left);
}

TEST_F(GlassesManagerWithBridge, PausedHeadKeepsTheCamerasWhileOtherEventsGoOn) {
    const auto camera = m.spawn_camera(ostrel::Transform::from_rotation(quat_from_yxz(0.4f, 0.0f, 0.0f)));
    connect();
    m.state()->pause_3dof = true;

    script->push_reading(pose(quat_from_yxz(1.0f, 0.0f, 0.0f), glm::vec3(1.0f)));
    ASSERT_TRUE(step_until([&] { return script->taken(); }));
    // Queued behind the orientation: its report shows the orientation was taken and dropped.
    command(cmd::StartCalibration{});
    ASSERT_TRUE(step_until([&] { return !m.calibration_texts().empty(); }));
    EXPECT_EQ(m.transform(camera).rotation, quat_from_yxz(0.4f, 0.0f, 0.0f));
    EXPECT_EQ(m.state()->quat, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(m.state()->last_scaled_position, std::nullopt);
    EXPECT_TRUE(m.state()->is_calibrating);

    m.state()->pause_3dof = false;
    look(pose(quat_from_yxz(0.3f, 0.0f, 0.0f)));
    EXPECT_NE(m.transform(camera).rotation, quat_from_yxz(0.4f, 0.0f, 0.0f));
}

TEST_F(GlassesManagerWithBridge, ConnectionCreatesTheStateFileAndShutdownDropsTheState) {
    common::PrintedLines captured;
    connect();
    EXPECT_TRUE(folder.exists("glasses_state_xreal_one.json"));
    EXPECT_EQ(m.state()->name, "xreal_one");

    command(cmd::Shutdown{});
    ASSERT_TRUE(step_until([&] { return m.persistent() == nullptr; }));
    const std::string printed = captured.text();
    EXPECT_NE(printed.find("Glasses local state: GlassState { name: \"xreal_one\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("Sending fusion command: Shutdown\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Glasses disconnected: Xreal One\n"), std::string::npos) << printed;
    EXPECT_EQ(m.popups(), (std::vector<std::string>{"Glasses connected", "Glasses disconnected"}));
    EXPECT_TRUE(folder.exists("glasses_state_xreal_one.json"));
}

TEST_F(GlassesManagerWithBridge, ACalibrationShowsItsProgressAndTellsTheCompanion) {
    connect();
    (void)m.client_messages();

    command(cmd::StartCalibration{});
    ASSERT_TRUE(step_until([&] { return !m.calibration_texts().empty(); }));
    EXPECT_EQ(m.calibration_texts(), std::vector<std::string>{"Calibrating 0%"});
    EXPECT_EQ(m.client_messages(), std::vector<std::string>{"\"CalibrationStarted\""});

    bridge_clock->advance(2500ms);
    script->push_reading(still_sample(1'000'000));
    ASSERT_TRUE(step_until([&] { return m.calibration_texts() == std::vector<std::string>{"Calibrating 50%"}; }));
    EXPECT_EQ(m.state()->calibration_progress, 0.5f);

    bridge_clock->advance(2500ms);
    script->push_reading(still_sample(1'001'000));
    ASSERT_TRUE(step_until([&] { return m.state()->is_calibrated; }));
    EXPECT_TRUE(m.calibration_texts().empty());
    EXPECT_EQ(m.client_messages(), std::vector<std::string>{"\"CalibrationComplete\""});
    EXPECT_FALSE(m.state()->is_calibrating);
    EXPECT_EQ(m.state()->calibration_progress, std::nullopt);
}

TEST_F(GlassesManagerWithBridge, ARefusedReCalibrationIsShownAndTheEarlierCalibrationStaysOffered) {
    connect();
    calibrate({0.01f, -0.004f, 0.006f});  // lying still: a gyroscope's bias
    ASSERT_TRUE(step_until([&] { return m.state()->is_calibrated; }));
    (void)m.client_messages();
    const auto popups_before = m.popups().size();

    common::PrintedLines printed;
    calibrate({0.0f, 0.0f, 1.0f});  // carried round all along
    // Its start was told long ago, many steps back; the end is told as after a success.
    EXPECT_EQ(m.client_messages(), std::vector<std::string>{"\"CalibrationComplete\""});
    ASSERT_TRUE(step_until([&] { return m.popups().size() > popups_before; })) << printed.text();
    m.step();
    EXPECT_EQ(m.popups().back(), std::string(tessary::calibration_refused_popup));
    EXPECT_TRUE(m.state()->is_calibrated) << "the menu keeps offering \"Reset Calibration\"";
    EXPECT_TRUE(m.calibration_texts().empty());
    EXPECT_NE(printed.text().find("Calibration failed: the glasses were not still"), std::string::npos);
}

}  // namespace
