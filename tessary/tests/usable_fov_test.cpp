// The field of view the scene is drawn with, whatever the settings file holds.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tessary/data/video_renderer_info.hpp"

namespace {

using tessary::data::usable_fov_degrees;

// Runs a table of stored angles through both forms of usable_fov_degrees, the one taking a float
// and the one taking AppSettings. Finite values are clamped to 1 to 179 degrees, so 0.999 gives 1
// and 400 gives 179, while NaN and both infinities give 45.
TEST(UsableFov, ASettingIsKeptUnlessItWouldMakeADegenerateProjection) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* why;
        float stored;
        float used;
    };
    // The largest float gives 179 but infinity gives 45, so a clamp alone is not enough: it would
    // turn infinity into a bound.
    const Case cases[] = {
        {"the default", 45.0f, 45.0f},
        {"an ordinary choice", 60.0f, 60.0f},
        {"beyond the slider's track, typed in: kept", 150.0f, 150.0f},
        {"below the track: kept", 2.5f, 2.5f},
        {"the lower bound itself", 1.0f, 1.0f},
        {"the upper bound itself", 179.0f, 179.0f},
        {"just under 1 degree", 0.999f, 1.0f},
        {"0 would draw nothing", 0.0f, 1.0f},
        {"minus 0 too", -0.0f, 1.0f},
        {"the least float above 0", std::numeric_limits<float>::denorm_min(), 1.0f},
        {"negative would mirror the scene", -30.0f, 1.0f},
        {"180 is a flat projection", 180.0f, 179.0f},
        {"just over 179", 179.5f, 179.0f},
        {"a half turn and more", 400.0f, 179.0f},
        {"the largest float", std::numeric_limits<float>::max(), 179.0f},
        {"not a number: the default", std::nanf(""), 45.0f},
        {"infinite: the default", inf, 45.0f},
        {"minus infinite: the default", -inf, 45.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Exact comparison works here because each expected value is the input itself or one of 1,
        // 45 and 179.
        EXPECT_EQ(usable_fov_degrees(c.stored), c.used);
        tessary::data::AppSettings settings;
        settings.camera_fov_angle = c.stored;
        EXPECT_EQ(usable_fov_degrees(settings), c.used) << "the record gives the same";
    }
}

}  // namespace
