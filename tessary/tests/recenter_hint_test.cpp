// The recenter hint in a headless app with the screen manager: while the hint is switched on,
// the screens' view visibility (as the renderer's culling leaves it) says whether the user
// has turned away from all of them, and the hint's overlay follows.

#include <gtest/gtest.h>

#include "ostrel/render/visibility.hpp"
#include "screen_support.hpp"
#include "tessary/ostrel_plugins/ostrel_setup.hpp"

namespace {

using namespace tessary;
using screen_test::ScreensApp;

struct StateChanges {
    int count = 0;
};
void count_state_changes(ostrel::Res<data::AppState> state, ostrel::ResMut<StateChanges> changes) {
    if (state.is_changed()) ++changes->count;
}

// The screen manager with the hint's overlay, as the set-up spawns it, and its system.
class HintApp {
public:
    HintApp() {
        s_.app().add_systems(ostrel::Update, ostrel::fn<update_recenter_overlay_visibility>);
        overlay_ = s_.world().spawn(RecenterOverlay{}, ostrel::Visibility::Hidden);
    }

    // A screen as far as the tracking goes: the renderer's verdict on it.
    ostrel::Entity screen(bool seen) { return s_.world().spawn(data::VideoRenderer{}, ostrel::ViewVisibility{seen}); }
    void see(ostrel::Entity e, bool seen) { s_.world().get<ostrel::ViewVisibility>(e)->visible = seen; }

    // Two frames: the tracking and the overlay are in different plugins, in no set order.
    void frames() {
        s_.app().update();
        s_.app().update();
    }
    bool out_of_view() { return s_.world().resource<data::AppState>().screens_out_of_view; }
    ostrel::Visibility overlay() { return *s_.world().get<ostrel::Visibility>(overlay_); }
    ScreensApp& screens() { return s_; }

private:
    ScreensApp s_;
    ostrel::Entity overlay_;
};

TEST(RecenterHint, ShowsWhenScreensExistAndNoneIsInView) {
    struct Case {
        const char* why;
        std::vector<bool> screens_seen;
        bool switched_on;
        bool out_of_view;
    };
    const Case cases[] = {
        {"no screens: nothing to turn back to", {}, true, false},
        {"the one screen in view", {true}, true, false},
        {"the one screen out of view", {false}, true, true},
        {"one of two in view is enough", {false, true}, true, false},
        {"all out of view", {false, false, false}, true, true},
        {"switched off: never shown", {false, false}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        HintApp app;
        app.screens().settings().should_show_recenter_hint = c.switched_on;
        for (const bool seen : c.screens_seen) app.screen(seen);
        // Scenery out of view does not count: only screens are looked for.
        app.screens().world().spawn(ostrel::ViewVisibility{false});
        app.frames();
        EXPECT_EQ(app.out_of_view(), c.out_of_view);
        EXPECT_EQ(app.overlay(), c.out_of_view ? ostrel::Visibility::Visible : ostrel::Visibility::Hidden);
    }
}

TEST(RecenterHint, FollowsTheViewFrameByFrameAndMarksTheStateOnlyWhenItFlips) {
    HintApp app;
    app.screens().app().init_resource<StateChanges>().add_systems(ostrel::Update, ostrel::fn<count_state_changes>);
    const auto a = app.screen(true);
    const auto b = app.screen(false);
    app.frames();
    const int settled = app.screens().world().resource<StateChanges>().count;
    for (int i = 0; i < 3; ++i) app.frames();
    EXPECT_EQ(app.screens().world().resource<StateChanges>().count, settled) << "an unchanged view writes nothing";

    app.see(a, false);  // the user turns away
    app.frames();
    EXPECT_TRUE(app.out_of_view());
    EXPECT_EQ(app.overlay(), ostrel::Visibility::Visible);
    EXPECT_EQ(app.screens().world().resource<StateChanges>().count, settled + 1);

    app.see(b, true);  // and back, to the other screen
    app.frames();
    EXPECT_FALSE(app.out_of_view());
    EXPECT_EQ(app.overlay(), ostrel::Visibility::Hidden);

    app.see(b, false);
    app.frames();
    EXPECT_EQ(app.overlay(), ostrel::Visibility::Visible);
    app.screens().world().despawn(a);  // the screens go while the hint shows
    app.screens().world().despawn(b);
    app.frames();
    EXPECT_FALSE(app.out_of_view());
    EXPECT_EQ(app.overlay(), ostrel::Visibility::Hidden);
}

}  // namespace
