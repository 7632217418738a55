// Which filter settings are taken: finite, not negative, not absurd.
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fennick/filter_limits.hpp"

namespace {

namespace f = corvell::imu_filter;
using corvell::ImuFilterType;

// Each row pairs a filter choice with the exact result filter_settings_problem must give. Messages
// are compared whole, so a change to a field name, an upper limit or the way numbers are printed
// has to be made here too.
TEST(FilterLimits, RefusesWhatWouldRunTheFilterOff) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        ImuFilterType choice;
        // Empty when the settings are accepted, otherwise the complete message.
        std::optional<std::string> problem;
    };
    // Each refused row has just one bad field, so the message can only be about that one; which
    // field is reported first when several are bad is not pinned down. The 3e38f row also fixes
    // the printing: widened to double, that float would show more digits than 3e38.
    const Case cases[] = {
        {ImuFilterType{}, std::nullopt},  // Plain has nothing to check
        {ImuFilterType{f::Madgwick{}}, std::nullopt},
        {ImuFilterType{f::Mahony{}}, std::nullopt},
        {ImuFilterType{f::FusionAhrs{}}, std::nullopt},
        // The ends of each range are taken.
        {ImuFilterType{f::Madgwick{0.0}}, std::nullopt},
        {ImuFilterType{f::Madgwick{100.0}}, std::nullopt},
        {ImuFilterType{f::FusionAhrs{0.0f, 100000.0f, 180.0f, 0.0f}}, std::nullopt},
        // Beyond them, or not a number at all.
        {ImuFilterType{f::Madgwick{100.5}}, "beta must be a finite number from 0 to 100.0, not 100.5"},
        {ImuFilterType{f::Madgwick{-0.1}}, "beta must be a finite number from 0 to 100.0, not -0.1"},
        {ImuFilterType{f::Madgwick{nan}}, "beta must be a finite number from 0 to 100.0, not NaN"},
        {ImuFilterType{f::Mahony{inf, 0.0}}, "kp must be a finite number from 0 to 100.0, not inf"},
        {ImuFilterType{f::Mahony{0.5, -1.0}}, "ki must be a finite number from 0 to 100.0, not -1.0"},
        {ImuFilterType{f::FusionAhrs{3e38f, 0.0f, 10.0f, 20.0f}},
         "gain must be a finite number from 0 to 100.0, not 3e38"},
        {ImuFilterType{f::FusionAhrs{0.5f, -2000.0f, 10.0f, 20.0f}},
         "gyroscope_range must be a finite number from 0 to 100000.0, not -2000.0"},
        {ImuFilterType{f::FusionAhrs{0.5f, 0.0f, 181.0f, 20.0f}},
         "acceleration_rejection must be a finite number from 0 to 180.0, not 181.0"},
        {ImuFilterType{f::FusionAhrs{0.5f, 0.0f, 10.0f, std::numeric_limits<float>::infinity()}},
         "magnetic_rejection must be a finite number from 0 to 180.0, not inf"},
    };
    for (const auto& c : cases) {
        // Comparing the optionals catches both a wrongly accepted and a wrongly refused setting.
        // EXPECT lets the remaining rows run, and the printed choice tells which row failed.
        EXPECT_EQ(fennick::filter_settings_problem(c.choice), c.problem) << corvell::json::to_debug(c.choice);
    }
}

}  // namespace
