// The screen triggers in a headless app: activation, replacement, grids, saved setups,
// removal, zoom-out and reset, with what each prints.

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "screen_support.hpp"
#include "tessary/ostrel_plugins/screen_arrangement.hpp"

namespace {

using namespace tessary;
using namespace tessary::data;
using screen_test::monitor;
using screen_test::ScreensApp;

// Matches a whole line exactly, so a change of wording or number format in a printed message fails
// these tests.
bool printed(const common::PrintedLines& lines, const std::string& text) {
    const auto all = lines.lines();
    return std::find(all.begin(), all.end(), text) != all.end();
}

// The x positions in the order `screens()` gives them. The tests index them by that order, with
// the newest screen last.
std::vector<float> xs(ScreensApp& s) {
    std::vector<float> out;
    for (const auto& screen : s.screens()) out.push_back(screen.transform.translation.x);
    return out;
}

TEST(ScreenManager, TwoMonitorsSideBySideThenTheCameraStepsBack) {
    ScreensApp s;
    common::PrintedLines lines;
    s.world().trigger(ActivateMonitorTrigger{{monitor(1), monitor(2)}});
    const auto screens = s.screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].transform.translation, glm::vec3(0, 0, 0));
    // Half of the first screen, the gap and half of the second: 3 + 0.2 + 3 = 6.2.
    EXPECT_NEAR(screens[1].transform.translation.x, 6.2f, 1e-5f);
    // The flat mesh faces minus Z. The half turn makes it face plus Z, the side where the camera
    // stands.
    EXPECT_EQ(screens[0].transform.rotation, half_turn_about_x());
    // Width and height are in world units and come from the source's 1920 x 1080, not from the 16
    // x 16 picture checked below.
    EXPECT_EQ(screens[0].info.width, 6.0f);
    EXPECT_EQ(screens[0].info.height, 3.375f);
    EXPECT_EQ(screens[0].info.curvature, 0.0f);
    // Not among the capture targets: a small grey picture, whatever the source's size.
    EXPECT_EQ(screens[0].info.pixel_width, 16u);
    const auto* image = s.world().resource<ostrel::Assets<ostrel::Image>>().get(screens[0].info.image);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size, glm::uvec2(16, 16));
    EXPECT_EQ((std::vector<std::uint8_t>(image->data.begin(), image->data.begin() + 4)),
              (std::vector<std::uint8_t>{0x80, 0x80, 0x80, 0xFF}));
    EXPECT_EQ(s.fired().syncs, 1);  // `auto_sync_monitors` is on by default
    // One trigger with two monitors gives one sync and one zoom, not one for each screen.
    EXPECT_EQ(s.fired().zooms, 1);
    // The camera goes to the mean of the centres, (0 + 6.2) / 2 = 3.1, and to z = 0 + 8.
    EXPECT_NEAR(s.world().get<ostrel::Transform>(s.camera())->translation.x, 3.1f, 1e-5f);
    EXPECT_EQ(s.world().get<ostrel::Transform>(s.camera())->translation.z, 8.0f);
    EXPECT_TRUE(printed(lines, "Target not found for screen capture"));
    EXPECT_TRUE(printed(lines, "VideoDecoderSize: 6 x 3.375"));
    EXPECT_TRUE(printed(lines, "Zooming out camera"));
    const auto all = lines.lines();
    EXPECT_EQ(std::count_if(
                  all.begin(), all.end(),
                  [](const std::string& l) { return l.rfind("Activating Monitor: RenderingWindow { id: ", 0) == 0; }),
              2);

    // One more beside them, right of the rightmost: no sync and no zoom for a single one.
    s.world().trigger(ActivateMonitorTrigger{{monitor(3)}});
    // The new centre is reckoned from the rightmost screen: 6.2 + 3 + 0.2 + 3 = 12.4.
    EXPECT_NEAR(xs(s).back(), 12.4f, 1e-5f);
    EXPECT_EQ(s.fired().zooms, 1);
}

