// Cutting the XREAL One byte stream into samples, without a socket.
#include <algorithm>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "glimwick/xreal_one.hpp"
#include "xreal_one_frame.hpp"

namespace {

using namespace glimwick;
using namespace xreal_one_test;
using xreal_one::FrameBuffer;

void feed(FrameBuffer& frames, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto space = frames.read_space();
        const std::size_t n = std::min(space.size(), bytes.size() - done);
        std::memcpy(space.data(), bytes.data() + done, n);
        frames.commit(n);
        done += n;
    }
}

std::vector<glasses_event::ImuSample> drain(FrameBuffer& frames) {
    std::vector<glasses_event::ImuSample> out;
    while (auto s = frames.next_sample()) out.push_back(*s);
    return out;
}

TEST(XrealOneFrames, MapsAxesAndTimestamp) {
    FrameBuffer frames;
    feed(frames, frame());
    auto samples = drain(frames);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].gyroscope, glm::vec3(-0.1f, -0.3f, -0.2f));
    EXPECT_EQ(samples[0].accelerometer, glm::vec3(-1.0f, -9.5f, -2.0f));
    EXPECT_EQ(samples[0].timestamp, 1999u);  // nanoseconds, truncated to microseconds
    EXPECT_EQ(samples[0].magnetometer, std::nullopt);
    EXPECT_EQ(samples[0].position, std::nullopt);
    EXPECT_EQ(frames.buffered(), 0u);
}

TEST(XrealOneFrames, SkipsImplausibleFramesSilently) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        FrameFields fields;
        bool accepted;
    };
    const Case cases[] = {
        {{{0, 0, 0}, {0, 0, 9.81f}}, true},             // resting head
        {{{0, 0, 0}, {0, 0, 4.9f}}, false},             // too little gravity
        {{{0, 0, 0}, {0, 0, 15.1f}}, false},            // too much
        {{{0, 0, 0}, {0, 0, 0}}, false},                // all zero
        {{{nan, 0, 0}, {0, 0, 9.81f}}, false},          // NaN
        {{{0, 0, 0}, {0, inf, 9.81f}}, false},          // infinite
        {{{1000.5f, 0, 0}, {0, 0, 9.81f}}, false},      // spinning faster than any head
        {{{0, 0, 0}, {0, 0, 100.5f}}, false},           // extreme accelerometer
        {{{0, 0, 0}, {0, 0, 9.81f}, 0, false}, false},  // no sensor marker: another kind of frame
    };
    for (const auto& c : cases) {
        FrameBuffer frames;
        // A good frame after the one under test shows the stream stays in step.
        feed(frames, join({frame(c.fields), frame()}));
        EXPECT_EQ(drain(frames).size(), c.accepted ? 2u : 1u);
    }
}

TEST(XrealOneFrames, RejectionReasonsComeInTheirOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        xreal_one::SensorValues values;
        std::optional<std::string_view> reason;
    };
    const Case cases[] = {
        {{nan, inf, 0, 0, 0, 0}, "NaN values in sensor data"},  // NaN before infinity
        {{inf, 0, 0, 0, 0, 0}, "Infinite values in sensor data"},
        {{2000, 0, 0, 200, 0, 0}, "Extreme gyroscope values detected"},  // gyro before accel
        {{0, 0, 0, 0, 0, 200}, "Extreme accelerometer values detected"},
        {{0, 0, 0, 0, 0, 0}, "Suspicious zero sensor data"},
        {{0.5f, 0, 0, 0, 0, 0}, "Unreasonable accelerometer magnitude"},  // moving gyro, no gravity
        {{0, 0, 0, 3, 4, 8}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(xreal_one::frame_rejection(c.values), c.reason);
}

TEST(XrealOneFrames, FindsFramesWhereverTheStreamStarts) {
    // joined mid-frame: the tail of one frame, then whole frames
    const Bytes whole = frame();
    const Bytes tail(whole.begin() + 30, whole.end());
    FrameBuffer frames;
    feed(frames, join({tail, frame(), frame()}));
    EXPECT_EQ(drain(frames).size(), 2u);
}

TEST(XrealOneFrames, AHeaderSplitAcrossReadsIsFoundOnceTheRestArrives) {
    const Bytes whole = join({Bytes{0x11, 0x22, 0x33}, frame()});
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        FrameBuffer frames;
        feed(frames, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_TRUE(drain(frames).empty()) << cut;
        feed(frames, Bytes(whole.begin() + static_cast<std::ptrdiff_t>(cut), whole.end()));
        EXPECT_EQ(drain(frames).size(), 1u) << cut;
    }
}

TEST(XrealOneFrames, GarbageWithoutHeadersDoesNotPileUp) {
    FrameBuffer frames;
    Bytes garbage(4096, 0x55);
    for (int i = 0; i < 100; ++i) {
        feed(frames, garbage);
        EXPECT_TRUE(drain(frames).empty());
        EXPECT_EQ(frames.buffered(), 0u);  // nothing here could start a header
    }
    // A header's first bytes at the end of a read are all that is kept.
    feed(frames, join({garbage, Bytes{0x28, 0x36, 0x00}}));
    EXPECT_TRUE(drain(frames).empty());
    EXPECT_EQ(frames.buffered(), 3u);
    const auto f = frame();
    feed(frames, Bytes(f.begin() + 3, f.end()));
    EXPECT_EQ(drain(frames).size(), 1u);
}

TEST(XrealOneFrames, AReadOfManyFramesServesLaterCallsWithoutReading) {
    FrameBuffer frames;
    Bytes many;
    for (int i = 0; i < 48; ++i) many = join({many, frame()});  // 4032 bytes, one socket read
    feed(frames, many);
    EXPECT_EQ(drain(frames).size(), 48u);
    EXPECT_GE(frames.read_space().size(), xreal_one::read_chunk);
}

}  // namespace
