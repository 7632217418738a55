// Clicks into windows on their own thread: the engine's call never waits for a replay, the
// clicks go in one after another in the order they were asked for (the next press only
// after the release before it, each held down), and the end of the app neither waits out
// a hold nor leaves a button down.

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "tessary/data/window_clicks.hpp"

namespace {

using namespace std::chrono_literals;
using tessary::data::WindowClick;
using tessary::data::WindowClicks;
using wendle::InputEventKind;
namespace kind = wendle::input_event_kind;
using Clock = std::chrono::steady_clock;

// A replay that keeps what it is asked to do, and can hold the first press up at a gate.
class Replay {
public:
    struct Event {
        InputEventKind kind;
        std::uint64_t window = 0;
        Clock::time_point at;
    };

    explicit Replay(bool gated = false) : gate_open_(!gated) {}

    tessary::data::InputReplay::SimulateOnWindow function() {
        return [this](const InputEventKind& k, const wendle::WindowTarget& t) { return replay(k, t); };
    }
    tessary::data::WindowSizes sizes() const {
        return {[](std::uint64_t) { return std::optional<glm::uvec2>(glm::uvec2(400, 300)); }};
    }

    void open_gate() {
        {
            const std::lock_guard lock(mutex_);
            gate_open_ = true;
        }
        changed_.notify_all();
    }
    // Whether the replay waits at the gate now.
    bool wait_until_at_gate() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return at_gate_; });
    }
    // What was replayed, once `count` events were (or after a while, when they never are).
    std::vector<Event> events(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 20s, [&] { return events_.size() >= count; });
        return events_;
    }

private:
    common::Expected<void, wendle::SimulateError> replay(const InputEventKind& k, const wendle::WindowTarget& t) {
        std::unique_lock lock(mutex_);
        at_gate_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return gate_open_; });
        at_gate_ = false;
        events_.push_back({k, std::get<wendle::WindowTarget::Handle>(t.target).id, Clock::now()});
        changed_.notify_all();
        return {};
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool gate_open_;
    bool at_gate_ = false;
    std::vector<Event> events_;
};

bool is_press(const Replay::Event& e) { return std::holds_alternative<kind::ButtonPressAt>(e.kind); }
bool is_release(const Replay::Event& e) { return std::holds_alternative<kind::ButtonReleaseAt>(e.kind); }

TEST(WindowClicks, AskingForAClickNeverWaitsForTheReplay) {
    Replay replay(true);
    WindowClicks clicks(replay.function(), replay.sizes());
    clicks.click({1, "first", {0.5f, 0.5f}});
    ASSERT_TRUE(replay.wait_until_at_gate());
    // The first press is stuck in the replay: more clicks are still taken at once.
    clicks.click({2, "second", {0.5f, 0.5f}});
    clicks.click({3, "third", {0.5f, 0.5f}});
    EXPECT_TRUE(replay.events(0).empty());
    replay.open_gate();
    EXPECT_EQ(replay.events(6).size(), 6u);
}

TEST(WindowClicks, ClicksGoInOneAfterAnotherEachHeldDown) {
    Replay replay;
    WindowClicks clicks(replay.function(), replay.sizes());
    // Five quick clicks in one go, as from one frame, and one more while the first is held.
    for (std::uint32_t w = 1; w <= 5; ++w) clicks.click({w, "window", {0.25f, 0.5f}});
    ASSERT_GE(replay.events(1).size(), 1u);
    clicks.click({6, "window", {0.25f, 0.5f}});

    const auto got = replay.events(12);
    ASSERT_EQ(got.size(), 12u);
    for (std::size_t i = 0; i < got.size(); i += 2) {
        SCOPED_TRACE(i / 2);
        const auto& press = got[i];
        const auto& release = got[i + 1];
        ASSERT_TRUE(is_press(press));
        ASSERT_TRUE(is_release(release)) << "no press comes between a press and its release";
        EXPECT_EQ(press.kind, InputEventKind(kind::ButtonPressAt{wendle::HookButton::left(), 100, 150}));
        EXPECT_EQ(press.window, i / 2 + 1) << "in the order asked for";
        EXPECT_EQ(release.window, press.window);
        EXPECT_GE(release.at - press.at, 95ms) << "the button stays down a moment";
    }
}

TEST(WindowClicks, TheEndOfTheAppLetsTheHeldButtonUpAtOnceAndSaysWhatItDrops) {
    Replay replay;
    common::PrintedLines lines;
    std::optional<WindowClicks> clicks;
    // A hold far longer than any test: an end that waited it out would never come.
    clicks.emplace(replay.function(), replay.sizes(), std::chrono::hours(1));
    clicks->click({1, "held", {0.5f, 0.5f}});
    clicks->click({2, "waiting", {0.5f, 0.5f}});
    clicks->click({3, "waiting too", {0.5f, 0.5f}});
    ASSERT_EQ(replay.events(1).size(), 1u);

    auto ended = std::async(std::launch::async, [&] { clicks.reset(); });
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready) << "the end waits for the hold";
    const auto got = replay.events(2);
    ASSERT_EQ(got.size(), 2u) << "the click under way is finished; the waiting ones are not started";
    EXPECT_TRUE(is_release(got[1]));
    EXPECT_EQ(got[1].window, 1u);
    EXPECT_EQ(lines.lines(), std::vector<std::string>{"Ending with 2 clicks into windows not replayed"});
}

}  // namespace
