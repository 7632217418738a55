// The glasses, calibration and "Advanced" sections of the menu.

#include "menu_test_support.hpp"

#include <cmath>

#include "corvell/storage/storage_manager.hpp"
#include "ostrel/render/camera.hpp"
#include "tessary/data/glass_state.hpp"

namespace {

using namespace menu_test;

// Name of the file the record is read back from. It has to stay equal to the key given to
// load_persistent in connect_glasses plus ".json"; the save counts below use that key without the
// suffix.
constexpr const char* glasses_file = "glasses_state_XREAL_Air.json";

// Stands in for plugging in glasses: it puts a named state with otherwise default fields into the
// app as a resource. The returned reference is to the resource inside the world, so a test can go
// on changing the state the menu draws from.
GlassStateResource& connect_glasses(MenuApp& menu) {
    data::GlassState state;
    state.name = "XREAL Air";
    menu.app.insert_resource(corvell::load_persistent("glasses_state_XREAL_Air", state));
    return menu.resource<GlassStateResource>();
}

// Reads from the settings folder, not from the live resource, so it shows a change only once that
// change has been saved.
data::GlassState stored_glasses(const SettingsFolder& folder) { return folder.record<data::GlassState>(glasses_file); }

// The widget of the last frame whose ID path ends in `key` (whole segments).
const ostrel::RecordedWidget* drawn(const MenuApp& menu, const std::string& key) {
    for (const auto& w : menu.ui->frame()) {
        // The added "/" keeps a key from matching the tail of a longer segment: "All" finds
        // "x/All" but not "x/OverAll". The first match wins, so a name used under several scopes
        // needs its scope in the key, as in "yaw/##sensitivity".
        if (w.id == key || w.id.ends_with("/" + key)) return &w;
    }
    return nullptr;
}

TEST(GlassesSection, EachWidgetShowsItsOwnFieldWithinItsRange) {
    SettingsFolder folder;
    MenuApp menu;
    auto& glasses = connect_glasses(menu).get_mut();
    // No two fields alike, so that a widget showing another's field is seen.
    glasses.pause_6dof = true;
    glasses.yaw_sensitivity = 1.5f;
    glasses.pitch_sensitivity = 2.5f;
    glasses.roll_sensitivity = 3.5f;
    glasses.invert_pitch = true;
    glasses.glasses_sensitivity = 4.5f;
    glasses.six_dof_sensitivity = 7.0f;
    menu.resource<AppSettingsResource>().get_mut().camera_fov_angle = 60.0f;
    menu.open({"👓 Glasses"});
    using Kind = ostrel::WidgetKind;
    struct Row {
        const char* id;
        Kind kind;
        const char* value;
        // Left empty for checkboxes and buttons. The comparison below is on the whole optional, so
        // such a widget must then have recorded no range.
        std::optional<glm::vec2> range;
        bool clamp;
        const char* why;
    };
    const Row rows[] = {
        {"Pause 3dof", Kind::Checkbox, "false", {}, false, "the glasses' switches"},
        {"Pause 6dof", Kind::Checkbox, "true", {}, false, ""},
        {"##fov", Kind::Slider, "60°", glm::vec2(5, 120), false,
         "a value typed beyond the track is taken (then held to what a projection can draw)"},
        {"🔄", Kind::Button, "", {}, false, "the field of view back to 45 degrees"},
        // Each axis's sensitivity and its invert switch in a scope of their own.
        {"yaw/##sensitivity", Kind::Slider, "1.5", glm::vec2(0, 5), true, ""},
        {"yaw/Invert | Yaw", Kind::Checkbox, "false", {}, false, ""},
        {"pitch/##sensitivity", Kind::Slider, "2.5", glm::vec2(0, 5), true, ""},
        {"pitch/Invert | Pitch", Kind::Checkbox, "true", {}, false, ""},
        {"roll/##sensitivity", Kind::Slider, "3.5", glm::vec2(0, 5), true, ""},
        {"roll/Invert | Roll", Kind::Checkbox, "false", {}, false, ""},
        {"All", Kind::Slider, "4.5", glm::vec2(0, 5), true, "the three axes at once"},
        {"##six_dof_sensitivity", Kind::Slider, "7", glm::vec2(0, 20), true, "a range of its own"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.id) + ": " + row.why);
        const auto* w = drawn(menu, row.id);
        // Has to be an ASSERT, since the checks after it dereference the pointer. A missing widget
        // therefore ends the test and the later rows are not looked at.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->kind, row.kind);
        EXPECT_EQ(w->value, row.value);
        EXPECT_EQ(w->range, row.range);
        EXPECT_EQ(w->clamp, row.clamp);
    }
    for (const char* label :
         {"Glasses: XREAL Air", "Field of View (FOV)", "60.0°", "Please adjust sensitivity based on fov changes",
          "6DOF Sensitivity", "Position tracking: waiting for 6DOF data from glasses",
          "If glasses supports 6dof, try moving glasses around in proper lightning"}) {
        EXPECT_TRUE(menu.frame_has(std::string("Label ") + label)) << label;
    }
    // Zero is used on purpose: having a position at all is what turns the label to active, even
    // when that position is the origin.
    menu.resource<GlassStateResource>().get_mut().last_scaled_position = glm::vec3(0.0f);
    menu.frame();
    EXPECT_TRUE(menu.frame_has("Label Position tracking: active"));
    EXPECT_FALSE(menu.frame_has("Label Position tracking: waiting for 6DOF data from glasses"));
    EXPECT_FALSE(menu.frame_has("Label If glasses supports 6dof, try moving glasses around in proper lightning"));
    // The three axes reuse the label "##sensitivity", so their IDs stay distinct only through the
    // yaw, pitch and roll scopes.
    EXPECT_EQ(menu.ui->id_collisions(), std::vector<std::string>{});
}

