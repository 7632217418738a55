#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "common/log.hpp"
#include "common/print.hpp"
#include "trevolt/capturer.hpp"
#include "trevolt/frame_pool.hpp"
#include "trevolt/monitors.hpp"
#include "trevolt/targets.hpp"
#include "xvfb_desk.hpp"

namespace {

using namespace std::chrono_literals;
using trevolt::testing::Desk;
using trevolt::testing::HelperWindow;

std::optional<trevolt::CaptureTarget> display_called(const std::string& name) {
    auto targets = trevolt::list_targets();
    if (!targets) return std::nullopt;
    for (const auto& t : *targets) {
        if (t.is_display() && t.info.title == name) return t;
    }
    return std::nullopt;
}

std::optional<trevolt::CaptureTarget> window_titled(const std::string& title) {
    auto targets = trevolt::list_targets();
    if (!targets) return std::nullopt;
    for (const auto& t : *targets) {
        if (!t.is_display() && t.info.title == title) return t;
    }
    return std::nullopt;
}

// The next image; none when none comes within a generous wait.
std::optional<trevolt::BGRAFrame> next_image(trevolt::ScreenCapturer& c, std::chrono::nanoseconds wait = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        auto frame = c.next_frame(100ms);
        if (!frame) continue;
        if (auto* image = std::get_if<trevolt::ImageFrame>(&*frame))
            return std::get<trevolt::BGRAFrame>(std::move(*image));
    }
    return std::nullopt;
}

// A capturer made and started with these options; empty, with the test failed, where either
// step failed.
std::optional<trevolt::ScreenCapturer> started(trevolt::CaptureOptions options) {
    auto capturer = trevolt::ScreenCapturer::create(std::move(options));
    if (!capturer.ok()) {
        ADD_FAILURE() << "the capturer was not made";
        return std::nullopt;
    }
    if (!capturer->start().ok()) {
        ADD_FAILURE() << "the capture did not start";
        return std::nullopt;
    }
    return std::move(*capturer);
}

template <class F>
bool eventually(F&& done, std::chrono::nanoseconds wait = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

bool all_opaque(const trevolt::BGRAFrame& f) {
    for (std::size_t i = 3; i < f.data.size(); i += 4) {
        if (f.data[i] != 0xFF) return false;
    }
    return true;
}

TEST(Targets, ListMonitorsByTheSharedIdAndNoWindowOfThisProcess) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    desk.painter->plain_window("own window");
    auto monitors = trevolt::list_display_monitors();
    auto targets = trevolt::list_targets();
    ASSERT_TRUE(monitors.ok());
    ASSERT_TRUE(targets.ok()) << trevolt::text(targets.error());
    ASSERT_EQ(targets->size(), monitors->size());  // displays only: every window here is ours
    for (std::size_t i = 0; i < monitors->size(); ++i) {
        const auto& t = (*targets)[i];
        EXPECT_TRUE(t.is_display());
        EXPECT_EQ(t.info.target_id, (*monitors)[i].id);
        EXPECT_EQ(t.info.title, (*monitors)[i].name);
    }
    const auto right = display_called("RIGHT");
    ASSERT_TRUE(right);
    EXPECT_EQ(right->info.size, (trevolt::TargetSize{960, 1080}));
    // The primary is the flagged monitor at (0, 0), even though the screen's own output
    // monitor holds that point too.
    auto primary = trevolt::primary_display();
    ASSERT_TRUE(primary.ok());
    EXPECT_EQ(primary->title, "LEFT");
    EXPECT_TRUE(trevolt::capture_supported().value());
}