TEST(ScreenManager, ScreensOfDifferentWidthsDoNotOverlap) {
    ScreensApp s;
    // 1920 x 1080 is 6 wide, 1080 x 1920 (portrait) 3.375, 800 x 600 is 6 wide again.
    s.world().trigger(ActivateMonitorTrigger{{monitor(1), monitor(2, 1080, 1920), monitor(3, 800, 600)}});
    const auto got = xs(s);
    ASSERT_EQ(got.size(), 3u);
    // The portrait screen adds half of its own width, 1.6875, so its centre is at 4.8875. The
    // third follows at 4.8875 + 1.6875 + 0.2 + 3 = 9.775.
    EXPECT_NEAR(got[1], 3.0f + 0.2f + 3.375f / 2, 1e-5f);
    EXPECT_NEAR(got[2], got[1] + 3.375f / 2 + 0.2f + 3.0f, 1e-5f);
}

TEST(ScreenManager, ActivatingAShownSourceReplacesItsScreenInPlaceWithoutGrowingTheStores) {
    ScreensApp s;
    s.world().trigger(ActivateMonitorTrigger{{monitor(1), monitor(2)}});
    // Kept from before the replacement, because the old entity's id is needed afterwards to show
    // that it is gone.
    auto before = s.screens();
    // The second screen was moved and bent by the user.
    const auto moved = ostrel::Transform::from_xyz(1, 2, 3);
    s.world().insert(before[1].entity, moved);
    s.world().get<VideoRendererInfo>(before[1].entity)->curvature = 0.5f;
    // Counted while both screens exist. The replacement adds an image, a mesh and a material, so
    // equal counts afterwards mean that those of the old screen were released.
    const auto images = s.images(), meshes = s.meshes(), materials = s.materials();

    s.world().trigger(ActivateMonitorTrigger{{monitor(2)}});
    const auto after = s.screens();
    ASSERT_EQ(after.size(), 2u);
    // The replacement is a new entity, so an entity id held from before must not be used to reach
    // the screen.
    EXPECT_FALSE(s.world().contains(before[1].entity));
    const auto& replaced = after.back();
    EXPECT_EQ(replaced.info.rendering_window.id, 2u);
    EXPECT_EQ(replaced.transform, moved);      // it keeps only its place
    EXPECT_EQ(replaced.info.curvature, 0.0f);  // new screens are flat
    EXPECT_EQ(s.images(), images);
    EXPECT_EQ(s.meshes(), meshes);
    EXPECT_EQ(s.materials(), materials);
}

TEST(ScreenManager, DeactivatingTheLastScreenEndsTheProgramAndEmptiesTheStores) {
    ScreensApp s;
    common::PrintedLines lines;
    s.world().trigger(ActivateMonitorTrigger{{monitor(1), monitor(2)}});
    s.world().trigger(DeactivateMonitorTrigger{monitor(1)});
    EXPECT_EQ(s.screens().size(), 1u);
    EXPECT_FALSE(s.app().exit_requested().has_value());
    EXPECT_TRUE(printed(lines, "Monitor Deactivated: 1"));

    s.world().trigger(DeactivateMonitorTrigger{monitor(7)});  // nothing shows it
    // Nothing was removed, but monitor 2 is still shown. Whether the program ends depends on the
    // screens left, not on whether the trigger found its monitor.
    EXPECT_FALSE(s.app().exit_requested().has_value());
    s.world().trigger(DeactivateMonitorTrigger{monitor(2)});
    EXPECT_TRUE(s.screens().empty());
    EXPECT_TRUE(printed(lines, "No Window to render, Closing Tavrex"));
    EXPECT_EQ(s.app().exit_requested(), ostrel::AppExit::success());
    // With no screen left, each store must be empty. Anything remaining would be held by no
    // screen.
    EXPECT_EQ(s.images(), 0u);
    EXPECT_EQ(s.meshes(), 0u);
    EXPECT_EQ(s.materials(), 0u);
}

