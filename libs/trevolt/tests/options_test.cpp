#include <gtest/gtest.h>

#include "trevolt/options.hpp"

namespace {

using trevolt::CaptureArea;
using trevolt::CaptureOptions;
using trevolt::OutputResolution;

TEST(CropRounding, MakesEveryValueWholeAndEven) {
    struct Case {
        double in;
        double out;
    };
    const Case cases[] = {
        {3.7, 4.0},                                  // odd after flooring: one further from zero
        {5.0, 6.0},                                  // a whole odd value moves too
        {4.2, 4.0},                                  // even after flooring: stays
        {-3.0, -4.0},                                // negative odd values move away from zero
        {10.5, 10.0}, {0.0, 0.0}, {1081.0, 1082.0},  // a crop one row too tall grows another row
    };
    for (const auto& c : cases) EXPECT_EQ(trevolt::round_crop_value(c.in), c.out) << c.in;
}

TEST(CaptureAreaOf, ACropIsRoundedAndTheWholeTargetOtherwise) {
    CaptureOptions options;
    options.crop = CaptureArea{10.5, 0.0, 801.0, 600.0};
    EXPECT_EQ(trevolt::capture_area(options, {1920, 1080}), (CaptureArea{10.0, 0.0, 802.0, 600.0}));
    options.crop.reset();
    EXPECT_EQ(trevolt::capture_area(options, {1920, 1080}), (CaptureArea{0.0, 0.0, 1920.0, 1080.0}));
}

TEST(OutputFrameSize, FollowsTheWidthLimitAndTheAspect) {
    struct Case {
        double width, height;
        OutputResolution resolution;
        std::uint32_t w, h;
    };
    const Case cases[] = {
        {1920, 1080, OutputResolution::Res480, 640, 360},
        {1920, 1080, OutputResolution::Res720, 1280, 720},
        {1920, 1080, OutputResolution::Res1080, 1920, 1080},
        {1920, 1080, OutputResolution::Res4320, 1920, 1080},  // never larger than the area
        {1920, 1080, OutputResolution::Native, 1920, 1080},
        {1366, 768, OutputResolution::Res480, 640, 358},  // candidate 359 rounded down to even
        {1366, 768, OutputResolution::Res720, 1280, 718},
        {1366, 768, OutputResolution::Res1080, 1366, 768},
        {1366, 768, OutputResolution::Res2160, 1366, 768},
        {1080, 1920, OutputResolution::Res480, 640, 1136},  // portrait
        {801, 601, OutputResolution::Native, 800, 600},     // native sizes are made even too
        {0, 0, OutputResolution::Res1080, 0, 0},            // an empty area stays empty (0/0 aspect is NaN)
        {-10, 100, OutputResolution::Native, 0, 100},       // negative sizes clamp to 0
    };
    for (const auto& c : cases) {
        const auto size = trevolt::output_frame_size(CaptureArea{0, 0, c.width, c.height}, c.resolution);
        EXPECT_EQ(size[0], c.w) << c.width << "x" << c.height << " res " << int(c.resolution);
        EXPECT_EQ(size[1], c.h) << c.width << "x" << c.height << " res " << int(c.resolution);
    }
}

}  // namespace

#include "trevolt/capturer.hpp"

namespace {

TEST(GrabPacing, StaysOnTheGridAndSkipsMissedSlots) {
    using trevolt::SessionClock;
    const auto t0 = SessionClock::TimePoint{};
    const std::chrono::nanoseconds period(10);
    struct Case {
        std::int64_t now;
        std::int64_t next;
    };
    const Case cases[] = {
        {3, 10},   // on time: one period on
        {10, 20},  // the grab ended exactly at the next slot: that slot has passed
        {25, 30},  // overran two slots: the next free slot of the grid, no burst
        {0, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trevolt::next_grab_time(t0, t0 + std::chrono::nanoseconds(c.now), period),
                  t0 + std::chrono::nanoseconds(c.next))
            << c.now;
    }
}

}  // namespace
