#pragma once
// Time: frame time, the fixed-rate step and timers. Where the time comes from is a seam:
// the real clock for the program, a manual clock for tests that step virtual time exactly.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace ostrel {

using Duration = std::chrono::nanoseconds;

class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Time since an arbitrary start.
    virtual Duration now() = 0;
    // Returns once now() >= t.
    virtual void sleep_until(Duration t) = 0;
};

class RealClock final : public TimeSource {
public:
    RealClock() : start_(std::chrono::steady_clock::now()) {}
    Duration now() override { return std::chrono::steady_clock::now() - start_; }
    void sleep_until(Duration t) override;

private:
    std::chrono::steady_clock::time_point start_;
};

// Moves only when told to. sleep_until jumps straight to the requested time.
class ManualClock final : public TimeSource {
public:
    Duration now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void sleep_until(Duration t) override { set(t); }
    void set(Duration t) {
        std::lock_guard lock(mutex_);
        if (t > now_) now_ = t;
    }
    void advance(Duration d) {
        std::lock_guard lock(mutex_);
        now_ += d;
    }

private:
    std::mutex mutex_;
    Duration now_{0};
};

// Frame time. Inside the fixed-rate schedules it reads as the fixed step instead, so a
// system reads the same resource whichever schedule runs it.
struct Time {
    Duration delta{0};
    Duration elapsed{0};

    float delta_secs() const { return std::chrono::duration<float>(delta).count(); }
    double delta_secs_f64() const { return std::chrono::duration<double>(delta).count(); }
    float elapsed_secs() const { return std::chrono::duration<float>(elapsed).count(); }
    double elapsed_secs_f64() const { return std::chrono::duration<double>(elapsed).count(); }
};

// The fixed-rate clock: 15.625 ms steps, 64 a second, whatever the frame rate.
struct FixedTime {
    static constexpr Duration default_timestep{15'625'000};
    // Longest frame the fixed loop catches up on; beyond it time is dropped rather than
    // running a burst of steps after a stall.
    static constexpr Duration default_max_delta{250'000'000};

    Duration timestep = default_timestep;
    Duration max_delta = default_max_delta;
    Duration overstep{0};  // accumulated time not yet spent on steps
    Duration elapsed{0};   // total time of steps run
    std::uint64_t steps = 0;
};

enum class TimerMode { Once, Repeating };

class Timer {
public:
    Timer() = default;
    Timer(Duration duration, TimerMode mode) : duration_(duration), mode_(mode) {}
    static Timer from_seconds(double seconds, TimerMode mode) {
        return Timer(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)), mode);
    }

    Timer& tick(Duration delta);

    bool finished() const { return finished_; }
    bool just_finished() const { return times_finished_this_tick_ > 0; }
    std::uint32_t times_finished_this_tick() const { return times_finished_this_tick_; }
    Duration elapsed() const { return elapsed_; }
    Duration duration() const { return duration_; }
    Duration remaining() const { return duration_ - elapsed_; }
    float fraction() const;
    TimerMode mode() const { return mode_; }

    void reset() {
        elapsed_ = Duration{0};
        finished_ = false;
        times_finished_this_tick_ = 0;
    }
    void set_duration(Duration d) { duration_ = d; }
    void pause() { paused_ = true; }
    void unpause() { paused_ = false; }
    bool paused() const { return paused_; }

private:
    Duration duration_{0};
    Duration elapsed_{0};
    TimerMode mode_ = TimerMode::Once;
    bool finished_ = false;
    bool paused_ = false;
    std::uint32_t times_finished_this_tick_ = 0;
};

}  // namespace ostrel