TEST(ScreenManager, DeactivatingWithNoScreenAtAllEndsTheProgram) {
    ScreensApp s;
    // No screen shows monitor 1, yet the exit is requested, because the scene is empty once the
    // trigger has been handled.
    s.world().trigger(DeactivateMonitorTrigger{monitor(1)});
    EXPECT_EQ(s.app().exit_requested(), ostrel::AppExit::success());
}

TEST(ScreenManager, FixedGridTakesInTheScreensShownAlready) {
    ScreensApp s;
    common::PrintedLines lines;
    s.world().trigger(ActivateMonitorTrigger{{monitor(9)}});
    // Remembered so that the existing screen can be checked as the same entity after the grid
    // moves it. Unlike a repeated activation, a grid does not remake it.
    const auto existing = s.screens().front().entity;
    // The three new monitors take the first cells and the one already shown comes after them.
    // Index 3 in two columns is the second row and second column, at (6.1, -3.425).
    s.world().trigger(ActivateFixedDisplaySetupTrigger{{monitor(1), monitor(2), monitor(3)}, 2, 2});
    EXPECT_TRUE(printed(lines, "Activating Fixed Display Setup: (2, 2)"));
    EXPECT_TRUE(printed(lines, "Adding existing monitor 9 to grid arrangement"));
    EXPECT_TRUE(printed(lines, "Arranging 4 monitors in grid"));
    EXPECT_TRUE(printed(lines, "Rearranging existing monitor 9 to grid position"));
    EXPECT_TRUE(printed(lines, "Grid setup completed with 4 monitors"));
    // The existing screen is the fourth cell, kept as the same entity.
    EXPECT_EQ(s.world().get<ostrel::Transform>(existing)->translation, glm::vec3(6.1f, -3.425f, 0));
    EXPECT_EQ(s.screens().size(), 4u);
    // The single activation before did not zoom, so the one zoom counted here comes from the grid.
    EXPECT_EQ(s.fired().zooms, 1);
}

TEST(ScreenManager, AGridWithoutColumnsIsOneColumn) {
    ScreensApp s;
    // The numbers are rows, then columns. Zero columns count as one, so both screens share x = 0
    // and the second is 3.375 + 0.05 = 3.425 lower.
    s.world().trigger(ActivateFixedDisplaySetupTrigger{{monitor(1), monitor(2)}, 2, 0});
    const auto screens = s.screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].transform.translation.x, 0.0f);
    EXPECT_EQ(screens[1].transform.translation.x, 0.0f);
    EXPECT_NEAR(screens[1].transform.translation.y, -3.425f, 1e-5f);
}

TEST(ScreenManager, SavedSetupSkipsStoredScreensWithoutAMonitor) {
    ScreensApp s;
    common::PrintedLines lines;
    corvell::ArDisplaySetupState first, second;
    first.rendering_window = monitor(50, 2560, 1440);
    first.transform.translation = {1, 2, 3};
    first.curvature = 0.3f;
    second.rendering_window = monitor(51);
    // The first stored screen takes the only monitor, whose size matches, and leaves none for the
    // second. The printed line counts stored screens from 1, so the second is called screen 2.
    s.world().trigger(ActivateTavrexDisplaySetupTrigger{"desk", {first, second}, {monitor(1, 2560, 1440)}});
    const auto screens = s.screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].info.rendering_window.id, 1u);  // the monitor now, not the stored record
    EXPECT_EQ(screens[0].transform.translation, glm::vec3(1, 2, 3));
    EXPECT_EQ(screens[0].info.curvature, 0.3f);
    EXPECT_TRUE(printed(lines, "No monitor left for stored screen 2 of display setup desk"));
    // A saved setup zooms out even when it leaves a single screen, unlike the activation of one
    // monitor.
    EXPECT_EQ(s.fired().zooms, 1);
}