TEST(GlassesSection, AllSetsTheThreeAxesAndADragIsSavedOnceWithItsLastValue) {
    SettingsFolder folder;
    MenuApp menu;
    connect_glasses(menu);
    menu.open({"👓 Glasses"});
    Saves saves;
    // Ten frames of one drag, from 0.25 up to 2.5. Steps of a quarter are exact in binary floating
    // point, which lets the checks below compare with plain equality.
    for (int i = 1; i <= 10; ++i) {
        menu.ui->set_value("All", 0.25f * i);
        menu.frame();
    }
    EXPECT_EQ(saves.of("glasses_state_XREAL_Air"), 0u) << "not while the slider moves";
    // Lets the slider settle. The ten changes must then collapse into a single write that holds
    // the last value, 2.5.
    menu.rest();
    EXPECT_EQ(saves.of("glasses_state_XREAL_Air"), 1u);
    auto file = stored_glasses(folder);
    EXPECT_EQ(file.glasses_sensitivity, 2.5f);
    EXPECT_EQ(std::make_tuple(file.yaw_sensitivity, file.pitch_sensitivity, file.roll_sensitivity),
              std::make_tuple(2.5f, 2.5f, 2.5f));

    // Moving one axis must not feed back into the common value: after this, yaw is 1.0 while
    // glasses_sensitivity keeps the 2.5 of the drag.
    menu.ui->set_value("yaw/##sensitivity", 1.0f);
    menu.ui->click("Invert | Pitch");  // a click is saved at once
    menu.frame();
    EXPECT_TRUE(stored_glasses(folder).invert_pitch);
    // The slider change is checked only after this rest, whereas the click above was already
    // expected in the file after one frame.
    menu.rest();
    file = stored_glasses(folder);
    EXPECT_EQ(std::make_tuple(file.yaw_sensitivity, file.glasses_sensitivity), std::make_tuple(1.0f, 2.5f));
}

TEST(GlassesSection, AChangeNotYetSettledIsSavedWhenTheGlassesAreUnplugged) {
    SettingsFolder folder;
    MenuApp menu;
    connect_glasses(menu);
    menu.open({"👓 Glasses"});
    menu.ui->set_value("##six_dof_sensitivity", 12.0f);
    menu.frame();
    // There is no rest before the removal, so the 12.0 is still waiting to be saved. The next
    // frame has to write it although the resource it came from is gone.
    menu.app.world().remove_resource<GlassStateResource>();
    menu.frame();
    EXPECT_EQ(stored_glasses(folder).six_dof_sensitivity, 12.0f);
}

TEST(GlassesSection, TheFieldOfViewReachesTheCamerasAndIsKeptWithinWhatAProjectionCanDraw) {
    SettingsFolder folder;
    MenuApp menu;
    connect_glasses(menu);
    const auto camera = menu.app.world().spawn(ostrel::Camera{}, ostrel::PerspectiveProjection{});
    menu.open({"👓 Glasses"});
    struct Case {
        const char* why;
        std::function<void(ostrel::RecordingUi&)> act;
        float angle;
    };
    // The cases run in order on one menu, so each starts from the angle the one before left. The
    // reset comes after 150 so that 45 is a real change. The limits are 1 and 179: 0 and -30 both
    // end at 1, and 400 ends at 179.
    const Case cases[] = {
        {"typed above the track: kept", [](auto& ui) { ui.set_value("##fov", 150.0f); }, 150.0f},
        {"the reset button", [](auto& ui) { ui.click("🔄"); }, 45.0f},
        {"0 would be a degenerate projection", [](auto& ui) { ui.set_value("##fov", 0.0f); }, 1.0f},
        {"negative would mirror the screens", [](auto& ui) { ui.set_value("##fov", -30.0f); }, 1.0f},
        {"180 and above would be degenerate too", [](auto& ui) { ui.set_value("##fov", 400.0f); }, 179.0f},
        {"the upper bound itself", [](auto& ui) { ui.set_value("##fov", 179.0f); }, 179.0f},
        {"a plain drag", [](auto& ui) { ui.set_value("##fov", 60.0f); }, 60.0f},
    };
    for (const auto& c : cases) {
        c.act(*menu.ui);
        menu.frame();
        menu.rest();
        // The setting is in degrees and the projection in radians, hence the factor pi/180: 60
        // degrees becomes about 1.0472. The product is rounded, so this check allows a small float
        // error, while the stored degrees below are compared exactly.
        EXPECT_FLOAT_EQ(menu.app.world().get<ostrel::PerspectiveProjection>(camera)->fov_y, c.angle * 0.017453292f)
            << c.why;
        EXPECT_EQ(folder.record<data::AppSettings>("app_settings.json").camera_fov_angle, c.angle) << c.why;
        EXPECT_TRUE(menu.frame_has(fmt::format("Label {:.1f}°", c.angle))) << c.why;
    }
}

