// The screens' capture threads with a scripted capture: frames reach the slot newest-first,
// their buffers go round through the capture's pool, a stopped screen's thread ends
// although no frame comes, a capture that ends on its own ends its thread, and dropping the
// owner leaves no thread running.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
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
    // Where frames' buffers come from, as the capture package's grabber takes them; none:
    // each frame gets a new one.
    std::shared_ptr<trevolt::FramePool> pool;

    trevolt::BGRAFrame frame(std::uint8_t shade, std::int32_t width = 1, std::int32_t height = 1) {
        trevolt::BGRAFrame frame;
        frame.width = width;
        frame.height = height;
        const auto bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        frame.data = pool ? pool->take(bytes) : std::vector<std::uint8_t>(bytes);
        std::fill(frame.data.begin(), frame.data.end(), shade);
        return frame;
    }

    void push(std::uint8_t shade, std::int32_t width = 1, std::int32_t height = 1) {
        std::vector<trevolt::BGRAFrame> one;
        one.push_back(frame(shade, width, height));
        push_frames(std::move(one));
    }

    void push_frames(std::vector<trevolt::BGRAFrame> made) {
        {
            std::lock_guard lock(mutex);
            for (auto& f : made) frames.push_back(trevolt::ImageFrame{std::move(f)});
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
    std::shared_ptr<trevolt::FramePool> frame_pool() const override { return script_->pool; }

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
    script->pool = std::make_shared<trevolt::FramePool>();
    ScreenCaptures captures(scripted(script));
    const auto renderer = captures.start({1}, source(), captures.list_targets().front());
    // All three buffers are taken before the thread can give one back, so none is used twice.
    std::vector<trevolt::BGRAFrame> made;
    for (std::uint8_t shade = 1; shade <= 3; ++shade) made.push_back(script->frame(shade));
    script->push_frames(std::move(made));
    // The two frames nobody took were replaced, and their buffers went back to the pool.
    ASSERT_TRUE(within_seconds([&] { return script->pool->spares() == 2; }));
    const auto newest = renderer.latest_frame->take();
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(newest->data, std::vector<std::uint8_t>(4, 3));
    EXPECT_EQ(newest->width, 1u);
}

// Plays the engine's part for one frame: waits for it, checks it is `shade` all over at
// `width` x 1, shows it in place of `shown` and gives the former pixels back.
void show_next(FrameSlot& slot, common::ByteBuffer& shown, std::uint8_t shade, std::uint32_t width) {
    std::optional<CapturedFrame> frame;
    ASSERT_TRUE(within_seconds([&] { return (frame = slot.take()).has_value(); })) << int(shade);
    EXPECT_EQ(frame->width, width);
    EXPECT_EQ(frame->data, std::vector<std::uint8_t>(std::size_t{width} * 4, shade));
    shown.swap(frame->data);
    slot.give_back(std::move(frame->data));
}

TEST(CaptureThread, BuffersGoRoundInsteadOfBeingMadePerFrame) {
    auto script = std::make_shared<Script>();
    script->pool = std::make_shared<trevolt::FramePool>();
    ScreenCaptures captures(scripted(script));
    const auto renderer = captures.start({1}, source(), captures.list_targets().front());
    common::ByteBuffer shown(4, 0x80);  // the screen's grey before the first frame

    // Frame by frame, the way a screen keeping up sees them: after the first two, every
    // grab reuses a buffer the screen gave back (its first grey pixels among them).
    for (std::uint8_t shade = 1; shade <= 20; ++shade) {
        script->push(shade);
        show_next(*renderer.latest_frame, shown, shade, 1);
    }
    EXPECT_LE(script->pool->buffers_made(), 3u);

    // The source is resized: every frame still arrives whole and in its colour, and buffers
    // of the new size go round in turn.
    const auto made = script->pool->buffers_made();
    for (std::uint8_t shade = 21; shade <= 40; ++shade) {
        script->push(shade, 2);
        show_next(*renderer.latest_frame, shown, shade, 2);
    }
    EXPECT_LE(script->pool->buffers_made() - made, 3u);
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

// The system gives no thread (too many of everything on the machine): that screen stays grey
// with one line, and the program goes on, with further screens captured as usual.
TEST(CaptureThread, AThreadThatCannotStartIsOnlyThatScreensError) {
    auto script = std::make_shared<Script>();
    common::PrintedLines lines;
    bool refuse = true;
    ScreenCaptures captures(scripted(script), [&](std::function<void()> body) {
        if (refuse) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    });
    const auto refused = captures.start({1}, source(), captures.list_targets().front());
    EXPECT_EQ(captures.threads(), 0u);
    const auto all = lines.lines();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].rfind("Failed to start screen capture for monitor: Monitor A: ", 0), 0u) << all[0];
    EXPECT_FALSE(refused.latest_frame->take().has_value());

    refuse = false;
    const auto captured = captures.start({2}, source(), captures.list_targets().front());
    EXPECT_EQ(captures.threads(), 1u);
    script->push(7);
    EXPECT_TRUE(within_seconds([&] { return captured.latest_frame->take().has_value(); }));
}

}  // namespace
