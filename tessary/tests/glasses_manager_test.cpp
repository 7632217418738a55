// The glasses-state loader on its own: bridge events written as engine messages (no bridge
// runs here), and what they leave behind: the glasses state and its file, the calibration
// text, popups, companion messages and printed lines.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "tessary/tests/glasses_manager_support.hpp"

namespace {

using namespace manager_test;
using tessary::data::GlassState;
namespace ev = ketterin::fusion_event;

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One step, with the lines it printed.
std::vector<std::string> step_printing(ManagerApp& m) {
    common::PrintedLines printed;
    m.step();
    return printed.lines();
}

class GlassesManager : public ::testing::Test {
protected:
    SettingsFolder folder;
    ManagerApp m;

    void connect(const std::string& name = "Xreal One") {
        m.send(ev::GlassConnected{name});
        m.step();
        ASSERT_NE(m.persistent(), nullptr);
    }
};

TEST_F(GlassesManager, ProgressShowsAWholeHeldPercentage) {
    struct Case {
        float progress;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, "Calibrating 0%"},
        {0.5f, "Calibrating 50%"},                                    // the usual case
        {0.999f, "Calibrating 99%"},                                  // truncated, never rounded up to a finished look
        {3.0f, "Calibrating 255%"},                                   // held at the top instead of wrapping
        {-0.2f, "Calibrating 0%"},                                    // held at the bottom
        {std::numeric_limits<float>::quiet_NaN(), "Calibrating 0%"},  // a non-number reads 0
        {std::numeric_limits<float>::infinity(), "Calibrating 255%"},
    };
    m.send(ev::CalibrationStarted{true});
    m.step();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        m.send(ev::CalibrationProgress{c.progress});
        m.step();
        EXPECT_EQ(m.calibration_texts(), std::vector<std::string>{c.text});
    }
}

TEST_F(GlassesManager, CalibrationTextAndCompanionMessagesFollowTheCalibration) {
    connect();
    (void)m.client_messages();

    // Two starts in one step: one text, one message.
    m.send(ev::CalibrationStarted{true});
    m.send(ev::CalibrationStarted{true});
    m.step();
    EXPECT_EQ(m.calibration_texts(), std::vector<std::string>{"Calibrating 0%"});
    EXPECT_EQ(m.client_messages(), std::vector<std::string>{"\"CalibrationStarted\""});
    EXPECT_TRUE(m.state()->is_calibrating);

    // Placed 100 pixels in from the window's corner, on a backing that keeps it readable over
    // a white page.
    auto nodes =
        m.world().query<const ostrel::Node, const ostrel::BackgroundColor, ostrel::With<tessary::CalibrationProgress>>();
    int placed = 0;
    for (auto [entity, node, backing] : nodes) {
        EXPECT_EQ(node.left.kind, ostrel::Val::Kind::Px);
        EXPECT_EQ(node.left.value, 100.0f);
        EXPECT_EQ(node.top.kind, ostrel::Val::Kind::Px);
        EXPECT_EQ(node.top.value, 100.0f);
        EXPECT_GT(node.padding.value, 0.0f);
        EXPECT_GT(backing.color.a, 0.5f);
        ++placed;
    }
    EXPECT_EQ(placed, 1);

    // A start while the text stands changes nothing.
    m.send(ev::CalibrationProgress{0.4f});
    m.send(ev::CalibrationStarted{true});
    m.step();
    EXPECT_EQ(m.calibration_texts(), std::vector<std::string>{"Calibrating 40%"});
    EXPECT_TRUE(m.client_messages().empty());
    EXPECT_EQ(m.state()->calibration_progress, 0.4f);

    m.send(ev::CalibrationStarted{false});
    m.step();
    EXPECT_TRUE(m.calibration_texts().empty());
    EXPECT_EQ(m.client_messages(), std::vector<std::string>{"\"CalibrationComplete\""});
    EXPECT_FALSE(m.state()->is_calibrating);
    EXPECT_EQ(m.state()->calibration_progress, std::nullopt);

    // An end without a text tells the companion nothing.
    m.send(ev::CalibrationStarted{false});
    m.step();
    EXPECT_TRUE(m.client_messages().empty());
}

