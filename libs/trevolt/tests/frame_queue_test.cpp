/*
 * Checks a queue that carries images and sound from a producer to a consumer under separate
 * limits, so a flood of one kind does not evict the other. Images beyond the second push out the
 * oldest, and pop waits for no time, a set time or without limit.
 */
#include <gtest/gtest.h>

#include <thread>

#include "trevolt/frame_queue.hpp"

namespace {

using namespace std::chrono_literals;

trevolt::CaptureFrame image(std::int32_t width) {
    trevolt::BGRAFrame f;
    f.width = width;
    return trevolt::ImageFrame{std::move(f)};
}

trevolt::CaptureFrame sound(std::size_t bytes) {
    trevolt::AudioFrame a;
    a.data.resize(bytes);
    return a;
}

// Only for BGRA images: std::get throws on sound or another pixel format, which fails the test.
std::int32_t width_of(const trevolt::CaptureFrame& f) {
    return std::get<trevolt::BGRAFrame>(std::get<trevolt::ImageFrame>(f)).width;
}

TEST(FrameQueue, KeepsOnlyTheNewestImages) {
    trevolt::FrameQueue q;
    for (int i = 1; i <= 5; ++i) q.push(image(i));
    EXPECT_EQ(q.size(), 2u);
    EXPECT_EQ(q.pushed(), 5u);
    EXPECT_EQ(q.dropped(), 3u);
    EXPECT_EQ(width_of(*q.pop(0ns)), 4);
    EXPECT_EQ(width_of(*q.pop(0ns)), 5);
}

TEST(FrameQueue, SoundDoesNotPushImagesOut) {
    trevolt::FrameQueue q;
    q.push(image(1));
    for (std::size_t i = 0; i < 100; ++i) q.push(sound(i));
    EXPECT_EQ(q.images(), 1u);
    EXPECT_EQ(q.size(), 1u + trevolt::FrameQueue::kAudioCapacity);
    EXPECT_EQ(width_of(*q.pop(0ns)), 1);
}

TEST(FrameQueue, TimedPopEndsWithTimeout) {
    trevolt::FrameQueue q;
    auto r = q.pop(5ms);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), common::RecvError::Timeout);
}

TEST(FrameQueue, PopWakesForAFrameFromAnotherThread) {
    trevolt::FrameQueue q;
    // Declared after the queue, so it is joined before the queue is destroyed. The test holds
    // whether the push comes before pop or while pop is waiting.
    std::jthread producer([&] { q.push(image(7)); });
    auto r = q.pop(std::nullopt);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(width_of(*r), 7);
}

}  // namespace