TEST(DisplayCapture, GivesThePaintedColourOpaqueInTheRequestedByteOrder) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    struct Case {
        const char* monitor;
        std::uint8_t pixel_format;
        std::optional<trevolt::CaptureArea> crop;
        std::int32_t width, height;
        std::array<std::uint8_t, 4> first;
    };
    const Case cases[] = {
        {"RIGHT", 1, {}, 960, 1080, {0xA0, 0xB0, 0xC0, 0xFF}},  // the program's format: red first
        {"RIGHT", 3, {}, 960, 1080, {0xC0, 0xB0, 0xA0, 0xFF}},  // blue first
        {"LEFT", 1, {}, 960, 1080, {0x11, 0x22, 0x33, 0xFF}},
        // A crop rounded up one row past the monitor is cut to the monitor.
        {"LEFT", 1, trevolt::CaptureArea{0, 0, 960, 1081}, 960, 1080, {0x11, 0x22, 0x33, 0xFF}},
        {"RIGHT", 1, trevolt::CaptureArea{100, 200, 64, 32}, 64, 32, {0xA0, 0xB0, 0xC0, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.monitor) + " format " + std::to_string(c.pixel_format));
        trevolt::CaptureOptions options;
        options.target = display_called(c.monitor);
        ASSERT_TRUE(options.target);
        options.pixel_format = c.pixel_format;
        options.crop = c.crop;
        options.show_cursor = false;
        auto capturer = started(options);
        ASSERT_TRUE(capturer);
        auto frame = next_image(*capturer);
        capturer->stop();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->width, c.width);
        EXPECT_EQ(frame->height, c.height);
        ASSERT_EQ(frame->data.size(), std::size_t(c.width) * std::size_t(c.height) * 4);
        EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), frame->data.begin()));
        EXPECT_TRUE(all_opaque(*frame));
    }
}

TEST(DisplayCapture, WithoutATargetCapturesThePrimaryDisplay) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    trevolt::CaptureOptions options;
    options.show_cursor = false;
    EXPECT_EQ(trevolt::capture_area(options), (trevolt::CaptureArea{0, 0, 960, 1080}));
    auto capturer = started(options);
    ASSERT_TRUE(capturer);
    auto frame = next_image(*capturer);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 960);
    EXPECT_EQ(frame->data[0], 0x11);
}

TEST(DisplayCapture, ThePrimaryIsTheMonitorRandrFlagsWhereverItLies) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    // The user makes the right-hand monitor primary; the one at (0, 0) is no longer.
    desk.x.remove_monitor("LEFT");
    desk.x.remove_monitor("RIGHT");
    desk.x.add_monitor("RIGHT", {960, 0}, {960, 1080}, true);
    desk.x.add_monitor("LEFT", {0, 0}, {960, 1080}, false);
    const auto monitors = trevolt::list_display_monitors();
    ASSERT_TRUE(monitors.ok());
    for (const auto& m : *monitors) EXPECT_EQ(m.is_primary, m.name == "RIGHT") << m.name;
    auto primary = trevolt::primary_display();
    ASSERT_TRUE(primary.ok());
    EXPECT_EQ(primary->title, "RIGHT");
    trevolt::CaptureOptions options;
    options.show_cursor = false;
    auto capturer = started(options);
    ASSERT_TRUE(capturer);
    auto frame = next_image(*capturer);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->data[0], 0xA0);  // the right-hand monitor's colour
}

// A window of another process, 320x240 in one colour, and options aimed at it.
class WindowCapture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desk.x.ok()) << desk.x.error();
        ASSERT_TRUE(helper.emplace("helper window", 320, 240, 0x405060).ready());
        target = window_titled("helper window");
        ASSERT_TRUE(target);
        options.target = target;
        options.show_cursor = false;
    }

    Desk desk;
    std::optional<HelperWindow> helper;
    std::optional<trevolt::CaptureTarget> target;
    trevolt::CaptureOptions options;
};

TEST_F(WindowCapture, FollowsTheWindowAndEndsWithOneClosedLine) {
    EXPECT_EQ(target->info.size, (trevolt::TargetSize{320, 240}));
    auto capturer = started(options);
    ASSERT_TRUE(capturer);
    auto frame = next_image(*capturer);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 320);
    EXPECT_EQ(frame->height, 240);
    EXPECT_EQ(frame->data[0], 0x40);
    EXPECT_EQ(frame->data[2], 0x60);

    // Moved and then covered by a window of another colour: still the window's own pixels.
    desk.painter->move(target->info.handle, 1200, 500);
    desk.painter->fill(1100, 400, 600, 500, 0xFFFFFF);
    (void)capturer->next_frame(0ns);
    (void)capturer->next_frame(0ns);
    frame = next_image(*capturer);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->data[0], 0x40);
    EXPECT_EQ(frame->data[(240 * 320 - 1) * 4 + 2], 0x60);

    common::PrintedLines captured;
    helper->close_window();
    const bool ended = eventually([&] { return capturer->session_ended(); });
    const std::string out = captured.text();
    ASSERT_TRUE(ended);
    EXPECT_EQ(out, "Closed\n");
    EXPECT_EQ(capturer->session_end(), trevolt::SessionEnd::TargetClosed);
    // Nothing more comes; the wait is bounded instead of hanging.
    while (capturer->next_frame(0ns)) {}
    auto after = capturer->next_frame(50ms);
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), common::RecvError::Timeout);
    capturer->stop();
}

