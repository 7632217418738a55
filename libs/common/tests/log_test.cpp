#include "common/log.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

using spdlog::level::level_enum;

TEST(LogFilter, LongestTargetWins) {
    struct Case {
        const char* filter;
        const char* target;
        level_enum expected;
    };
    const Case cases[] = {
        {"", "a", spdlog::level::info},                                      // nothing set: info
        {"debug", "a::b", spdlog::level::debug},                             // bare level is the default
        {"debug,a=off", "a::b", spdlog::level::off},                         // a target covers its children
        {"debug,a=off", "ab", spdlog::level::debug},                         // but not names that only share a prefix
        {"a=off,a::b=warn", "a::b::c", spdlog::level::warn},                 // the longest match wins
        {"a::b=warn,a=off", "a::b", spdlog::level::warn},                    // whatever the order
        {"a=nonsense,error", "a", spdlog::level::err},                       // a bad directive is skipped
        {"tessary::ar_server", "tessary::ar_server", spdlog::level::trace},  // a bare target logs everything
        {" info , x = DEBUG ", "x", spdlog::level::debug},                   // spaces and case are forgiven
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::log::level_for(c.filter, c.target), c.expected) << c.filter << " / " << c.target;
    }
}

TEST(LogFilter, EnvironmentIsUsedOnlyWhenItParsesCompletely) {
    struct Case {
        const char* env;  // nullptr: unset
        level_enum expected;
    };
    const Case cases[] = {
        {nullptr, spdlog::level::debug},             // unset: the default
        {"", spdlog::level::debug},                  // empty: the default
        {"warn", spdlog::level::warn},               // valid: used
        {"warn,x=loud", spdlog::level::debug},       // one bad part spoils the whole variable
        {"\xff", spdlog::level::debug},              // not text: would have named a target
        {"warn,caf\xe9=off", spdlog::level::debug},  // valid directives around bytes that are no text
    };
    auto log = common::log::get("tests::env");
    for (const auto& c : cases) {
        if (c.env) {
            setenv("SPDLOG_LEVEL", c.env, 1);
        } else {
            unsetenv("SPDLOG_LEVEL");
        }
        common::log::init_from_env("debug");
        EXPECT_EQ(log->level(), c.expected) << (c.env ? c.env : "(unset)");
    }
    unsetenv("SPDLOG_LEVEL");
    common::log::set_filter("info");
}

TEST(LogConsole, ColoursTheWholeLineByLevelOnlyWhenAsked) {
    struct Case {
        spdlog::color_mode mode;
        bool coloured;
    };
    const Case cases[] = {
        {spdlog::color_mode::always, true},
        {spdlog::color_mode::never, false},
        {spdlog::color_mode::automatic, false},  // a file is no terminal
    };
    for (const auto& c : cases) {
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        spdlog::logger logger("tests::colour", common::log::console_sink(file, c.mode));
        logger.warn("disk {} full", "is");
        logger.flush();
        std::rewind(file);
        std::string out;
        char buffer[256];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) out.append(buffer, n);
        std::fclose(file);
        const std::string line = "WARN [tests::colour] disk is full";
        if (!c.coloured) {
            EXPECT_EQ(out, line + "\n");
            continue;
        }
        // Only colour codes before the level, one reset after the message, none in between.
        const auto at = out.find(line);
        ASSERT_NE(at, std::string::npos) << out;
        ASSERT_GT(at, 0u);
        EXPECT_EQ(out.substr(0, 2), "\x1b[");
        EXPECT_EQ(out[at - 1], 'm');
        EXPECT_EQ(out.substr(at + line.size()), "\x1b[m\n");
    }
}

TEST(LogCapture, SeesLinesInConsoleFormatFromAnyThread) {
    common::log::set_filter("info,quiet=off");
    common::log::Capture capture;
    auto log = common::log::get("tests::capture");
    log->info("hello {}", 42);
    common::log::get("quiet")->error("must not appear");
    std::thread([] { common::log::get("tests::other")->warn("from a thread"); }).join();
    log->debug("below the filter");

    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "INFO [tests::capture] hello 42");
    EXPECT_EQ(lines[1], "WARN [tests::other] from a thread");
}

TEST(LogFilter, ChangingTheFilterReachesExistingLoggers) {
    auto log = common::log::get("tests::late");
    common::log::set_filter("off");
    common::log::Capture capture;
    log->error("hidden");
    common::log::set_filter("tests=debug,off");
    log->debug("shown");
    EXPECT_FALSE(capture.contains("hidden"));
    EXPECT_TRUE(capture.contains("DEBUG [tests::late] shown"));
    common::log::set_filter("info");
}

}  // namespace
