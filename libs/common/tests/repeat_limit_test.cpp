#include "common/repeat_limit.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = common::RepeatLimiter::Clock;

TEST(RepeatLimiter, FirstLineThenACountAtMostOncePerInterval) {
    common::RepeatLimiter limiter;
    std::vector<std::string> said;
    const auto say = [&](const std::string& line) { said.push_back(line); };
    const Clock::time_point t0{};

    limiter.occurred("bad 1", say, t0);
    // A flood within the first second says nothing more...
    for (int i = 2; i <= 1000; ++i) limiter.occurred("bad " + std::to_string(i), say, t0 + 999ms);
    EXPECT_EQ(said, std::vector<std::string>{"bad 1"});
    EXPECT_EQ(limiter.unsaid(), 999u);
    // ...until the interval has passed: one summary with the latest line and the count.
    limiter.occurred("bad 1001", say, t0 + 1000ms);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1], "bad 1001 (repeated 1000 times in the last 1.0 s)");

    // A count left when the repeats stop is said by a later tick, not before the interval.
    limiter.occurred("bad 1002", say, t0 + 1500ms);
    limiter.tick(say, t0 + 1999ms);
    EXPECT_EQ(said.size(), 2u);
    limiter.tick(say, t0 + 2500ms);
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[2], "bad 1002 (repeated 1 times in the last 1.5 s)");
    // Nothing left: ticks stay quiet.
    limiter.tick(say, t0 + 10s);
    EXPECT_EQ(said.size(), 3u);

    // When the source ends, what is left is said at once.
    limiter.occurred("bad 1003", say, t0 + 10s + 1ms);
    limiter.finish(say, t0 + 10s + 2ms);
    ASSERT_EQ(said.size(), 4u);
    EXPECT_EQ(said[3], "bad 1003 (repeated 1 times in the last 7.5 s)");
}

}  // namespace