TEST_F(WindowCapture, ACropOffTheWindowSaysSoOncePerSpell) {
    options.crop = trevolt::CaptureArea{400, 300, 64, 64};  // below and right of the window
    common::PrintedLines printed;
    auto capturer = started(options);
    ASSERT_TRUE(capturer);
    const auto failures = [&] {
        const auto lines = printed.lines();
        return std::count(lines.begin(), lines.end(), "Failed to crop buffer");
    };
    ASSERT_TRUE(eventually([&] { return failures() == 1; }));
    // Many more grabs fail meanwhile, and say nothing more.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(failures(), 1);
    EXPECT_FALSE(capturer->next_frame(0ns).ok());

    // The window grows under the crop: frames come; it shrinks again: a second line.
    desk.painter->resize(target->info.handle, 640, 480);
    auto frame = next_image(*capturer);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 64);
    desk.painter->resize(target->info.handle, 320, 240);
    EXPECT_TRUE(eventually([&] { return failures() == 2; }));
    EXPECT_FALSE(capturer->session_ended());
    capturer->stop();
}

TEST(Capture, ALostDisplayEndsOnlyItsOwnSession) {
    // Two desktops, each with a capture session on its own connection.
    Desk doomed;
    ASSERT_TRUE(doomed.x.ok()) << doomed.x.error();
    trevolt::CaptureOptions left;
    left.target = display_called("LEFT");
    ASSERT_TRUE(left.target);
    auto lost = started(left);
    ASSERT_TRUE(lost);
    ASSERT_TRUE(next_image(*lost));

    fixture::Xvfb other;  // DISPLAY names this one from here on
    ASSERT_TRUE(other.ok()) << other.error();
    auto kept = started({});
    ASSERT_TRUE(kept);
    ASSERT_TRUE(next_image(*kept));

    // The program says it once for all its connections; each connection's own note is a
    // debug line.
    common::log::set_filter("info,xlink=debug");
    common::log::Capture log;
    common::PrintedLines printed;
    doomed.x.kill_server();
    ASSERT_TRUE(eventually([&] { return lost->session_ended(); }));
    EXPECT_EQ(lost->session_end(), trevolt::SessionEnd::DisplayLost);
    EXPECT_TRUE(log.contains("DEBUG [xlink] lost the connection to the X display " + doomed.x.display_name()));
    common::log::set_filter("info");
    EXPECT_EQ(printed.text(), "");  // no window closed
    lost->stop();

    // The other desktop's session goes on delivering frames, and the process with it.
    (void)kept->next_frame(0ns);
    trevolt::testing::Painter on_other;
    on_other.fill(0, 0, 64, 64, 0x445566);
    EXPECT_TRUE(next_image(*kept));
    EXPECT_FALSE(kept->session_ended());
    kept->stop();
}

// RandR changes a captured monitor: a new mode is followed (the frames take its size). A
// removal stops the frames with one line, and the session sleeps instead of looking at its
// rate; when a monitor of that name is back, what it shows now is grabbed, with one line.
TEST(DisplayCapture, FollowsAMonitorsNewModeAndWaitsForItWhileItIsRemoved) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    trevolt::CaptureOptions whole;
    whole.target = display_called("screen");  // the output's own monitor
    ASSERT_TRUE(whole.target);
    whole.show_cursor = false;
    auto on_screen = started(whole);
    ASSERT_TRUE(on_screen);
    auto frame = next_image(*on_screen);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 1920);

    ASSERT_TRUE(desk.x.set_output_mode({1280, 720}));
    EXPECT_TRUE(eventually([&] {
        frame = next_image(*on_screen, 1s);
        return frame && frame->width == 1280 && frame->height == 720;
    }));
    EXPECT_FALSE(on_screen->session_ended());
    on_screen->stop();

    trevolt::CaptureOptions right;
    right.target = display_called("RIGHT");
    ASSERT_TRUE(right.target);
    right.fps = 240;
    right.pixel_format = trevolt::kPixelFormatBgra;
    auto on_right = started(right);
    ASSERT_TRUE(on_right);
    ASSERT_TRUE(next_image(*on_right));
    common::PrintedLines printed;
    const std::string gone = "Monitor RIGHT is gone: its screen keeps its last picture\n";
    desk.x.remove_monitor("RIGHT");
    ASSERT_TRUE(eventually([&] { return printed.text() == gone; })) << printed.text();
    // 120 looks at the rate; gone, the monitor is looked for on RandR's news, else once a second.
    const auto looks = on_right->looks();
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(on_right->looks() - looks, 3u);

    // Painted over while gone, then back under its name: the new picture comes.
    const auto delivered = on_right->frames_delivered();
    desk.painter->repaint(desk.right, 0x345678);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(on_right->frames_delivered(), delivered);
    desk.x.add_monitor("RIGHT", {960, 0}, {960, 1080});
    const bool back = eventually([&] {
        frame = next_image(*on_right, 1s);
        return frame && frame->data[0] == 0x78 && frame->data[2] == 0x34;
    });
    EXPECT_TRUE(back);
    EXPECT_EQ(printed.text(), gone + "Monitor RIGHT is back: its screen shows it again\n");
    EXPECT_FALSE(on_right->session_ended());
    on_right->stop();
}