TEST_F(GlassesManager, ACalibrationStartedAndEndedInOneStepLeavesNoText) {
    m.send(ev::CalibrationStarted{true});
    m.send(ev::CalibrationProgress{0.3f});
    m.send(ev::CalibrationStarted{false});
    m.step();
    EXPECT_TRUE(m.calibration_texts().empty());
    EXPECT_EQ(m.client_messages(), (std::vector<std::string>{"\"CalibrationStarted\"", "\"CalibrationComplete\""}));
}

TEST_F(GlassesManager, CalibrationTextWorksWithoutGlassesState) {
    m.send(ev::CalibrationStarted{true});
    m.send(ev::CalibrationProgress{0.25f});
    m.step();  // the text spawned in this step takes the progress of the same step
    EXPECT_EQ(m.calibration_texts(), std::vector<std::string>{"Calibrating 25%"});
    EXPECT_EQ(m.persistent(), nullptr);
}

TEST_F(GlassesManager, ConnectLoadsOrCreatesTheStateFileAndDisconnectDropsTheState) {
    auto lines = step_printing(m);  // nothing yet
    m.send(ev::GlassConnected{"XREAL Air 2"});
    lines = step_printing(m);

    ASSERT_NE(m.persistent(), nullptr);
    const auto fresh = GlassState::default_for("xreal_air_2");
    EXPECT_EQ(m.persistent()->get(), fresh);
    EXPECT_EQ(m.persistent()->name(), "glasses_state_xreal_air_2");
    EXPECT_EQ(folder.read("glasses_state_xreal_air_2.json"),
              *corvell::json::to_json(fresh, corvell::json::settings_file));
    EXPECT_TRUE(contains(lines, "Glasses local state: " + corvell::json::to_debug(fresh)))
        << ::testing::PrintToString(lines);
    EXPECT_EQ(m.popups(), std::vector<std::string>{"Glasses connected"});

    // Tracking and tuning changed in memory are not written on disconnect.
    m.state()->yaw_sensitivity = 3.0f;
    m.send(ev::GlassDisconnected{"XREAL Air 2"});
    lines = step_printing(m);
    EXPECT_EQ(m.persistent(), nullptr);
    EXPECT_TRUE(contains(lines, "Glasses disconnected: XREAL Air 2"));
    EXPECT_EQ(m.popups(), (std::vector<std::string>{"Glasses connected", "Glasses disconnected"}));
    EXPECT_EQ(folder.read("glasses_state_xreal_air_2.json"),
              *corvell::json::to_json(fresh, corvell::json::settings_file));
}

TEST_F(GlassesManager, AReconnectionReadsTheTuningFromTheFileWithFreshTracking) {
    auto stored = GlassState::default_for("someone else's name");
    stored.invert_pitch = true;
    stored.pitch_sensitivity = 2.0f;
    folder.write("glasses_state_xreal_one.json", *corvell::json::to_json(stored, corvell::json::settings_file));

    connect();
    EXPECT_EQ(m.state()->name, "someone else's name");  // the file is found by the key alone
    EXPECT_TRUE(m.state()->invert_pitch);
    EXPECT_EQ(m.state()->pitch_sensitivity, 2.0f);

    m.state()->is_calibrated = true;
    m.state()->last_scaled_position = glm::vec3(1.0f);
    m.send(ev::GlassDisconnected{"Xreal One"});
    m.step();
    connect();
    EXPECT_FALSE(m.state()->is_calibrated);
    EXPECT_EQ(m.state()->last_scaled_position, std::nullopt);
}