TEST(CalibrationSection, FollowsTheCalibrationStateAndWritesOneCommandPerClick) {
    SettingsFolder folder;
    MenuApp menu;
    auto& glasses = connect_glasses(menu);
    menu.open({"🔄 Calibration"});
    struct Case {
        const char* why;
        bool calibrating;
        bool calibrated;
        std::optional<float> progress;
        std::string shown;
        const char* button;
        ketterin::FusionCommand command;
    };
    const Case cases[] = {
        {"not calibrated yet", false, false, std::nullopt,
         "Button Calibrate\nLabel Press space as shortcut to calibrate\n", "Calibrate",
         ketterin::fusion_command::StartCalibration{}},
        {"calibrated", false, true, std::nullopt,
         "Button Reset Calibration\nLabel Press space as shortcut to calibrate\n", "Reset Calibration",
         ketterin::fusion_command::ResetCalibration{}},
        {"calibrating, no progress yet: an empty bar", true, false, std::nullopt,
         "Label 🔄 Calibrating... Keep glasses still!\nProgressBar Progress = 0\nButton Stop Calibration\n",
         "Stop Calibration", ketterin::fusion_command::StopCalibration{}},
        {"a progress above 1 fills the bar", true, true, 1.5f,
         "Label 🔄 Calibrating... Keep glasses still!\nProgressBar Progress = 1\nButton Stop Calibration\n",
         "Stop Calibration", ketterin::fusion_command::StopCalibration{}},
    };
    // The state is set by hand for each case, as a click only sends a command. In the last case
    // both flags are true, which shows that calibrating takes precedence over calibrated. The bar
    // holds progress to its range: none reads as 0 and 1.5 as 1.
    for (const auto& c : cases) {
        auto& state = glasses.get_mut();
        state.is_calibrating = c.calibrating;
        state.is_calibrated = c.calibrated;
        state.calibration_progress = c.progress;
        menu.frame();
        EXPECT_EQ(menu.frame_between("Header 🔄 Calibration", "Header Calibration Instructions"),
                  "Header 🔄 Calibration = open\n" + c.shown)
            << c.why;
        (void)menu.messages<ketterin::FusionCommand>();
        // The messages read and dropped just before this leave the queue empty, so what is read
        // after the next frame comes from this click alone. Comparing with a one-element vector
        // also catches a command sent twice.
        menu.ui->click(c.button);
        menu.frame();
        EXPECT_EQ(menu.messages<ketterin::FusionCommand>(), std::vector<ketterin::FusionCommand>{c.command}) << c.why;
    }
    // The instructions start folded, so their header has to be clicked before their lines are
    // drawn.
    menu.ui->click("Calibration Instructions");
    menu.frame();
    EXPECT_EQ(menu.frame_between("Header Calibration Instructions", "Separator"),
              "Header Calibration Instructions = open\n"
              "Label 2. Keep them completely still during calibration\n"
              "Label 3. Avoid magnetic interference\n"
              "Label 4. Calibration takes 5-10 seconds\n"
              "Label 5. Repeat if results are unsatisfactory\n"
              "Label 6. Apply calibration when satisfied\n");
}

TEST(AdvancedSection, TheSwitchesHideTheHintAndTheOverlayAtOnceAndAreSaved) {
    SettingsFolder folder;
    MenuApp menu;
    menu.open({"Advanced"});
    EXPECT_EQ(menu.frame_between("Header Advanced", "Separator"),
              "Header Advanced = open\nCheckbox Show Recenter Hint = true\nCheckbox Show System Info = false\n");

    // Set by hand to act as a hint that is already due. Switching the hint off must clear this
    // flag in the same frame, not just store the setting.
    menu.resource<data::AppState>().screens_out_of_view = true;
    menu.ui->click("Show Recenter Hint");
    menu.frame();
    EXPECT_FALSE(menu.resource<data::AppState>().screens_out_of_view);
    EXPECT_FALSE(folder.record<data::AppSettings>("app_settings.json").should_show_recenter_hint);

    menu.ui->click("Show System Info");
    menu.frame();
    EXPECT_TRUE(folder.record<data::AppSettings>("app_settings.json").show_system_info);
    // Spawned while the switch is on, so that the second click has an overlay to remove. That
    // click must both store false and take the entity out of the world within one frame.
    const auto overlay = menu.app.world().spawn(SystemInfoText{});
    menu.ui->click("Show System Info");
    menu.frame();
    EXPECT_FALSE(folder.record<data::AppSettings>("app_settings.json").show_system_info);
    EXPECT_FALSE(menu.app.world().contains(overlay));
}

}  // namespace