// A server without the DAMAGE extension reports no drawing: every look grabs, so each change
// of a still monitor is seen.
TEST(DisplayCapture, FollowsEveryChangeOnAServerWithoutDamage) {
    Desk desk({"-extension", "DAMAGE"});
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    int opcode = 0, event = 0, error = 0;
    ASSERT_FALSE(XQueryExtension(desk.painter->display(), "DAMAGE", &opcode, &event, &error));
    trevolt::CaptureOptions options;
    options.target = display_called("RIGHT");
    ASSERT_TRUE(options.target);
    options.show_cursor = false;
    options.pixel_format = trevolt::kPixelFormatBgra;
    auto capturer = started(options);
    ASSERT_TRUE(capturer);
    ASSERT_TRUE(next_image(*capturer));
    for (unsigned long blue = 1; blue <= 10; ++blue) {
        SCOPED_TRACE(blue);
        desk.painter->repaint(desk.right, 0x204000 + blue);
        ASSERT_TRUE(eventually([&] {
            auto frame = next_image(*capturer, 1s);
            return frame && frame->data[0] == blue && frame->data[1] == 0x40;
        }));
    }
    capturer->stop();
}

TEST(Capture, MissingTargetsAreErrorsNotExits) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    struct Case {
        trevolt::CaptureTarget target;
        trevolt::StartError::Kind expected;
    };
    const Case cases[] = {
        {trevolt::CaptureTarget::window({0x7ffffff, "", 0x7ffffff, {}}), trevolt::StartError::Kind::TargetNotFound},
        {trevolt::CaptureTarget::display({999999, "GONE", 999999, {}}), trevolt::StartError::Kind::TargetNotFound},
    };
    for (const auto& c : cases) {
        trevolt::CaptureOptions options;
        options.target = c.target;
        auto capturer = trevolt::ScreenCapturer::create(options);
        ASSERT_TRUE(capturer.ok());
        auto started = capturer->start();
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error().kind, c.expected) << started.error().text();
        EXPECT_EQ(trevolt::target_size(c.target), (trevolt::TargetSize{}));
    }
}

TEST(Capture, KeepsMemoryBoundedForAReaderThatNeverReadsAndStopJoins) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    trevolt::CaptureOptions options;
    options.target = display_called("RIGHT");
    options.fps = 240;
    auto capturer = started(options);
    ASSERT_TRUE(capturer);
    unsigned long shade = 0;
    ASSERT_TRUE(eventually([&] {
        desk.painter->repaint(desk.right, ++shade);  // a frame per change
        return capturer->frames_delivered() >= 8;
    }));
    EXPECT_LE(capturer->queued_frames(), 2u);
    capturer->stop();
    const auto delivered = capturer->frames_delivered();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(capturer->frames_delivered(), delivered);  // the session thread is gone
    EXPECT_FALSE(capturer->session_ended());             // stopped, not closed
}

