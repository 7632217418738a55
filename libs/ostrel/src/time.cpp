/*
 * Waits on the real clock and advances timers, which count the cycles they complete.
 */
#include "ostrel/time.hpp"

#include <thread>

namespace ostrel {

void RealClock::sleep_until(Duration t) {
    const auto now_t = now();
    if (t > now_t) std::this_thread::sleep_for(t - now_t);
}

Timer& Timer::tick(Duration delta) {
    times_finished_this_tick_ = 0;
    if (paused_) return *this;
    if (mode_ == TimerMode::Once && finished_) return *this;
    // A repeating timer counts as finished only in the tick that completed a cycle.
    if (mode_ == TimerMode::Repeating) finished_ = false;
    elapsed_ += delta;
    if (elapsed_ < duration_) return *this;
    finished_ = true;
    if (mode_ == TimerMode::Repeating && duration_ > Duration{0}) {
        // With a duration of 10 and 33 elapsed, the timer finished 3 times and 3 carry over into
        // the next cycle.
        times_finished_this_tick_ = static_cast<std::uint32_t>(elapsed_ / duration_);
        elapsed_ %= duration_;
    } else {
        times_finished_this_tick_ = 1;
        // Capped so that fraction ends at 1. A repeating timer with zero duration comes here too,
        // which avoids dividing by zero.
        elapsed_ = duration_;
    }
    return *this;
}

float Timer::fraction() const {
    if (duration_ <= Duration{0}) return 1.0f;
    return std::chrono::duration<float>(elapsed_) / std::chrono::duration<float>(duration_);
}

}  // namespace ostrel
