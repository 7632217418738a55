// The mouse output's arithmetic and its system, with a simulator that records the moves.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "tessary/ar_server_plugins/server_mouse_handler.hpp"
#include "tessary/tests/server_output_support.hpp"

namespace {

using output_test::orientation;
using output_test::OutputApp;
using output_test::turned;
using output_test::yawed;
using tessary::InputSimulator;
using tessary::InputSimulatorError;
using tessary::InputSimulatorResult;
using tessary::MouseEventHandler;
using tessary::ServerMouseHandler;
using tessary::server_mouse_handler::mouse_delta;
using tessary::server_mouse_handler::MouseDelta;
using tessary::server_mouse_handler::saturating_pixels;
namespace fe = ketterin::fusion_event;

// In the table below, a turn about x is a nod (pitch) and a turn about z is a roll.
const glm::vec3 x_axis{1, 0, 0};
const glm::vec3 z_axis{0, 0, 1};

// Stands in for the real pointer and always reports success. The list is shared because the app
// owns the simulator while the test needs to read the moves from outside.
class RecordingSimulator final : public InputSimulator {
public:
    explicit RecordingSimulator(std::shared_ptr<std::vector<MouseDelta>> moves) : moves_(std::move(moves)) {}
    common::Expected<void, InputSimulatorError> move_relative(int dx, int dy) override {
        moves_->push_back({dx, dy});
        return {};
    }

private:
    std::shared_ptr<std::vector<MouseDelta>> moves_;
};

// A mouse output whose moves land in `moves`.
ServerMouseHandler recording(std::shared_ptr<std::vector<MouseDelta>> moves, float sensitivity = 2000.0f,
                             bool invert = false) {
    ServerMouseHandler handler;
    handler.sensitivity = sensitivity;
    handler.invert = invert;
    // The list is captured by value, so the factory keeps it alive however long the handler and
    // its copies last.
    handler.create_simulator = [moves]() -> InputSimulatorResult {
        return std::unique_ptr<InputSimulator>(std::make_unique<RecordingSimulator>(moves));
    };
    return handler;
}

TEST(MouseDelta, TurnsBecomePixels) {
    struct Case {
        const char* why;
        glm::quat from;
        glm::quat to;
        float sensitivity;
        bool invert;
        MouseDelta expected;
    };
    // glm takes w first, so this is the rotation by nothing.
    const glm::quat identity(1, 0, 0, 0);
    // The expected pixels are the angle in radians times the sensitivity, with the fraction cut
    // off. 1 degree is 0.01745 radians, times 2000 is 34.9, so 34; 2 degrees, or twice the
    // sensitivity, is 69.8, so 69; 0.02 degrees is 0.7, so 0. With 1e30 the result is far outside
    // int and ends at its lower limit, since a left turn is negative.
    const Case cases[] = {
        {"1 degree of yaw is 34.9 pixels, truncated; turning left moves left",
         identity,
         yawed(1.0f),
         2000.0f,
         false,
         {-34, 0}},
        {"invert flips the direction", identity, yawed(1.0f), 2000.0f, true, {34, 0}},
        {"turning right moves right", identity, yawed(-1.0f), 2000.0f, false, {34, 0}},
        {"measured from the previous orientation, not from the start",
         yawed(30.0f),
         yawed(31.0f),
         2000.0f,
         false,
         {-34, 0}},
        {"pitch moves only vertically; nodding up moves up", identity, turned(1.0f, x_axis), 2000.0f, false, {0, -34}},
        {"invert flips the vertical direction too", identity, turned(1.0f, x_axis), 2000.0f, true, {0, 34}},
        {"roll alone moves nothing", identity, turned(10.0f, z_axis), 2000.0f, false, {0, 0}},
        {"the same orientation twice moves nothing", yawed(12.0f), yawed(12.0f), 2000.0f, false, {0, 0}},
        {"less than a pixel is dropped", identity, yawed(0.02f), 2000.0f, false, {0, 0}},
        {"sensitivity scales linearly", identity, yawed(1.0f), 4000.0f, false, {-69, 0}},
        // The remapped orientation's sign flips where the yaw wraps; a 2 degree turn to the
        // left across the wrap must not read as a turn of 358 degrees the other way.
        {"a small turn across the yaw wrap is small", yawed(179.0f), yawed(-179.0f), 2000.0f, false, {-69, 0}},
        {"q and -q are the same orientation", yawed(40.0f), -yawed(40.0f), 2000.0f, false, {0, 0}},
        {"huge results saturate", identity, yawed(1.0f), 1e30f, false, {INT_MIN, 0}},
        {"a NaN orientation moves nothing", identity, glm::quat(NAN, NAN, NAN, NAN), 2000.0f, false, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mouse_delta(c.from, c.to, c.sensitivity, c.invert), c.expected) << c.why;
    }
}

// Converting a float that is NaN or outside the range of int is undefined behaviour in C++, so
// these values have to be sorted out before the cast. Just below 2^31 floats are 128 apart, which
// makes 2147483520 the last one that converts directly.
TEST(SaturatingPixels, TruncatesTowardZeroAndSaturates) {
    struct Case {
        float value;
        int expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {34.9f, 34},    // the fraction is dropped
        {-34.9f, -34},  // toward zero, not down
        {0.99f, 0},
        {NAN, 0},                  // NaN moves nothing
        {2147483648.0f, INT_MAX},  // 2^31 is one past the largest int
        {-2147483648.0f, INT_MIN},
        {inf, INT_MAX},
        {-inf, INT_MIN},
        {2147483520.0f, 2147483520},  // the largest float below 2^31 still fits
    };
    for (const auto& c : cases) EXPECT_EQ(saturating_pixels(c.value), c.expected) << c.value;
}

TEST(ServerMouseHandler, TheFirstOrientationMovesNothingAndEachLaterOneMovesFromThePrevious) {
    auto moves = std::make_shared<std::vector<MouseDelta>>();
    OutputApp out(recording(moves));
    // There is nothing to measure from yet, so this orientation is only remembered. It also has to
    // survive into the next step, where the first move is taken from it.
    out.step({orientation(yawed(10.0f))});
    EXPECT_TRUE(moves->empty());
    // Yaw goes 10, 11, 13, 13, 12: one degree left is -34, two degrees left -69, no turn records
    // nothing, one degree right is 34.
    out.step(
        {orientation(yawed(11.0f)), orientation(yawed(13.0f)), orientation(yawed(13.0f)), orientation(yawed(12.0f))});
    // The repeated orientation moves nothing and is not passed on as a zero move.
    EXPECT_EQ(*moves, (std::vector<MouseDelta>{{-34, 0}, {-69, 0}, {34, 0}}));
}

TEST(ServerMouseHandler, OtherEventsLeaveTheLastOrientationAlone) {
    auto moves = std::make_shared<std::vector<MouseDelta>>();
    OutputApp out(recording(moves));
    out.step({fe::GlassConnected{"XREAL Air"}});
    // An event without an orientation must not set a starting point, or the first real orientation
    // would already cause a move.
    EXPECT_FALSE(out.resource<MouseEventHandler>().last_orientation.has_value());
    // The two events in the middle neither clear nor replace the orientation at 0 degrees, so the
    // one at 1 degree still gives -34.
    out.step({orientation(yawed(0.0f)), fe::CalibrationProgress{0.5f}, fe::Error{"Packet timeout"},
              orientation(yawed(1.0f))});
    EXPECT_EQ(*moves, (std::vector<MouseDelta>{{-34, 0}}));
}

TEST(ServerMouseHandler, SlowTurnsNeverAddUpToAMove) {
    auto moves = std::make_shared<std::vector<MouseDelta>>();
    OutputApp out(recording(moves));
    // Each step turns 0.01 degrees, about 0.35 pixels, which is cut to 0. The remembered
    // orientation moves on anyway and the fraction is not carried over, so 1.99 degrees in total,
    // some 69 pixels in one turn, produce nothing.
    for (int i = 0; i < 200; ++i) out.step({orientation(yawed(0.01f * static_cast<float>(i)))});
    EXPECT_TRUE(moves->empty());
}

TEST(ServerMouseHandler, WithTheHidDriverNoSimulatorIsMadeAndNothingMoves) {
    // Declared before the app because the factory holds a reference to it.
    int created = 0;
    ServerMouseHandler handler;
    handler.use_hid_driver = true;
    handler.create_simulator = [&created]() -> InputSimulatorResult {
        ++created;
        return InputSimulatorError{"must not be called"};
    };
    OutputApp out(handler);
    out.step({orientation(yawed(0.0f)), orientation(yawed(5.0f))});
    EXPECT_EQ(created, 0);
    const auto& state = out.resource<MouseEventHandler>();
    // A null simulator is a valid state with this driver, so code that moves the pointer has to
    // allow for it.
    EXPECT_EQ(state.simulator, nullptr);
    ASSERT_TRUE(state.last_orientation.has_value());
    EXPECT_EQ(*state.last_orientation, yawed(5.0f));  // still follows the head
}

TEST(ServerMouseHandler, AFailedMoveIsIgnored) {
    // Counts the attempts and refuses each one, so the test can tell a move that failed from one
    // that was never tried.
    class Refusing final : public InputSimulator {
    public:
        explicit Refusing(int& calls) : calls_(calls) {}
        common::Expected<void, InputSimulatorError> move_relative(int, int) override {
            ++calls_;
            return InputSimulatorError{"refused"};
        }

    private:
        // Refers to the test's counter, which is declared before the app and so outlives the
        // simulator inside it.
        int& calls_;
    };
    int calls = 0;
    ServerMouseHandler handler;
    handler.create_simulator = [&calls]() -> InputSimulatorResult {
        return std::unique_ptr<InputSimulator>(std::make_unique<Refusing>(calls));
    };
    OutputApp out(handler);
    out.step({orientation(yawed(0.0f)), orientation(yawed(1.0f)), orientation(yawed(2.0f))});
    // Three orientations make two turns. The second is still attempted, so one error does not
    // switch the output off.
    EXPECT_EQ(calls, 2);
    // The orientation advances even when the move is refused, so a lost turn is not added to the
    // next one.
    EXPECT_EQ(*out.resource<MouseEventHandler>().last_orientation, yawed(2.0f));
}

TEST(ServerMouseHandlerDeathTest, NoDisplayStopsTheProgramAtBuild) {
    // This style runs the test program afresh for the child process instead of only forking, which
    // matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in the child, so DISPLAY stays set for the other tests. The handler here
    // has its default factory, and only the fixed start of the message is matched, not the reason
    // that follows.
    EXPECT_DEATH(
        {
            ::unsetenv("DISPLAY");
            ostrel::App app;
            app.add_plugins(ServerMouseHandler{});
        },
        "Failed to create input simulator: ");
}

TEST(ServerMouseHandlerDeathTest, AFailingSimulatorStopsTheProgramAtBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ServerMouseHandler handler;
    // The factory itself succeeds in running but returns an error, so the stop comes from how the
    // plugin treats that result. Its text must follow the fixed prefix, which tells the user the
    // cause.
    handler.create_simulator = []() -> InputSimulatorResult { return InputSimulatorError{"no seat"}; };
    EXPECT_DEATH(
        {
            ostrel::App app;
            app.add_plugins(handler);
        },
        "Failed to create input simulator: no seat");
}

}  // namespace
