// What keeps screens within what the program can hold, whatever the companion, the launch
// record or a stored setup asks for: sizes held to the renderer's longest texture, a small
// grey picture for a source nothing captures, at most `max_live_screens` screens, and captures
// that start only for screens still there at the end of the frame they were made in.

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "ostrel/render/render.hpp"
#include "screen_support.hpp"
#include "tessary/ostrel_plugins/screen_entities.hpp"

namespace {

using namespace tessary;
using namespace tessary::data;
using screen_test::monitor;
using screen_test::ScreensApp;

// `rfind` with position 0 can match only at the start of a line, so this is a prefix test that
// does not search the rest.
bool printed(const common::PrintedLines& lines, const std::string& prefix) {
    for (const auto& l : lines.lines()) {
        if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

TEST(ScreenLimits, SizesAreHeldToTheLongestTextureWithTheirShapeKept) {
    struct Case {
        std::uint32_t width, height, max_side;
        // Empty means the size is within the bound and no replacement record is returned.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> held;
        const char* why;
    };
    // The longer side becomes the bound and the other is scaled with it, rounded to the nearest
    // pixel: 1000 x 16384 / 40000 = 409.6 gives 410. For 100000 x 1 the short side would be 0.16
    // and round to 0, so it is raised to 1.
    const Case cases[] = {
        {1920, 1080, 16384, std::nullopt, "an ordinary monitor is left as it is"},
        {16384, 16384, 16384, std::nullopt, "the bound itself fits"},
        {16385, 16384, 16384, std::pair{16384u, 16383u}, "one pixel past it"},
        {100000, 100000, 16384, std::pair{16384u, 16384u}, "the companion's absurd square"},
        {40000, 1000, 16384, std::pair{16384u, 410u}, "the shape is kept"},
        {100000, 1, 16384, std::pair{16384u, 1u}, "no side goes below one pixel"},
        {1, 4294967295u, 16384, std::pair{1u, 16384u}, "the largest count a record holds"},
        {20000, 10000, 8192, std::pair{8192u, 4096u}, "a device that holds less"},
    };
    for (const auto& c : cases) {
        const auto held = within_side(monitor(1, c.width, c.height), c.max_side);
        // Both must be empty or both filled before either is dereferenced below.
        ASSERT_EQ(held.has_value(), c.held.has_value()) << c.why;
        if (!held) continue;
        EXPECT_EQ(std::pair(held->width, held->height), *c.held) << c.why;
    }
}

TEST(ScreenLimits, AHugeSourceNothingCapturesGetsASmallGreyPictureAndALine) {
    struct Case {
        std::optional<std::uint32_t> device_side;  // none: no renderer has started
        std::string line;
        std::uint32_t held;
    };
    const Case cases[] = {
        {std::nullopt,
         "Screen Monitor 7 (7) is 100000 x 100000, more than the renderer holds (16384 a side): shown as 16384 x 16384",
         16384},
        {8192,
         "Screen Monitor 7 (7) is 100000 x 100000, more than the renderer holds (8192 a side): shown as 8192 x 8192",
         8192},
    };
    for (const auto& c : cases) {
        ScreensApp s;
        // Without a `RenderStatus` the bound is 16384. With one, its `max_texture_size` takes
        // over, so it must be inserted before the screen is made.
        if (c.device_side) {
            ostrel::RenderStatus status;
            status.max_texture_size = *c.device_side;
            s.world().insert_resource(status);
        }
        common::PrintedLines lines;
        s.world().trigger(ActivateMonitorTrigger{{monitor(7, 100000, 100000)}});
        const auto screens = s.screens();
        ASSERT_EQ(screens.size(), 1u);
        EXPECT_TRUE(printed(lines, c.line)) << lines.text();
        EXPECT_EQ(screens[0].info.rendering_window.width, c.held);
        EXPECT_EQ(screens[0].info.width, 6.0f) << "square, 6 units a side at the default field of view";
        const auto* image = s.world().resource<ostrel::Assets<ostrel::Image>>().get(screens[0].info.image);
        ASSERT_NE(image, nullptr);
        // The held size is only written in the screen's record, while the picture stays 16 x 16,
        // or 1024 bytes. At 16384 x 16384 with four bytes a pixel it would take a gibibyte.
        EXPECT_EQ(image->size, glm::uvec2(16, 16));
        EXPECT_EQ(image->data.size(), 16u * 16u * 4u);
    }
}

// How many screens each way of making them leaves, with `shown` screens there before.
TEST(ScreenLimits, AtMostSixteenScreensLiveAndEachOneTurnedAwayGetsALine) {
    std::vector<corvell::RenderingWindow> twenty;
    // The new ids start at 100, well clear of the ids from 1 up given to the screens shown before.
    // An id in both would replace a screen instead of adding one.
    for (std::uint32_t id = 100; id < 120; ++id) twenty.push_back(monitor(id));
    const auto stored = [](std::uint32_t n) {
        std::vector<corvell::ArDisplaySetupState> setup(n);
        for (std::uint32_t i = 0; i < n; ++i) setup[i].rendering_window = monitor(200 + i);
        return setup;
    };
    const auto monitors = [](std::uint32_t first, std::uint32_t n) {
        std::vector<corvell::RenderingWindow> out;
        for (std::uint32_t i = 0; i < n; ++i) out.push_back(monitor(first + i));
        return out;
    };
    struct Case {
        const char* why;
        std::uint32_t shown;
        std::function<void(ostrel::World&)> make;
        std::size_t screens;
        std::size_t turned_away;
    };
    // What is turned away is the total beyond 16: 10 shown and 10 new leave 4 out, 14 and 3 leave
    // 1 out. Activating monitor 1 again adds nothing to the total, so it is let in even with
    // sixteen there.
    const Case cases[] = {
        {"twenty at once from the companion or the launch record", 0,
         [&](ostrel::World& w) { w.trigger(ActivateMonitorTrigger{twenty}); }, 16, 4},
        {"one more beside sixteen", 16, [](ostrel::World& w) { w.trigger(ActivateMonitorTrigger{{monitor(300)}}); }, 16,
         1},
        {"a shown source activated again only replaces its screen", 16,
         [](ostrel::World& w) { w.trigger(ActivateMonitorTrigger{{monitor(1)}}); }, 16, 0},
        {"a grid keeps the screens there and adds what fits", 10,
         [&](ostrel::World& w) {
             // The shape of 2 and 3 does not bound the number of screens: sixteen remain, though 2
             // x 3 makes only 6 cells.
             w.trigger(ActivateFixedDisplaySetupTrigger{monitors(400, 10), 2, 3});
         },
         16, 4},
        {"a stored setup adds what fits", 14,
         [&](ostrel::World& w) {
             w.trigger(ActivateTavrexDisplaySetupTrigger{"desk", stored(3), monitors(500, 3)});
         },
         16, 1},
    };
    for (const auto& c : cases) {
        ScreensApp s;
        if (c.shown > 0) s.world().trigger(ActivateMonitorTrigger{monitors(1, c.shown)});
        // Created after the first screens are shown, so that only lines printed by `make` are
        // counted.
        common::PrintedLines lines;
        c.make(s.world());
        EXPECT_EQ(s.screens().size(), c.screens) << c.why;
        const auto all = lines.lines();
        // Counts the lines by their prefix, so each source turned away must have its own line and
        // not share a summary.
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                      all.begin(), all.end(), [](const std::string& l) { return l.rfind("Not showing ", 0) == 0; })),
                  c.turned_away)
            << c.why;
        if (c.turned_away > 0) {
            EXPECT_TRUE(std::find_if(all.begin(), all.end(),
                                     [](const std::string& l) {
                                         return l.find(": at most 16 screens are shown at once") != std::string::npos;
                                     }) != all.end())
                << c.why;
        }
    }
}