TEST(ScreenManager, ASourceWithoutSizeGetsNoScreen) {
    ScreensApp s;
    common::PrintedLines lines;
    s.world().trigger(ActivateMonitorTrigger{{monitor(1, 0, 1080), monitor(2)}});
    const auto screens = s.screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].info.rendering_window.id, 2u);
    EXPECT_EQ(screens[0].transform.translation.x, 0.0f);  // placed as if the other were not there
    EXPECT_TRUE(printed(lines, "No screen for M1 (id 1): its size is 0 x 1080"));
    // The grid refuses a source without size as well, here with a height of 0, and the screen of
    // monitor 2 remains the only one.
    s.world().trigger(ActivateFixedDisplaySetupTrigger{{monitor(3, 1920, 0)}, 1, 1});
    EXPECT_EQ(s.screens().size(), 1u);
}

TEST(ScreenManager, ScreenSizesFollowAUsableFieldOfView) {
    struct Case {
        float stored;
        float width;
        const char* why;
    };
    // The width grows in proportion to the angle, 6 x angle / 45, not with its tangent: 1 degree
    // gives about 0.133 and 179 degrees about 23.87.
    const Case cases[] = {
        {45.0f, 6.0f, "the default"},
        {90.0f, 12.0f, "twice the angle, twice the size"},
        {std::numeric_limits<float>::quiet_NaN(), 6.0f, "not a number: 45 degrees"},
        {std::numeric_limits<float>::infinity(), 6.0f, "infinite: 45 degrees"},
        {0.0f, 6.0f / 45.0f, "zero: held to 1 degree"},
        {-90.0f, 6.0f / 45.0f, "negative would mirror: held to 1 degree"},
        {500.0f, 6.0f * 179.0f / 45.0f, "beyond a half turn: held to 179 degrees"},
    };
    for (const auto& c : cases) {
        ScreensApp s;
        // Set before the trigger, since the screen gets its size from the angle when it is made.
        s.settings().camera_fov_angle = c.stored;
        s.world().trigger(ActivateMonitorTrigger{{monitor(1)}});
        EXPECT_NEAR(s.screens().at(0).info.width, c.width, 1e-4f) << c.why;
        // NaN is not equal even to itself, so that case needs `isnan`. The limits apply to the
        // angle used for the size and are not written back to the settings.
        EXPECT_TRUE(std::isnan(c.stored) ? std::isnan(s.settings().camera_fov_angle)
                                         : s.settings().camera_fov_angle == c.stored)
            << "the stored setting stays: " << c.why;
    }
}

TEST(ScreenManager, ZoomOutWithoutScreensLeavesTheCamera) {
    ScreensApp s;
    s.world().trigger(ZoomOutCameraTrigger{});
    // (0, 0, 5) is where the camera starts. With no screens there is no mean to step back from, so
    // the trigger changes nothing.
    EXPECT_EQ(s.world().get<ostrel::Transform>(s.camera())->translation, glm::vec3(0, 0, 5));
}

TEST(ScreenManager, ResetArrangesTheScreensShownInAComputedGrid) {
    ScreensApp s;
    common::PrintedLines lines;
    s.world().trigger(ActivateMonitorTrigger{{monitor(1), monitor(2), monitor(3)}});
    s.world().trigger(ResetDisplaysTrigger{});
    EXPECT_TRUE(printed(lines, "Resetting displays"));
    EXPECT_TRUE(printed(lines, "Resetting displays with 2 rows and 2 columns"));
    const auto got = xs(s);
    // Three screens get a shape of 2 x 2, so the first two share the top row. The second moves
    // from 6.2 to 6.1, because the grid's gap is 0.1 where side by side leaves 0.2.
    EXPECT_EQ((std::vector<float>{got[0], got[1]}), (std::vector<float>{0.0f, 6.1f}));
    EXPECT_EQ(s.screens().size(), 3u);  // rearranged, none made anew
}

}  // namespace