TEST(Capture, FramesGivenBackAreWrittenAgainInsteadOfNewBuffers) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    trevolt::CaptureOptions options;
    options.target = display_called("RIGHT");
    options.fps = 240;
    options.show_cursor = false;
    // The reader's own pool, handed in, as a screen does that gives bytes back from elsewhere.
    auto pool = std::make_shared<trevolt::FramePool>();
    trevolt::CaptureSeams seams;
    seams.frame_pool = pool;
    auto capturer = trevolt::ScreenCapturer::create(options, seams);
    ASSERT_TRUE(capturer.ok());
    EXPECT_EQ(capturer->frame_pool(), pool);
    ASSERT_TRUE(capturer->start().ok());
    constexpr int kFrames = 20;
    for (int i = 0; i < kFrames; ++i) {
        auto frame = next_image(*capturer);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->data.size(), 960u * 1080u * 4u);
        EXPECT_TRUE(all_opaque(*frame));
        // Grabbed into a segment shared with the server, and handed on as it lies there.
        EXPECT_FALSE(frame->data.on_heap());
        pool->give_back(std::move(frame->data));
        desk.painter->repaint(desk.right, 0x010101 * static_cast<unsigned long>(i + 1));
    }
    capturer->stop();
    // A handful in flight at once (being grabbed, two queued, one read), not one per frame.
    EXPECT_LE(pool->buffers_made(), 6u);
}

// The pointer put somewhere as an application does it, without motion of a device.
void warp_pointer(Desk& desk, int x, int y) {
    Display* d = desk.painter->display();
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    XSync(d, False);
}

// Time that moves only when the session waits, so pacing can be checked without sleeping.
class FakeClock final : public trevolt::SessionClock {
public:
    TimePoint now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    bool wait_until(TimePoint deadline, std::stop_token stop) override {
        std::lock_guard lock(mutex_);
        waits_.push_back(deadline);
        now_ = std::max(now_, deadline);
        return !stop.stop_requested();
    }
    std::vector<TimePoint> waits() {
        std::lock_guard lock(mutex_);
        return waits_;
    }

private:
    std::mutex mutex_;
    TimePoint now_{};
    std::vector<TimePoint> waits_;
};

// On a server with DAMAGE, and on one without it (the parameter: more arguments for the
// server), where every look grabs and only the grab tells that nothing changed.
class StillMonitor : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(StillMonitor, IsGrabbedOnceAndAgainOnlyWhenItChanges) {
    Desk desk(GetParam());
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    desk.x.move_pointer({100, 100});  // on LEFT
    trevolt::CaptureOptions options;
    options.target = display_called("RIGHT");
    options.fps = 240;
    options.pixel_format = trevolt::kPixelFormatBgra;
    auto capturer = started(options);
    ASSERT_TRUE(capturer);
    auto first = next_image(*capturer);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data[2], 0xA0);  // red of kRightColour
    // Looks pass without a grab while nothing happens on RIGHT.
    const auto still = [&](auto&& happen) {
        const auto delivered = capturer->frames_delivered();
        happen();
        const auto looks = capturer->looks();
        if (!eventually([&] { return capturer->looks() >= looks + 10; })) return false;
        return capturer->frames_delivered() == delivered;
    };
    struct Step {
        const char* what;
        std::function<void()> happen;
        bool grabbed;
    };
    const Step steps[] = {
        {"nothing", [] {}, false},
        {"LEFT repainted", [&] { desk.painter->repaint(desk.left, 0x00FF00); }, false},
        {"the pointer moves within LEFT",
         [&] {
             desk.x.move_pointer({300, 400});
         },
         false},
        {"RIGHT repainted", [&] { desk.painter->repaint(desk.right, 0x123456); }, true},
        {"the pointer moves onto RIGHT",
         [&] {
             desk.x.move_pointer({1500, 500});
         },
         true},
        {"the pointer moves within RIGHT",
         [&] {
             desk.x.move_pointer({1510, 520});
         },
         true},
        // An application moves it: no device motion is reported.
        {"the pointer is warped within RIGHT", [&] { warp_pointer(desk, 1600, 600); }, true},
        {"the pointer leaves RIGHT",
         [&] {
             desk.x.move_pointer({100, 100});
         },
         true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        while (capturer->next_frame(0ns)) {}
        if (!step.grabbed) {
            EXPECT_TRUE(still(step.happen));
            continue;
        }
        step.happen();
        auto frame = next_image(*capturer);
        ASSERT_TRUE(frame);
    }
    // The repainted colour reached the frames.
    desk.painter->repaint(desk.right, 0x654321);
    auto last = next_image(*capturer);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->data[0], 0x21);
    EXPECT_EQ(last->data[1], 0x43);
    EXPECT_EQ(last->data[2], 0x65);
    EXPECT_EQ(last->data[3], 0xFF);
    capturer->stop();
}
INSTANTIATE_TEST_SUITE_P(Servers, StillMonitor,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-extension", "DAMAGE"}),
                         [](const auto& server) { return server.param.empty() ? "WithDamage" : "WithoutDamage"; });

