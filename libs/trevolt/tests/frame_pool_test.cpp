/*
 * Checks that a pool of byte buffers recycles memory: a buffer given back comes out of a later
 * take with its storage and bytes as they were. The cases watch the storage address, the capacity
 * and the counters buffers_made and spares, so an unneeded allocation or a lost spare shows up.
 * The last case joins the pool to a FrameQueue, where an image pushed out by newer ones returns
 * its bytes with no call from the producer.
 */
#include <gtest/gtest.h>

#include <vector>

#include "trevolt/frame_pool.hpp"
#include "trevolt/frame_queue.hpp"

namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> filled(std::size_t bytes, std::uint8_t value) {
    return std::vector<std::uint8_t>(bytes, value);
}

TEST(FramePool, HandsAGivenBackBufferOutAgainUntouched) {
    trevolt::FramePool pool;
    auto first = pool.take(4096);
    EXPECT_EQ(pool.buffers_made(), 1u);
    std::fill(first.begin(), first.end(), 0x5A);
    // Noted before the move, because first gives its memory up there. Moving a vector passes the
    // storage on without copying, so the address still identifies the buffer later.
    const auto* storage = first.data();
    pool.give_back(std::move(first));
    EXPECT_EQ(pool.spares(), 1u);

    auto again = pool.take(4096);
    EXPECT_EQ(again.data(), storage);  // the same memory
    EXPECT_EQ(again.size(), 4096u);
    EXPECT_EQ(again[100], 0x5A);  // not filled with zeros on the way
    EXPECT_EQ(pool.buffers_made(), 1u);
    EXPECT_EQ(pool.spares(), 0u);

    // Of two that fit, the one given back last, whose bytes are the warmest in the cache.
    auto older = pool.take(4096), newer = pool.take(4096);
    // Both buffers are new memory: again still holds the first one, so the pool had no spare for
    // either take.
    const auto* newest = newer.data();
    pool.give_back(std::move(older));
    pool.give_back(std::move(newer));
    EXPECT_EQ(pool.take(4096).data(), newest);
}

TEST(FramePool, PicksTheBufferThatFitsAndLetsOtherSizesGo) {
    struct Case {
        const char* why;
        std::vector<std::size_t> spares;  // sizes given back, in this order
        std::size_t wanted;
        std::size_t picked_capacity;  // capacity of the buffer handed out
        std::uint64_t made;           // buffers made by the take
        std::size_t spares_after;
    };
    const Case cases[] = {
        {"the exact size wins over a larger one", {200, 100}, 100, 100, 0, 1},
        {"a larger one is cut down without moving", {300, 200}, 150, 200, 0, 1},
        {"nothing fits: one old size leaves, a new buffer comes", {50, 60}, 100, 100, 1, 1},
        {"an empty pool makes one", {}, 64, 64, 1, 0},
    };
    for (const auto& c : cases) {
        trevolt::FramePool pool;
        for (const auto size : c.spares) pool.give_back(filled(size, 1));
        const auto buffer = pool.take(c.wanted);
        EXPECT_EQ(buffer.size(), c.wanted) << c.why;
        EXPECT_GE(buffer.capacity(), c.picked_capacity) << c.why;
        // Together the two bounds tell which spare was picked, with slack for a vector that
        // reserves more than asked. In the second case 200 to 249 admits the 200-byte buffer and
        // rules out the 300-byte one.
        EXPECT_LT(buffer.capacity(), c.picked_capacity + 50) << c.why;
        EXPECT_EQ(pool.buffers_made(), c.made) << c.why;
        EXPECT_EQ(pool.spares(), c.spares_after) << c.why;
    }
}

TEST(FramePool, KeepsOnlyAFewSparesAndNoEmptyOnes) {
    trevolt::FramePool pool(2);
    for (int i = 0; i < 5; ++i) pool.give_back(filled(1000, 1));
    EXPECT_EQ(pool.spares(), 2u);  // three were freed
    pool.give_back(std::vector<std::uint8_t>{});
    EXPECT_EQ(pool.spares(), 2u);

    trevolt::FramePool frames;
    trevolt::BGRAFrame f;
    f.data = filled(64, 7);
    frames.give_back(trevolt::ImageFrame{std::move(f)});
    EXPECT_EQ(frames.spares(), 1u);  // a frame's bytes come back whole
}

TEST(FramePool, AnImageTheQueueDropsGivesItsBytesBack) {
    auto pool = std::make_shared<trevolt::FramePool>();
    trevolt::FrameQueue queue(pool);
    std::vector<const std::uint8_t*> storage;
    for (int i = 0; i < 3; ++i) {
        trevolt::BGRAFrame f;
        f.width = i;
        f.data = pool->take(256);
        storage.push_back(f.data.data());
        queue.push(trevolt::ImageFrame{std::move(f)});
    }
    // The queue keeps two images, so the third push drops the one of width 0.
    EXPECT_EQ(queue.dropped(), 1u);
    EXPECT_EQ(pool->spares(), 1u);
    EXPECT_EQ(pool->take(256).data(), storage[0]);  // the oldest frame's memory, used again
    // The drop came after the third take, so all three takes in the loop found the pool empty;
    // only the take just above reused memory.
    EXPECT_EQ(pool->buffers_made(), 3u);
}

}  // namespace
