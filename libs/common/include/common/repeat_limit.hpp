#pragma once
// Keeps one repeated warning from flooding the output: the first occurrence is said at once,
// later ones are counted and said as one summary line at most once per interval.
//
//     common::RepeatLimiter short_datagrams;
//     short_datagrams.occurred("OpenTrack UDP packet too short: 3 bytes (expected 48)",
//                              [&](const std::string& line) { log->warn(line); });
//
// gives, for 100 000 such datagrams a second, the first line and then one line a second like
// "OpenTrack UDP packet too short: 5 bytes (expected 48) (repeated 99812 times in the last 1.0 s)".
// A count still unsaid when the repeats stop is said by the next `occurred` or by `tick`, which
// a loop that wakes up anyway can call.
//
// One owner at a time: no lock of its own.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace common {

class RepeatLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit RepeatLimiter(Clock::duration interval = std::chrono::seconds(1)) : interval_(interval) {}

    // One more occurrence of the warning `line`; `say` gets what is to be printed now, if anything.
    template <class Say>
    void occurred(std::string_view line, Say&& say, Clock::time_point now = Clock::now()) {
        if (!last_said_) {
            last_said_ = now;
            say(std::string(line));
            return;
        }
        ++unsaid_;
        latest_.assign(line);
        if (now - *last_said_ >= interval_) say_summary(now, say);
    }

    // Says the count still unsaid once the interval since the last line has passed.
    template <class Say>
    void tick(Say&& say, Clock::time_point now = Clock::now()) {
        if (unsaid_ > 0 && last_said_ && now - *last_said_ >= interval_) say_summary(now, say);
    }

    // Says the count still unsaid now, whatever the interval: the repeats are over (the
    // source closed), and the count would otherwise never be said.
    template <class Say>
    void finish(Say&& say, Clock::time_point now = Clock::now()) {
        if (unsaid_ > 0 && last_said_) say_summary(now, say);
    }

    // Occurrences not said yet.
    std::size_t unsaid() const { return unsaid_; }

private:
    template <class Say>
    void say_summary(Clock::time_point now, Say& say) {
        const double seconds = std::chrono::duration<double>(now - *last_said_).count();
        std::string line = latest_ + " (repeated " + std::to_string(unsaid_) + " times in the last " +
                           format_seconds(seconds) + " s)";
        unsaid_ = 0;
        last_said_ = now;
        say(std::move(line));
    }

    static std::string format_seconds(double seconds);

    Clock::duration interval_;
    std::optional<Clock::time_point> last_said_;
    std::size_t unsaid_ = 0;
    std::string latest_;
};

}  // namespace common
