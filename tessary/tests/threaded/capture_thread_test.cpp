// The screens' capture threads with a scripted capture: frames reach the slot newest-first,
// a stopped screen's thread ends although no frame comes, a capture that ends on its own
// ends its thread, and dropping the owner leaves no thread running.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "tessary/data/video_renderer.hpp"

namespace {

using namespace tessary::data;
using namespace std::chrono_literals;

// A capture whose frames the test hands in.
struct Script {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<trevolt::CaptureFrame> frames;
    bool ended = false;
    int created = 0;
    int stopped = 0;
    bool fail_to_build = false;

    void push(std::uint8_t shade) {
        trevolt::BGRAFrame frame;
        frame.width = 1;
        frame.height = 1;
        frame.data = {shade, shade, shade, 255};
        {
            std::lock_guard lock(mutex);
            frames.push_back(trevolt::ImageFrame{std::move(frame)});
        }
        ready.notify_all();
    }
};

class ScriptedSession final : public CaptureSession {
public:
    explicit ScriptedSession(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    common::Expected<void, std::string> start() override { return {}; }
    common::RecvResult<trevolt::CaptureFrame> next_frame(std::chrono::nanoseconds timeout) override {
        std::unique_lock lock(script_->mutex);
        if (!script_->ready.wait_for(lock, timeout, [&] { return !script_->frames.empty(); })) {
            return common::RecvResult<trevolt::CaptureFrame>::failed(common::RecvError::Timeout);
        }
        auto frame = std::move(script_->frames.front());
        script_->frames.pop_front();
        return common::RecvResult<trevolt::CaptureFrame>::received(std::move(frame));
    }
    bool ended() const override {
        std::lock_guard lock(script_->mutex);
        return script_->ended;
    }
    void stop() override {
        std::lock_guard lock(script_->mutex);
        ++script_->stopped;
    }

private:
    std::shared_ptr<Script> script_;
};

CaptureFactory scripted(std::shared_ptr<Script> script) {
    return {[] {
                return common::Expected<std::vector<trevolt::CaptureTarget>, trevolt::TargetError>(
                    std::vector<trevolt::CaptureTarget>{trevolt::CaptureTarget::display({1, "A", 1, {1, 1}})});
            },
            [script](const trevolt::CaptureOptions&) -> common::Expected<std::unique_ptr<CaptureSession>, std::string> {
                std::lock_guard lock(script->mutex);
                if (script->fail_to_build) return std::string("NotSupported");
                ++script->created;
                return std::unique_ptr<CaptureSession>(std::make_unique<ScriptedSession>(script));
            }};
}

corvell::RenderingWindow source() {
    corvell::RenderingWindow r;
    r.id = 1;
    r.name = "A";
    r.friendly_name = "Monitor A";
    r.width = 1;
    r.height = 1;
    return r;
}

// Polls `done` for up to five seconds: a loaded machine gets time, a hang still fails.
template <class F>
bool within_seconds(F&& done) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

int stopped(Script& s) {
    std::lock_guard lock(s.mutex);
    return s.stopped;
}

TEST(CaptureThread, KeepsOnlyTheNewestFrame) {
    auto script = std::make_shared<Script>();
    ScreenCaptures captures(scripted(script));
    const auto renderer = captures.start({1}, source(), captures.list_targets().front());
    script->push(1);
    script->push(2);
    script->push(3);
    std::optional<CapturedFrame> newest;
    ASSERT_TRUE(within_seconds([&] {
        std::lock_guard lock(script->mutex);
        return script->frames.empty();
    }));
    ASSERT_TRUE(within_seconds([&] {
        if (auto f = renderer.latest_frame->take()) newest = std::move(f);
        return newest && newest->data[0] == 3;
    }));
    EXPECT_EQ(newest->width, 1u);
}

TEST(CaptureThread, AStoppedScreensThreadEndsWithoutAnotherFrame) {
    auto script = std::make_shared<Script>();
    common::PrintedLines lines;
    ScreenCaptures captures(scripted(script));
    const auto renderer = captures.start({1}, source(), captures.list_targets().front());
    ASSERT_EQ(captures.threads(), 1u);
    // The source shows nothing new; the screen goes.
    renderer.stop->store(true);
    ASSERT_TRUE(within_seconds([&] {
        captures.collect_ended();
        return captures.threads() == 0;
    }));
    EXPECT_EQ(stopped(*script), 1);  // the capture itself is stopped too
    const auto all = lines.lines();
    EXPECT_NE(std::find(all.begin(), all.end(), "Stopping screen capture for monitor: Monitor A"), all.end());
}

TEST(CaptureThread, ACaptureThatEndsOnItsOwnEndsItsThread) {
    auto script = std::make_shared<Script>();
    ScreenCaptures captures(scripted(script));
    (void)captures.start({1}, source(), captures.list_targets().front());
    {
        std::lock_guard lock(script->mutex);
        script->ended = true;  // the captured window closed
    }
    ASSERT_TRUE(within_seconds([&] {
        captures.collect_ended();
        return captures.threads() == 0;
    }));
    EXPECT_EQ(stopped(*script), 1);
}

TEST(CaptureThread, DroppingTheOwnerStopsAndJoinsEveryThread) {
    auto script = std::make_shared<Script>();
    std::vector<VideoRenderer> renderers;
    {
        ScreenCaptures captures(scripted(script));
        for (int i = 0; i < 3; ++i) renderers.push_back(captures.start({1}, source(), captures.list_targets().front()));
        ASSERT_TRUE(within_seconds([&] {
            std::lock_guard lock(script->mutex);
            return script->created == 3;
        }));
    }
    // Joined: every capture was stopped before the owner was gone.
    EXPECT_EQ(stopped(*script), 3);
    for (const auto& r : renderers) EXPECT_TRUE(r.stop->load());
}

TEST(CaptureThread, WithoutATargetNothingIsCaptured) {
    auto script = std::make_shared<Script>();
    ScreenCaptures captures(scripted(script));
    const auto renderer = captures.start({1}, source(), std::nullopt);
    EXPECT_EQ(captures.threads(), 0u);
    EXPECT_EQ(script->created, 0);
    EXPECT_FALSE(renderer.latest_frame->take().has_value());
}

TEST(CaptureThread, ACaptureThatCannotBeBuiltSaysSoAndEnds) {
    auto script = std::make_shared<Script>();
    script->fail_to_build = true;
    common::PrintedLines lines;
    ScreenCaptures captures(scripted(script));
    (void)captures.start({1}, source(), captures.list_targets().front());
    ASSERT_TRUE(within_seconds([&] {
        captures.collect_ended();
        return captures.threads() == 0;
    }));
    EXPECT_EQ(lines.lines(), std::vector<std::string>{"Failed to build capturer: NotSupported"});
}

}  // namespace