TEST_F(GlassesManager, CalibratedBeforeTheStateExistsWaitsForIt) {
    m.send(ev::GlassConnected{"Xreal One"});
    m.send(ev::Calibrated{true});
    auto lines = step_printing(m);
    EXPECT_TRUE(contains(lines, "Glasses calibrated: true"));
    EXPECT_TRUE(contains(lines, "Failed to update calibration status"));
    ASSERT_NE(m.persistent(), nullptr);
    EXPECT_FALSE(m.state()->is_calibrated);

    lines = step_printing(m);
    EXPECT_EQ(lines, (std::vector<std::string>{"Adding pending fusion event to query: Calibrated(true)",
                                               "Glasses calibrated: true"}));
    EXPECT_TRUE(m.state()->is_calibrated);

    // Applied once only.
    lines = step_printing(m);
    EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
}

TEST_F(GlassesManager, WaitingCalibrationReportsApplyInArrivalOrder) {
    // The stored calibration counted, then a reset came before the state existed: the
    // glasses are not calibrated any more.
    m.send(ev::GlassConnected{"Xreal One"});
    m.send(ev::Calibrated{true});
    m.send(ev::Calibrated{false});
    m.step();
    auto lines = step_printing(m);
    EXPECT_EQ(lines, (std::vector<std::string>{"Adding pending fusion event to query: Calibrated(true)",
                                               "Adding pending fusion event to query: Calibrated(false)",
                                               "Glasses calibrated: true", "Glasses calibrated: false"}));
    EXPECT_FALSE(m.state()->is_calibrated);
}

TEST_F(GlassesManager, AReportOfTheStepIsNewerThanOneThatWaited) {
    m.send(ev::GlassConnected{"Xreal One"});
    m.send(ev::Calibrated{true});
    m.step();
    m.send(ev::Calibrated{false});
    m.step();
    EXPECT_FALSE(m.state()->is_calibrated);
}