// A capture listing one display target of 64 x 32 (id 1), and a thread starter that only
// counts: the threads themselves are the capture thread tests' business.
struct CountedStarts {
    // Must stay declared before `app`: members are initialised in the order of declaration, and
    // the thread starter below copies this pointer. Sharing the count lets the starter's copy and
    // the test read the same number.
    std::shared_ptr<int> starts = std::make_shared<int>(0);
    ScreensApp app{
        CaptureFactory{
            [] {
                // Only a monitor with id 1 has a target here, which is why the test uses monitor 2
                // for a source without a capture.
                return common::Expected<std::vector<trevolt::CaptureTarget>, trevolt::TargetError>(
                    std::vector<trevolt::CaptureTarget>{trevolt::CaptureTarget::display({1, "M1", 1, {64, 32}})});
            },
            [](const trevolt::CaptureOptions&) -> common::Expected<std::unique_ptr<CaptureSession>, std::string> {
                return std::string("NotSupported");
            }},
        [starts = starts](std::function<void()>) {
            ++*starts;
            // The function handed in is dropped without being run. A default-constructed thread is
            // not joinable, so it can be destroyed without a join.
            return std::thread();
        }};
};

TEST(ScreenLimits, ACaptureStartsAtTheFramesEndOnlyForAScreenStillThere) {
    CountedStarts counted;
    auto& s = counted.app;
    // This screen also keeps the scene from becoming empty when monitor 1 is removed, since
    // removing the last screen asks the program to exit.
    s.world().trigger(ActivateMonitorTrigger{{monitor(2)}});  // nothing captures it: it stays
    s.app().update();

    // Made and removed again in one frame: no picture at the capture's size, no thread.
    s.world().trigger(ActivateMonitorTrigger{{monitor(1, 64, 32)}});
    // No update runs between the two triggers, so the screen is gone before the end of the frame,
    // where captures start.
    s.world().trigger(DeactivateMonitorTrigger{monitor(1, 64, 32)});
    s.app().update();
    EXPECT_EQ(*counted.starts, 0);

    // Made and kept: small until the frame's end, then grey at the capture's size and captured.
    s.world().trigger(ActivateMonitorTrigger{{monitor(1, 64, 32)}});
    // Looks the screen up anew on each call, so its record and image handle are the current ones
    // after an update. A missing screen is reported with ADD_FAILURE because the fatal ASSERT
    // macros cannot be used in a function that returns a value.
    const auto find = [&] {
        for (const auto& screen : s.screens()) {
            if (screen.info.rendering_window.id == 1) return screen;
        }
        ADD_FAILURE() << "no screen of monitor 1";
        return ScreensApp::Screen{};
    };
    const auto& images = s.world().resource<ostrel::Assets<ostrel::Image>>();
    EXPECT_EQ(images.get(find().info.image)->size, glm::uvec2(16, 16));
    // The record has the capture's width of 64 at once, while the picture is still 16 x 16. Until
    // the frame ends the two differ.
    EXPECT_EQ(find().info.pixel_width, 64u);
    s.app().update();
    EXPECT_EQ(*counted.starts, 1);
    const auto* image = images.get(find().info.image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size, glm::uvec2(64, 32));
    // The first pixel: mid grey with full alpha, in four bytes.
    EXPECT_EQ((std::vector<std::uint8_t>(image->data.begin(), image->data.begin() + 4)),
              (std::vector<std::uint8_t>{0x80, 0x80, 0x80, 0xFF}));
    s.app().update();
    EXPECT_EQ(*counted.starts, 1) << "started once";
}

}  // namespace
