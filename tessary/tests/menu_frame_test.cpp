// The menu window: its place, its sections' order, the exit row, and the window position
// saved once the user stops dragging it.

#include "menu_test_support.hpp"

#include <set>

#include "corvell/storage/storage_manager.hpp"
#include "tessary/data/glass_state.hpp"

namespace {

using namespace menu_test;

// Inserting the record as a resource is what makes the menu lay itself out for connected glasses.
// The storage key is fixed, so a different `name` changes only the record's content, not where it
// is kept.
void connect_glasses(MenuApp& menu, const std::string& name = "XREAL Air") {
    data::GlassState state;
    state.name = name;
    menu.app.insert_resource(corvell::load_persistent("glasses_state_XREAL_Air", state));
}

TEST(MenuFrame, StartsCollapsedAtTheSavedPlaceWithTheSectionsInOrder) {
    SettingsFolder folder;
    MenuApp menu;
    menu.frame();
    EXPECT_EQ(menu.ui->frame_text(), "Window ⚙ = collapsed\nEndWindow ⚙\n");
    EXPECT_EQ(menu.ui->window_position_of("⚙"), glm::vec2(50.0f, 50.0f));

    // The four ways the middle of the menu can be laid out, each block between separators.
    struct Case {
        const char* why;
        bool glasses;
        bool scene;
        std::string expected;
    };
    // Each part ends with its own separator and none begins with one, so parts joined in any of
    // the four ways have exactly one separator between two blocks.
    const std::string top = "Window ⚙ = open\nHeader 💻 Display = closed\nSeparator\n";
    const std::string glasses_only = "Header 👓 Glasses = closed\nSeparator\n";
    const std::string with_calibration =
        "Header 👓 Glasses = closed\nSeparator\nHeader 🔄 Calibration = closed\nSeparator\n";
    const std::string immersive = "Header 💻 Immersive Environment = closed\nSeparator\n";
    const std::string bottom =
        "Header Global Hotkey Bindings = closed\n"
        "Separator\n"
        "Header Input Key Bindings = closed\n"
        "Separator\n"
        "Header Advanced = closed\n"
        "Separator\n"
        "Button 🚪 Exit\n"
        "SameLine\n"
        "Label Version: 0.0.1\n"
        "EndWindow ⚙\n";
    // The cases share one menu and their order matters: the loop adds the glasses but does not
    // take them away, so the cases without glasses must come before the first one with them. The
    // scene entity comes and goes as each case asks.
    const Case cases[] = {
        {"without glasses one glasses header, one separator after it", false, false, top + glasses_only + bottom},
        {"a scene entity adds its header, framed by separators", false, true, top + glasses_only + immersive + bottom},
        {"with glasses the calibration header follows, between separators", true, true,
         top + with_calibration + immersive + bottom},
        {"glasses without a scene entity", true, false, top + with_calibration + bottom},
    };
    // This click is taken up by the first frame inside the loop; the window then stays open for
    // the later cases.
    menu.ui->click("⚙");
    std::optional<ostrel::Entity> room;
    for (const auto& c : cases) {
        if (c.glasses && !menu.app.world().contains_resource<GlassStateResource>()) connect_glasses(menu);
        if (c.scene && !room) room = menu.app.world().spawn(ostrel::Transform{}, SceneComponent{"room"});
        if (!c.scene && room) {
            menu.app.world().despawn(*room);
            // Emptied so that a later case that wants a scene spawns a new entity.
            room.reset();
        }
        menu.frame();
        EXPECT_EQ(menu.ui->frame_text(), c.expected) << c.why;
    }
}

TEST(MenuFrame, TheGlassesHeaderSaysSoWhenNoGlassesAreConnected) {
    SettingsFolder folder;
    MenuApp menu;
    menu.open({"👓 Glasses"});
    // Header, label and separator are matched as one unbroken string, so an extra row among them
    // would fail the test too.
    EXPECT_NE(menu.frame_between("Header 👓 Glasses", "Header Global")
                  .find("Header 👓 Glasses = open\nLabel No glasses connected\nSeparator\n"),
              std::string::npos)
        << menu.ui->frame_text();
}

TEST(MenuFrame, TheExitButtonEndsTheProgramWithSuccess) {
    SettingsFolder folder;
    MenuApp menu;
    menu.open({});
    menu.ui->click("🚪 Exit");
    // The click only takes effect in the next frame, so the exit request cannot be read before
    // this one has run.
    menu.frame();
    EXPECT_EQ(menu.app.exit_requested(), ostrel::AppExit::success());
}

TEST(MenuFrame, WithoutTheHotkeyRecordNoWindowIsDrawn) {
    SettingsFolder folder;
    MenuApp menu;
    menu.app.world().remove_resource<GlobalHotKeysResource>();
    menu.frame();
    // Not even the collapsed window's two lines are recorded, and the update itself still runs to
    // its end.
    EXPECT_EQ(menu.ui->frame_text(), "");
}

TEST(MenuFrame, AMissingRecordIsNamedByItsBundleAndField) {
    SettingsFolder folder;
    struct Case {
        const char* why;
        std::function<void(ostrel::World&)> remove;
        std::optional<std::string> field;
    };
    // The third case removes nothing: a new menu in an empty settings folder has no glasses
    // record, and its absence must not be reported.
    const Case cases[] = {
        {"the first field", [](ostrel::World& w) { w.remove_resource<AppSettingsResource>(); }, "app_settings"},
        {"a plain resource", [](ostrel::World& w) { w.remove_resource<data::ImmersiveScenePersistent>(); },
         "immersive_scene_persistent"},
        {"the glasses' record is optional", [](ostrel::World&) {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new app for each case, since a removed resource would otherwise still be missing in
        // the next one and could be the name reported.
        MenuApp menu;
        c.remove(menu.app.world());
        // The parameter bundle is asked directly, without running a frame, so the answer is the
        // name itself and not a system that was skipped.
        auto state = ostrel::Param<PersistentParams>::init(menu.app.world());
        const auto missing = ostrel::Param<PersistentParams>::missing(menu.app.world(), state);
        if (c.field) {
            EXPECT_EQ(missing, ostrel::type_name<PersistentParams>() + "::" + *c.field) << c.why;
        } else {
            EXPECT_EQ(missing, std::nullopt) << c.why;
        }
    }
    MenuApp menu;
    // The same rule for the bundle of message writers: here the missing record is a message queue,
    // still named by the field that uses it.
    menu.app.world().remove_resource<ostrel::Messages<ketterin::FusionCommand>>();
    auto state = ostrel::Param<MessageParams>::init(menu.app.world());
    EXPECT_EQ(ostrel::Param<MessageParams>::missing(menu.app.world(), state),
              ostrel::type_name<MessageParams>() + "::glass_fusion_writer");
}

TEST(MenuFrame, ImGuiGivesEveryWidgetOfTheWholeOpenMenuAnIdOfItsOwn) {
    SettingsFolder folder;
    // With a back end passed in, MenuApp does not attach its recording one, so `menu.ui` sees
    // nothing and open() cannot click headers here; the headers have to start open instead.
    auto imgui = ostrel::make_headless_imgui({.start_open = true});
    MenuApp menu(imgui);
    connect_glasses(menu);
    auto& state = menu.resource<data::UiState>();
    // Every row that shows only sometimes: both edits open, the help shown.
    state.key_binding_edit.editing_action = data::InputAction::Recenter;
    state.key_binding_edit.editing_hotkey = data::HotKeyEvent::Recenter;
    state.key_binding_edit.show_hotkey_help = true;
    // Capturing starts before the frames are drawn, so that a warning about a shared ID in either
    // of them is caught.
    common::log::Capture log;
    menu.frames(2);
    EXPECT_EQ(imgui->id_collisions(), std::vector<std::string>{});
    EXPECT_FALSE(log.contains("share the ID"));
    // The recording of the same menu, every header opened, agrees.
    MenuApp recorded;
    connect_glasses(recorded);
    // Copied from the ImGui run so that the recorded menu shows the same occasional rows.
    recorded.resource<data::UiState>() = state;
    // Outer headers are listed before the ones inside them, because each is clicked in a frame of
    // its own and must already be drawn by then.
    recorded.open({"💻 Display", "💻 Manage Displays", "👓 Glasses", "🔄 Calibration", "Calibration Instructions",
                   "Global Hotkey Bindings", "Input Key Bindings", "Sensitivity", "Instructions", "Advanced"});
    // Shows that a nested header really opened; otherwise an empty collision list could come from
    // a menu with fewer widgets.
    EXPECT_TRUE(recorded.frame_has("Header Calibration Instructions = open")) << recorded.ui->frame_text();
    EXPECT_EQ(recorded.ui->id_collisions(), std::vector<std::string>{});
}

// Characters beyond U+FFFF in `text`.
std::vector<char32_t> pictographs_in(const std::string& text) {
    std::vector<char32_t> found;
    // The bound leaves room for a whole four-byte sequence: in a text of 4 bytes only i = 0 is
    // tried, and a shorter text gives an empty result.
    for (std::size_t i = 0; i + 3 < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Only a UTF-8 lead byte of the form 11110xxx starts a character beyond U+FFFF. Shorter
        // characters, such as the three-byte "⚙", are passed over byte by byte.
        if ((lead & 0xF8) != 0xF0) continue;
        char32_t c = lead & 0x07;
        // Each following byte adds its low six bits. For 🔄, bytes F0 9F 94 84, `c` goes 0, 0x1F,
        // 0x7D4, 0x1F504.
        for (std::size_t k = 1; k < 4; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        found.push_back(c);
        i += 3;
    }
    return found;
}

// The GUI draws only the pictographs it was asked for at start: every one a label of the
// whole open menu shows must be among them, or it would go missing from the picture.
TEST(MenuFrame, EveryPictographOfTheOpenMenuIsOneTheFontIsGiven) {
    SettingsFolder folder;
    MenuApp menu;
    connect_glasses(menu);
    auto& state = menu.resource<data::UiState>();
    state.key_binding_edit.editing_action = data::InputAction::Recenter;
    state.key_binding_edit.editing_hotkey = data::HotKeyEvent::Recenter;
    state.key_binding_edit.show_hotkey_help = true;
    // The Immersive Environment header is drawn only when a scene entity exists, and it has to be
    // there before open() clicks it.
    menu.app.world().spawn(ostrel::Transform{}, SceneComponent{"room"});
    menu.open({"💻 Display", "💻 Manage Displays", "👓 Glasses", "🔄 Calibration", "Calibration Instructions",
               "💻 Immersive Environment", "Global Hotkey Bindings", "Input Key Bindings", "Sensitivity", "Instructions",
               "Advanced"});
    std::set<char32_t> shown;
    for (const auto& widget : menu.ui->frame()) {
        for (const char32_t c : pictographs_in(widget.text)) shown.insert(c);
    }
    const std::set<char32_t> given(std::begin(menu_pictographs), std::end(menu_pictographs));
    // Equality works both ways: a pictograph given to the font that no label shows fails as well
    // as one shown but not given.
    EXPECT_EQ(shown, given);
}

// A position is saved once the window has stood still for 300 ms of engine time: a hand that
// drags in steps, with still frames between them, writes the file and its log line once.
TEST(MenuFrame, ADragIsSavedOnceTheWindowHasStoodStillAndReopensThereCollapsed) {
    struct Case {
        int quiet_frames;  // still frames of 16.7 ms after each step
        int steps;
        std::size_t saves_while_dragging;
        const char* why;
    };
    // With 17 still frames the 18th frame already carries the next move, so the wait starts again.
    // With 18, 18 x 16.667 ms = 300.006 ms pass first and the step is saved. Three steps have two
    // such gaps, hence 2 saves during the drag.
    const Case cases[] = {
        {0, 10, 0, "one smooth drag"},
        {5, 10, 0, "ten steps with still frames between them"},
        {17, 10, 0, "283 ms between steps: not yet settled"},
        {18, 3, 2, "300 ms between steps: each step settled before the next"},
    };
    const auto step_to = [](int i) { return glm::vec2(50.0f + 3.0f * i, 50.0f + 2.0f * i); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SettingsFolder folder;
        {
            MenuApp menu;
            menu.frame();
            Saves saves;
            for (int i = 1; i <= c.steps; ++i) {
                menu.ui->move_window("⚙", step_to(i));
                menu.frame();
                // No still frames after the last step: the checks below count them from there.
                if (i < c.steps) menu.frames(c.quiet_frames);
            }
            EXPECT_EQ(saves.of("app_settings"), c.saves_while_dragging);
            menu.frames(17);
            EXPECT_EQ(saves.of("app_settings"), c.saves_while_dragging) << "283 ms after the last step";
            // The 18th still frame takes the time from 283.3 ms to just over 300 ms.
            menu.frame();
            EXPECT_EQ(saves.of("app_settings"), c.saves_while_dragging + 1) << "300 ms after the last step";
            const auto last = step_to(c.steps);
            // The steps are small whole numbers, which floats hold exactly, so the pair can be
            // compared without a tolerance; ten steps end at (80, 70).
            EXPECT_EQ(folder.record<data::AppSettings>("app_settings.json").menu_position,
                      std::make_pair(last.x, last.y));
            menu.rest();
            menu.rest();
            EXPECT_EQ(saves.of("app_settings"), c.saves_while_dragging + 1)
                << "a window standing still is not saved again";
        }
        // The first app is gone by now, while the settings folder lives on, so the place can only
        // come from the saved file.
        MenuApp restarted;
        restarted.frame();
        EXPECT_EQ(restarted.ui->frame_text(), "Window ⚙ = collapsed\nEndWindow ⚙\n");
        EXPECT_EQ(restarted.ui->window_position_of("⚙"), step_to(c.steps));
    }
}

TEST(MenuFrame, APositionNotYetSettledIsSavedWhenTheProgramEnds) {
    SettingsFolder folder;
    struct Case {
        const char* why;
        bool exit_button;
    };
    for (const Case c : {Case{"the exit button, clicked in the frame of the last move", true},
                         Case{"the app torn down without an exit message", false}}) {
        {
            MenuApp menu;
            menu.open({});
            // The move and the click both wait for the one frame below, which leaves no time for
            // the position to settle.
            menu.ui->move_window("⚙", {300.0f, 200.0f});
            if (c.exit_button) menu.ui->click("🚪 Exit");
            menu.frame();
        }
        // Read only after the block has destroyed the app, since without the exit button the
        // teardown is what has to write the file.
        EXPECT_EQ(folder.record<data::AppSettings>("app_settings.json").menu_position, std::make_pair(300.0f, 200.0f))
            << c.why;
        // Otherwise the second case could pass on the file the first one left, and its menu would
        // already start at (300, 200).
        fs::remove(folder.storage() / "app_settings.json");
    }
}

}  // namespace
