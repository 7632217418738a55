/*
 * Runs common::print_line against two kinds of capture: gtest's own for the real standard output,
 * and common::PrintedLines, which takes the lines while it is in scope and gives them back as a
 * list, a text or a count. One death test covers common::fatal.
 */
#include "common/print.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/fatal.hpp"

namespace {

TEST(PrintLine, StandardOutputGetsTheLineWithItsBreak) {
    // The one place that looks at the real output: every other test swaps the sink.
    ::testing::internal::CaptureStdout();
    common::print_line("Closed");
    common::print_line("Local IP address: {}", "127.0.0.1");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Closed\nLocal IP address: 127.0.0.1\n");
}

TEST(PrintLine, TextWithoutArgumentsIsPrintedAsItIs) {
    common::PrintedLines printed;
    common::print_line("Got message: {\"Ping\":null}");
    EXPECT_EQ(printed.lines(), std::vector<std::string>{"Got message: {\"Ping\":null}"});
}

TEST(PrintLine, CaptureEndsWithItsScopeAndNests) {
    common::PrintedLines outer;
    {
        // The inner capture takes over while it lives and hands back to the outer one at the
        // closing brace, so `outer` does not see "inner".
        common::PrintedLines inner;
        common::print_line("inner");
        EXPECT_EQ(inner.text(), "inner\n");
    }
    common::print_line("outer");
    EXPECT_EQ(outer.lines(), std::vector<std::string>{"outer"});
}

TEST(PrintLine, LinesOfManyThreadsArriveWhole) {
    common::PrintedLines printed;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) common::print_line("thread {} line {}", t, i);
        });
    }
    // Joining first makes the total exact: 4 threads of 200 lines give 800.
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(printed.lines().size(), 800u);
    EXPECT_EQ(printed.count("thread 3 line 199"), 1u);
    EXPECT_TRUE(printed.wait_for("thread 0 line 0"));
}

TEST(FatalDeathTest, WritesTheMessageAndAborts) {
    EXPECT_DEATH(common::fatal("tried to get unloaded settings"), "^fatal: tried to get unloaded settings\n");
}

}  // namespace