// How a calibration window ends, as the bridge reports it, against what the program then
// says of the glasses: the menu's button follows `is_calibrated`, and a refusal is shown in
// the glasses while the companion hears what it always heard.
TEST_F(GlassesManager, ARefusedCalibrationIsShownAndTheCalibrationInUseIsReported) {
    using Events = std::vector<ketterin::FusionEvent>;
    struct Case {
        bool calibrated_before;
        std::vector<Events> steps;  // the window's end, step by step
        bool calibrated_after;
        std::vector<std::string> popups;
        const char* why;
    };
    const auto ended = [](Events tail) {
        tail.insert(tail.begin(), ev::CalibrationStarted{false});
        return tail;
    };
    const std::vector<std::string> refused{std::string(tessary::calibration_refused_popup)};
    const Case cases[] = {
        {true,
         {ended({ev::Calibrated{false}, ev::CalibrationRefused{true}})},
         true,
         refused,
         "a re-calibration refused: the earlier one stays in use, so \"Reset Calibration\" stays"},
        {false,
         {ended({ev::Calibrated{false}, ev::CalibrationRefused{false}})},
         false,
         refused,
         "refused with no calibration before: still none"},
        {true,
         {ended({ev::Calibrated{false}}), {ev::CalibrationRefused{true}}},
         true,
         refused,
         "the refusal drained a step after the rest of the window's end"},
        {false, {ended({ev::Calibrated{true}})}, true, {}, "a calibration taken: no popup"},
        {true, {ended({}), {ev::Calibrated{false}}}, false, {}, "stopped, then reset: no refusal read into it"},
        // The bridge ends a window that a reset cuts short with nothing but the reset's own
        // report: the text and the calibrating state go with it all the same.
        {true, {{ev::Calibrated{false}}}, false, {}, "reset while the window runs: the window ends too"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ManagerApp app;  // in the fixture's folder: the glasses' file keeps no calibration state
        app.send(ev::GlassConnected{"Xreal One"});
        app.send(ev::Calibrated{c.calibrated_before});
        app.step();
        app.step();
        ASSERT_EQ(app.state()->is_calibrated, c.calibrated_before);
        app.send(ev::CalibrationStarted{true});
        app.step();
        (void)app.client_messages();
        const auto popups_before = app.popups().size();
        for (const auto& step : c.steps) {
            for (const auto& event : step) app.send(event);
            app.step();
        }
        EXPECT_EQ(app.state()->is_calibrated, c.calibrated_after);
        EXPECT_FALSE(app.state()->is_calibrating);
        EXPECT_TRUE(app.calibration_texts().empty());
        EXPECT_EQ(std::vector<std::string>(app.popups().begin() + static_cast<std::ptrdiff_t>(popups_before),
                                           app.popups().end()),
                  c.popups);
        EXPECT_EQ(app.client_messages(), std::vector<std::string>{"\"CalibrationComplete\""});
    }
}

TEST_F(GlassesManager, ARefusalBeforeTheStateExistsWaitsWithTheOtherReports) {
    m.send(ev::GlassConnected{"Xreal One"});
    m.send(ev::Calibrated{false});
    m.send(ev::CalibrationRefused{true});
    m.step();
    m.step();
    EXPECT_TRUE(m.state()->is_calibrated);
    EXPECT_EQ(m.popups(),
              (std::vector<std::string>{"Glasses connected", std::string(tessary::calibration_refused_popup)}));
}

TEST_F(GlassesManager, ASecondConnectionReportKeepsTheStateAndTheRestOfTheStep) {
    connect();
    m.state()->quat = glm::quat(0.0f, 1.0f, 0.0f, 0.0f);
    m.send(ev::GlassConnected{"Xreal One"});
    m.send(ev::Error{"ReadError: PacketTimeout"});
    auto lines = step_printing(m);
    EXPECT_TRUE(contains(lines, "No need to spawn glasses local state"));
    EXPECT_EQ(m.state()->quat, glm::quat(0.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(m.popups(), (std::vector<std::string>{"Glasses connected", "ReadError: PacketTimeout"}));
}

TEST_F(GlassesManager, GlassesThatFailRightAfterConnectingLeaveNoState) {
    m.send(ev::GlassConnected{"Xreal One"});
    m.send(ev::Calibrated{false});
    m.send(ev::Error{"ReadError: Io"});
    m.send(ev::GlassDisconnected{"Xreal One"});
    m.step();
    m.step();
    EXPECT_EQ(m.persistent(), nullptr);
    EXPECT_TRUE(folder.exists("glasses_state_xreal_one.json"));
    EXPECT_EQ(m.popups(), (std::vector<std::string>{"Glasses connected", "ReadError: Io", "Glasses disconnected"}));
}

TEST_F(GlassesManager, ADisconnectionWithoutStateStillTellsTheUser) {
    auto lines = step_printing(m);
    m.send(ev::GlassDisconnected{"Rokid Max"});
    lines = step_printing(m);
    EXPECT_TRUE(contains(lines, "Glasses disconnected: Rokid Max"));
    EXPECT_EQ(m.popups(), std::vector<std::string>{"Glasses disconnected"});
}

TEST_F(GlassesManager, RunsInTheFixedSchedulesInOrder) {
    std::vector<std::string> fixed;
    for (const auto& [schedule, systems] : m.app().schedule_listing()) {
        for (const auto& system : systems) {
            if (system.find("glass") != std::string::npos) fixed.push_back(schedule + " " + system);
        }
    }
    ASSERT_EQ(fixed.size(), 2u);
    EXPECT_NE(fixed[0].find("FixedPreUpdate"), std::string::npos);
    EXPECT_NE(fixed[0].find("glasses_event_system"), std::string::npos);
    EXPECT_NE(fixed[1].find("FixedUpdate"), std::string::npos);
    EXPECT_NE(fixed[1].find("glass_state_loader"), std::string::npos);
}

}  // namespace
