/*
 * Checks three things about glasses events: the numeric tag of each kind, the test for finite
 * numbers, and the driver wrapper built on that test. The wrapper is exercised over a scripted
 * driver that plays back a fixed list, so a poisoned reading, a good one and the final error can
 * each be followed through it.
 */
#include "glimwick/glasses_event.hpp"

#include <deque>
#include <limits>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "glimwick/glasses_driver.hpp"

namespace {

using namespace glimwick;
namespace ev = glimwick::glasses_event;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The tags are a contract with code outside the event type, so renumbering breaks it. An IMU
// sample has two tags, chosen by whether it holds a magnetometer value.
TEST(GlassesEvent, TagsAreTheOnesTheBridgeReliesOn) {
    struct Case {
        GlassesEvent event;
        std::uint8_t tag;
    };
    const Case cases[] = {
        {ev::ImuSample{}, 0},                                          // no magnetometer
        {ev::ImuSample{glm::vec3(1.0f), std::nullopt, 0, {}, {}}, 1},  // with magnetometer
        {ev::Pose{}, 2},
        {ev::EulerAngles{}, 3},
        {ev::KeyPress{7}, 4},
        {ev::ProximityNear{}, 5},
        {ev::ProximityAway{}, 6},
        {ev::AmbientLight{300}, 7},
        {ev::DeviceNotice{}, 8},
    };
    for (const auto& c : cases) EXPECT_EQ(event_tag(c.event), c.tag) << c.event;
}

TEST(GlassesEvent, FiniteWhenEveryNumberTheFiltersTakeIs) {
    struct Case {
        GlassesEvent event;
        bool finite;
    };
    // Each failing row poisons a single component and leaves the rest finite, so a field left out
    // of the check shows up as its own failure. Absent optional fields count as finite.
    const Case cases[] = {
        {ev::ImuSample{std::nullopt, std::nullopt, 1, glm::vec3(0, 9.8f, 0), glm::vec3(0.1f)}, true},
        {ev::ImuSample{std::nullopt, std::nullopt, 1, glm::vec3(nan, 0, 0), glm::vec3(0)}, false},  // accel
        {ev::ImuSample{std::nullopt, std::nullopt, 1, glm::vec3(0), glm::vec3(0, inf, 0)}, false},  // gyro
        {ev::ImuSample{glm::vec3(0, 0, nan), std::nullopt, 1, glm::vec3(0), glm::vec3(0)}, false},  // magnetometer
        {ev::ImuSample{std::nullopt, glm::vec3(inf, 0, 0), 1, glm::vec3(0), glm::vec3(0)}, false},  // position
        {ev::Pose{glm::vec3(1, 2, 3), glm::quat(1, 0, 0, 0)}, true},
        {ev::Pose{std::nullopt, glm::quat(nan, 0, 0, 0)}, false},  // orientation
        {ev::Pose{glm::vec3(0, nan, 0), glm::quat(1, 0, 0, 0)}, false},
        {ev::EulerAngles{0, inf, 0}, false},
        {ev::AmbientLight{65535}, true},  // nothing to check
    };
    for (const auto& c : cases) EXPECT_EQ(is_finite(c.event), c.finite) << c.event;
}

// A driver that hands out a fixed list of readings.
class ScriptedDriver final : public GlassesDriver {
public:
    explicit ScriptedDriver(std::deque<GlassesEvent> events) : events_(std::move(events)) {}
    // Once the list is used up, every further read returns the time-out error, which gives the
    // test a definite end.
    ReadResult read_event() override {
        if (events_.empty()) return GlassesError{glasses_error::PacketTimeout{}};
        auto next = events_.front();
        events_.pop_front();
        return std::optional<GlassesEvent>(next);
    }
    std::string_view name() const override { return "Scripted"; }
    // A fixed value the test can recognise when it asks the wrapper for it.
    std::optional<float> pitch_adjustment() const override { return 6.0f; }

private:
    std::deque<GlassesEvent> events_;
};

// A dropped reading must look like an empty read, not an error, so that a caller carries on
// reading.
TEST(DropNonFinite, TurnsPoisonedReadingsIntoEmptyReadsAndPassesTheRest) {
    common::log::Capture log;
    const GlassesEvent good = ev::Pose{glm::vec3(1, 2, 3), glm::quat(1, 0, 0, 0)};
    // The good reading stands between two bad ones, one with NaN and one with infinity, which
    // shows that dropping one does not affect its neighbours.
    auto driver = drop_non_finite(std::make_unique<ScriptedDriver>(
        std::deque<GlassesEvent>{ev::Pose{glm::vec3(nan), glm::quat(1, 0, 0, 0)}, good, ev::EulerAngles{inf, 0, 0}}));

    EXPECT_EQ(driver->name(), "Scripted");
    EXPECT_EQ(driver->pitch_adjustment(), 6.0f);
    auto first = driver->read_event();
    ASSERT_TRUE(first);
    // The outer result is a success while the optional inside is empty; both levels have to be
    // checked.
    EXPECT_FALSE(first->has_value());
    auto second = driver->read_event();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value(), good);
    // One read of the wrapper takes one reading from the script: the bad third event gives its own
    // empty read rather than being skipped on the way to the error.
    auto third = driver->read_event();
    ASSERT_TRUE(third);
    EXPECT_FALSE(third->has_value());
    auto end = driver->read_event();  // errors pass through unchanged
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error(), GlassesError{glasses_error::PacketTimeout{}});
    EXPECT_TRUE(log.contains("Dropped a reading with non-finite values from Scripted"));
}

}  // namespace
