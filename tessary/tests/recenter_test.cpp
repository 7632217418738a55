// Recentering: which screen the digits, the binding and the hotkey choose, where the camera
// goes, and the system in an app with the transform propagation after it.

#include <chrono>
#include <memory>

#include <gtest/gtest.h>
#include <glm/gtc/quaternion.hpp>

#include "input_test_support.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/camera.hpp"
#include "tessary/ostrel_plugins/ostrel_recenter.hpp"
#include "tessary/ostrel_plugins/screen_arrangement.hpp"

namespace {

using namespace tessary;
using namespace tessary::data;
using ostrel::KeyCode;

// Positions here come out of quaternion turns in single precision, so each axis is compared within
// 1e-4 instead of exactly; `why` is printed with the axis that fails.
void expect_near(glm::vec3 actual, glm::vec3 expected, const char* why) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f) << why;
    EXPECT_NEAR(actual.y, expected.y, 1e-4f) << why;
    EXPECT_NEAR(actual.z, expected.z, 1e-4f) << why;
}

// recenter_step is called directly, without an app, so its rules show apart from keys and
// messages. The order the cases fix is: take the highest digit that names a screen, then let the
// binding go one further, modulo the number of screens.
TEST(RecenterChoice, DigitsBindingAndHotkey) {
    struct Case {
        const char* why;
        // Counted from 0, and it may lie past the last screen: with 7 selected of 3, advancing
        // gives (7 + 1) % 3 = 2.
        std::uint64_t selected;
        std::size_t screens;
        // Counted from 1 as on the keys, so digit 3 means index 2.
        std::vector<int> digits;
        bool advance;
        // The index to keep, and whether the camera is to move. Where the flag is false, the index
        // must come back as it went in.
        RecenterStep expected;
    };
    const Case cases[] = {
        {"nothing pressed", 1, 3, {}, false, {1, false}},
        {"3 of three screens", 0, 3, {3}, false, {2, true}},
        {"4 of three screens does nothing", 1, 3, {4}, false, {1, false}},
        {"1 is always there", 2, 3, {1}, false, {0, true}},
        {"one screen: 2 does nothing", 0, 1, {2}, false, {0, false}},
        {"the highest valid digit wins", 0, 3, {2, 3}, false, {2, true}},
        {"an invalid higher digit does not spoil a valid one", 0, 3, {2, 5}, false, {1, true}},
        {"the binding goes on to the next", 0, 3, {}, true, {1, true}},
        {"and wraps around", 2, 3, {}, true, {0, true}},
        {"one screen: always that one", 0, 1, {}, true, {0, true}},
        {"digit and binding together: the screen after the digit's", 0, 3, {2}, true, {2, true}},
        {"an index left over from more screens wraps into range", 7, 3, {}, true, {2, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto got = recenter_step(c.selected, c.screens, c.digits, c.advance);
        EXPECT_EQ(got.selected, c.expected.selected);
        EXPECT_EQ(got.recenter, c.expected.recenter);
    }
}

// The camera belongs 5 units from the screen's centre on the screen's local -Z side, looking back
// at it. For the standing screen the half turn about X points -Z to world +Z, so z = -2.5 + 5 =
// 2.5.
TEST(RecenterPlacement, FiveUnitsInFrontLookingAtTheCentre) {
    struct Case {
        const char* why;
        ostrel::Transform screen;
        glm::vec3 position;
        glm::vec3 forward;
    };
    // This turn takes local -Z to world -X, which puts the camera at x = -5, looking along +X.
    const auto turned_left = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    // This turn takes local -Z to world +Y, so a screen at y = -2 has its camera at y = -2 + 5 =
    // 3.
    const auto facing_up = glm::angleAxis(glm::radians(90.0f), glm::vec3(1, 0, 0));
    const Case cases[] = {
        {"a standing screen", {{0, 0, -2.5f}, half_turn_about_x(), glm::vec3(1)}, {0, 0, 2.5f}, {0, 0, -1}},
        {"turned 90 degrees about +Y alone", {{0, 0, -10}, turned_left, glm::vec3(1)}, {-5, 0, -10}, {1, 0, 0}},
        {"a screen to the right, as a grid puts it",
         {{6.1f, -3.425f, 0}, half_turn_about_x(), glm::vec3(1)},
         {6.1f, -3.425f, 5},
         {0, 0, -1}},
        // Looking straight down: up is along the view, and any axis across it serves.
        {"a screen on the floor facing up", {{0, -2, 0}, facing_up, glm::vec3(1)}, {0, 3, 0}, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The start differs from the result in place and scale: the old position must leave no
        // trace in the new one, while the scale of 2 must be carried over.
        const ostrel::Transform camera{{1, 1, 1}, glm::quat(1, 0, 0, 0), glm::vec3(2)};
        const auto got = recentered_camera(camera, c.screen);
        expect_near(got.translation, c.position, "position");
        expect_near(got.forward(), c.forward, "looks at the centre");
        // A look direction parallel to the up axis can yield a zero or NaN rotation; the length
        // check catches both.
        EXPECT_NEAR(glm::length(got.rotation), 1.0f, 1e-5f);
        EXPECT_EQ(got.scale, camera.scale);
        // Looking straight down, the camera's up vector lies flat and its y is near 0, so only the
        // level views can be checked for being upright.
        if (std::abs(c.forward.y) < 0.5f) {
            EXPECT_NEAR(got.up().y, 1.0f, 1e-4f) << "upright";
        }
    }
}

class RecenterApp {
public:
    explicit RecenterApp(std::size_t screens) {
        // Fixed steps must run for messages to age, so every frame is a step long.
        app.set_time_source(clock);
        app.insert_resource(tessary::testing::persistent(folder, "tavrex_keybindings", InputController{}))
            .init_resource<ostrel::ButtonInput<ostrel::Key>>()
            .add_plugins(ostrel::TransformPlugin{}, OstrelRecenter{});
        camera = app.world().spawn(ostrel::Camera{}, ostrel::Transform::from_xyz(0, 0, 5));
        for (std::size_t i = 0; i < screens; ++i) {
            app.world().spawn(ostrel::Transform{{6.2f * float(i), 0, 0}, half_turn_about_x(), glm::vec3(1)},
                              VideoRendererInfo{});
        }
        // A first frame with nothing pressed leaves the selection at 0, so the first recenter by
        // the binding goes to screen 1.
        frame();
    }

    void frame() {
        // The manual clock stands still unless it is advanced, so this has to come before the
        // update.
        clock->advance(std::chrono::milliseconds(20));
        app.update();
    }

    // Holds the keys for exactly one frame. The release and the clear afterwards let the same key
    // count as a new press next time, which the tests that press R repeatedly depend on.
    void press(std::initializer_list<KeyCode> keys) {
        // The parameter hides the method of the same name, hence `this->`.
        for (auto k : keys) this->keys().press(k);
        frame();
        for (auto k : keys) this->keys().release(k);
        this->keys().clear();
    }
    // The message is written before the frame runs, so the recenter system can read it in that
    // same frame.
    void hotkey(HotKeyEvent e) {
        app.world().resource<ostrel::Messages<HotKeyEvent>>().write(e);
        frame();
    }
    ostrel::ButtonInput<ostrel::Key>& keys() { return app.world().resource<ostrel::ButtonInput<ostrel::Key>>(); }
    glm::vec3 camera_at() { return app.world().get<ostrel::Transform>(camera)->translation; }
    // The propagated transform, which follows the local one only once propagation has run.
    glm::vec3 camera_seen_at() { return app.world().get<ostrel::GlobalTransform>(camera)->translation(); }

    // Declared before the app so that it is destroyed after it: the folder outlives the persistent
    // resource the app holds.
    tessary::testing::TempFolder folder;
    std::shared_ptr<ostrel::ManualClock> clock = std::make_shared<ostrel::ManualClock>();
    ostrel::App app;
    ostrel::Entity camera;
};

TEST(RecenterSystem, TheBindingVisitsTheScreensInTurnAndTheViewFollowsInTheSameFrame) {
    RecenterApp r(3);
    const float expected_x[] = {6.2f, 12.4f, 0.0f, 6.2f};  // positions 1, 2, 0, 1
    for (const float x : expected_x) {
        r.press({KeyCode::KeyR});
        expect_near(r.camera_at(), {x, 0, 5}, "in front of the screen");
        // If propagation ran before the recentering, this would still show the previous position,
        // one frame behind.
        expect_near(r.camera_seen_at(), {x, 0, 5}, "propagated in the same frame");
    }
}

TEST(RecenterSystem, DigitsPickScreensThatExist) {
    RecenterApp r(3);
    r.press({KeyCode::Digit3});
    expect_near(r.camera_at(), {12.4f, 0, 5}, "3: the third screen");
    r.press({KeyCode::Digit4});
    expect_near(r.camera_at(), {12.4f, 0, 5}, "4 of three: stays");
    r.press({KeyCode::Numpad1});
    expect_near(r.camera_at(), {12.4f, 0, 5}, "the numeric pad is not a digit here");
    // The camera is at screen 2 here. Stepping on from there would wrap to x = 0, so landing on
    // 6.2 shows that the digit is applied first and the binding second.
    r.press({KeyCode::Digit1, KeyCode::KeyR});
    expect_near(r.camera_at(), {6.2f, 0, 5}, "1 and the binding: the second");
}

TEST(RecenterSystem, TheRecenterHotkeyGoesOnAndOtherHotkeysDoNot) {
    RecenterApp r(2);
    r.hotkey(HotKeyEvent::BackToTavrex);
    expect_near(r.camera_at(), {0, 0, 5}, "not a recenter");
    r.hotkey(HotKeyEvent::Recenter);
    expect_near(r.camera_at(), {6.2f, 0, 5}, "the second screen");
}

TEST(RecenterSystem, NothingWhileTheGuiHasTheInput) {
    RecenterApp r(2);
    // With only the second flag set, both the key and the hotkey are held back.
    r.app.insert_resource(ostrel::GuiWants{false, true});
    r.press({KeyCode::KeyR});
    r.hotkey(HotKeyEvent::Recenter);
    expect_near(r.camera_at(), {0, 0, 5}, "blocked");
    // The hotkey sent meanwhile has expired by the time the GUI lets go.
    r.app.world().resource<ostrel::GuiWants>() = {};
    r.frame();
    r.frame();
    // A hotkey message still readable after the block would have moved the camera to 6.2.
    expect_near(r.camera_at(), {0, 0, 5}, "expired");
}

TEST(RecenterSystem, ThePointerOverTheMenuLeavesTheRecenterKeyToTheProgram) {
    // After a click into the menu the pointer stays on it: the key still recenters.
    RecenterApp r(2);
    // The first flag alone must not block the key; compare the test above, where the second one
    // does.
    r.app.insert_resource(ostrel::GuiWants{true, false});
    r.press({KeyCode::KeyR});
    expect_near(r.camera_at(), {6.2f, 0, 5}, "the second screen");
}

TEST(RecenterSystem, WithoutScreensOrWithTwoCamerasTheCameraStays) {
    RecenterApp none(0);
    // Without screens there is no count to wrap the index by, so neither the digit nor the binding
    // may lead to a move.
    none.press({KeyCode::KeyR, KeyCode::Digit1});
    expect_near(none.camera_at(), {0, 0, 5}, "no screens");

    RecenterApp two(3);
    const auto second = two.app.world().spawn(ostrel::Camera{}, ostrel::Transform::from_xyz(0, 0, 9));
    two.press({KeyCode::KeyR});
    expect_near(two.camera_at(), {0, 0, 5}, "two cameras: neither moves");
    // ... but the choice moved on: the next recenter with one camera goes to the third.
    two.app.world().despawn(second);
    two.press({KeyCode::KeyR});
    // The selection went from 0 to 1 while two cameras existed and goes to 2 now, at 2 * 6.2 =
    // 12.4. Had it waited for a single camera, this would be 6.2.
    expect_near(two.camera_at(), {12.4f, 0, 5}, "the screen after the second");
}

TEST(RecenterSystem, TheHeadPoseOfTheMomentBecomesTheNeutralOne) {
    RecenterApp r(2);
    GlassState glasses;
    glasses.quat = glm::angleAxis(0.3f, glm::vec3(0, 1, 0));
    glasses.last_scaled_position = glm::vec3(0.1f, 0.2f, 0.3f);
    // The other tests run without this resource, so the recentering has to work both with and
    // without it.
    r.app.insert_resource(tessary::testing::persistent(r.folder, "glasses_state_test", glasses));
    r.press({KeyCode::Digit2});
    const auto& state = r.app.world().resource<pendrel::Persistent<GlassState>>().get();
    const auto& camera = *r.app.world().get<ostrel::Transform>(r.camera);
    // Exact equality is right here: the references are copies of the glasses' and the camera's
    // values, not recomputed ones. The camera's part must be taken after the move, or it would
    // hold the old place in front of screen 0.
    EXPECT_EQ(state.glasses_reference, glasses.quat);
    EXPECT_EQ(state.camera_base_rotation, camera.rotation);
    EXPECT_EQ(state.position_reference, glm::vec3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(state.reference_world_position, camera.translation);
    expect_near(camera.translation, {6.2f, 0, 5}, "the second screen");
}

}  // namespace