// Without DAMAGE a still monitor sends its first frame and then none: each look's grab equals
// it. The session goes on looking, now and then, and a change goes out at the next look (the
// time it took is recorded; the bound is for a loaded machine).
TEST(DisplayCapture, AStillMonitorSendsNoFramesOnAServerWithoutDamage) {
    Desk desk({"-extension", "DAMAGE"});
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    desk.x.move_pointer({100, 100});  // on LEFT
    trevolt::CaptureOptions options;  // as the program asks
    options.target = display_called("RIGHT");
    ASSERT_TRUE(options.target);
    options.fps = 60;
    options.pixel_format = trevolt::kPixelFormatBgra;
    auto capturer = started(options);
    ASSERT_TRUE(capturer);
    ASSERT_TRUE(next_image(*capturer));

    const auto delivered = capturer->frames_delivered();
    const auto looks = capturer->looks();
    std::this_thread::sleep_for(1s);
    const auto still_looks = capturer->looks() - looks;
    RecordProperty("looks_in_a_still_second", static_cast<int>(still_looks));
    EXPECT_EQ(capturer->frames_delivered(), delivered);
    // Looked at all the while (else "no frame" says nothing), and not at every slot of the rate.
    EXPECT_GE(still_looks, 3u);
    EXPECT_LE(still_looks, 40u);

    for (unsigned long blue = 1; blue <= 3; ++blue) {
        SCOPED_TRACE(blue);
        while (capturer->next_frame(0ns)) {}
        std::this_thread::sleep_for(150ms);  // still again for a few looks
        const auto painted = std::chrono::steady_clock::now();
        desk.painter->repaint(desk.right, 0x204000 + blue);
        auto frame = next_image(*capturer, 5s);
        const auto took = std::chrono::steady_clock::now() - painted;
        RecordProperty("change_" + std::to_string(blue) + "_ms",
                       static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->data[0], blue);
        EXPECT_EQ(frame->data[1], 0x40);
    }
    // A pointer warped onto the still monitor: no device motion wakes the session.
    while (capturer->next_frame(0ns)) {}
    std::this_thread::sleep_for(150ms);
    const auto warped = std::chrono::steady_clock::now();
    warp_pointer(desk, 1500, 500);
    ASSERT_TRUE(next_image(*capturer, 5s));
    RecordProperty(
        "warped_pointer_ms",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - warped).count()));
    capturer->stop();
}

// While nothing happens on the source the session waits for the server's reports instead of
// looking at every slot; a change after a quiet spell is still grabbed.
TEST(Capture, AStillMonitorIsLookedAtOnlyNowAndThen) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    desk.x.move_pointer({100, 100});  // on LEFT
    trevolt::CaptureOptions options;
    options.target = display_called("RIGHT");
    options.fps = 120;
    auto capturer = started(options);
    ASSERT_TRUE(capturer);
    ASSERT_TRUE(next_image(*capturer));
    const auto looks = capturer->looks();
    std::this_thread::sleep_for(500ms);
    // 60 looks at the rate; a quiet source is looked at every 50 ms at the most.
    EXPECT_LE(capturer->looks() - looks, 20u);
    const auto delivered = capturer->frames_delivered();
    desk.painter->repaint(desk.right, 0x345678);
    ASSERT_TRUE(eventually([&] { return capturer->frames_delivered() > delivered; }));
    const auto changed = next_image(*capturer);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->data[1], 0x56);  // green, in either byte order
    capturer->stop();
}

TEST(Capture, PacesGrabsAtTheRequestedRate) {
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    auto clock = std::make_shared<FakeClock>();
    trevolt::CaptureOptions options;
    options.target = display_called("LEFT");
    options.fps = 30;
    auto capturer = trevolt::ScreenCapturer::create(options, {clock, nullptr});
    ASSERT_TRUE(capturer.ok());
    ASSERT_TRUE(capturer->start().ok());
    ASSERT_TRUE(eventually([&] { return clock->waits().size() >= 5; }));
    capturer->stop();
    const auto waits = clock->waits();
    for (std::size_t i = 1; i < waits.size(); ++i) {
        EXPECT_EQ(waits[i] - waits[i - 1], std::chrono::nanoseconds(33'333'333));
    }
}

}  // namespace
