// The key-binding editor ("Input Key Bindings"), the key recorder, and the hotkey and
// mouse-shortcut editor ("Global Hotkey Bindings").

#include "menu_test_support.hpp"

#include <span>

#include "common/print.hpp"
#include "tessary/controller_ui/hotkey_bindings.hpp"
#include "tessary/controller_ui/key_bindings.hpp"

namespace {

using namespace menu_test;
using data::HotKeyEvent;
using data::InputAction;
using ostrel::Key;
using ostrel::KeyCode;

// Drives the two key-binding editors through a scripted menu: a test opens sections by title,
// clicks or sets widgets by path, runs frames, then compares the drawn widget text and the records
// read back from the settings folder. Both editors record into the one key_binding_edit in
// UiState, so an edit begun in one can end the other's. A click takes effect in the next frame,
// and checks on the redrawn row run a further frame first. Key presses go through press(), which
// gives them to a single frame. Slider changes reach the file only after the menu rests, while
// button clicks are stored by the frames that handle them.
constexpr const char* input = "Input Key Bindings";
constexpr const char* hotkeys = "Global Hotkey Bindings";

// Presses keys for the next frame, as the window's input would.
void press(MenuApp& menu, std::span<const Key> keys) {
    // Cleared before the keys go in, so that only the keys passed here count as new in the coming
    // frame.
    auto& keyboard = menu.resource<ostrel::ButtonInput<ostrel::Key>>();
    keyboard.clear();
    for (auto key : keys) {
        // A key still held from an earlier call would not go down anew. Releasing it first makes
        // it a fresh press, which the steps that press KeyW twice in a row depend on.
        keyboard.release(key);
        keyboard.press(key);
    }
    menu.frame();
    // Without this second clear, the next plain menu.frame() would see the same presses as new
    // again.
    keyboard.clear();
}
void press(MenuApp& menu, std::initializer_list<KeyCode> codes) {
    // The codes become full Key values, since the other overload also takes keys that have no
    // KeyCode. An empty list still runs one frame, with nothing pressed.
    const std::vector<Key> keys(codes.begin(), codes.end());
    press(menu, keys);
}

// Reads the record from the settings folder and not from the running app, so a change that was
// never saved shows up as the old value.
data::InputController stored_input(const SettingsFolder& folder) {
    return folder.record<data::InputController>("tavrex_keybindings.json");
}
data::GlobalHotKeys stored_hotkeys(const SettingsFolder& folder) {
    return folder.record<data::GlobalHotKeys>("global_keybindings.json");
}

TEST(KeyTexts, CombinationsAndRecordingsAreJoinedKeyNames) {
    struct Case {
        std::vector<Key> keys;
        std::string combination;
        std::string recording;
    };
    // The two formats part only for an empty list: a combination gives an empty text, a recording
    // gives the prompt.
    const Case cases[] = {
        {{}, "", "Press keys..."},
        {{KeyCode::KeyW}, "KeyW", "KeyW"},
        {{KeyCode::SuperLeft, KeyCode::KeyE}, "SuperLeft + KeyE", "SuperLeft + KeyE"},
        {{Key::unidentified(ostrel::NativeKeyCode::xkb(300))}, "Unidentified(Xkb(300))", "Unidentified(Xkb(300))"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_key_combination(c.keys), c.combination);
        EXPECT_EQ(format_recorded_keys(c.keys), c.recording);
    }
    std::vector<Key> keys;
    // The second ShiftLeft is dropped and the first keeps its place, so the order is that of first
    // presses.
    for (auto key : {KeyCode::ShiftLeft, KeyCode::KeyW, KeyCode::ShiftLeft}) push_key_if_absent(keys, key);
    EXPECT_EQ(keys, (std::vector<Key>{KeyCode::ShiftLeft, KeyCode::KeyW}));
}

TEST(InputKeyBindings, EachActionIsAFramedGroupWithItsNameDescriptionAndKeys) {
    SettingsFolder folder;
    MenuApp menu;
    menu.open({input});
    // The result starts with the first marker and stops before the next, so equal markers cut out
    // exactly one row, here the first action's.
    EXPECT_EQ(menu.frame_between("Group = framed", "Group = framed"),
              "Group = framed (margin 6)\n"
              "Group\n"
              "Text Forward (strong)\n"
              "Text Move forward (size 12, #a0a0a0)\n"
              "EndGroup\n"
              "SameLine\n"
              "Space 20x0\n"
              "SameLine\n"
              "Label KeyW\n"
              "SameLine\n"
              "Button 🖊 Edit\n"
              "EndGroup\n");
    // Both headers start closed, so one click each opens them; their contents are drawn only while
    // they are open.
    menu.ui->click("Sensitivity");
    menu.ui->click("Instructions");
    menu.frame();
    // These ranges are the ones the slider test relies on: Walk Speed may reach 10, Run Speed is
    // cut at 25 and Sensitivity is raised to 0.2.
    EXPECT_EQ(menu.frame_between("Header Sensitivity", "Group = framed"),
              "Header Sensitivity = open\n"
              "Slider Sensitivity = 1 in 0.2..5 clamped\n"
              "Slider Rotation Sensitivity = 0.02 in 0.02..0.1 clamped\n"
              "Slider Walk Speed = 5 in 1..10 clamped\n"
              "Slider Run Speed = 15 in 1..25 clamped\n"
              "Separator\n"
              "Header Instructions = open\n"
              "Label These key bindings will only work when you are in Tavrex\n"
              "Label Hold a display with Left Mouse and move to move it\n"
              "Label Hold a display with Right Mouse and move to rotate it\n"
              "Label Hold a display with Left/Right Mouse + KeyBindings to move/rotate it\n"
              "Separator\n");
    EXPECT_TRUE(menu.frame_has("Text Sync Displays Positions of Tavrex and System (size 12, #a0a0a0)"));
    EXPECT_TRUE(menu.frame_has("Button 🔄 Reset to Defaults"));
    // The rows repeat the same button labels, so their widget ids must also depend on the action.
    // Equal ids would make a click ambiguous.
    EXPECT_EQ(menu.ui->id_collisions(), std::vector<std::string>{});
}

TEST(InputKeyBindings, ARecordingTakesEachNewlyPressedKeyOnceAndSaveStoresThemInOrder) {
    SettingsFolder folder;
    MenuApp menu;
    menu.open({input});
    // Held before Edit: not recorded until pressed again.
    menu.resource<ostrel::ButtonInput<ostrel::Key>>().press(KeyCode::KeyA);
    menu.ui->click("Forward/🖊 Edit");
    menu.frame();
    menu.resource<ostrel::ButtonInput<ostrel::Key>>().clear();  // the window forgets a frame's presses
    // KeyA is still held in this frame but no longer newly pressed. If held keys were recorded,
    // the first step below would show KeyA in place of the prompt.
    menu.frame();
    struct Step {
        std::initializer_list<KeyCode> pressed;
        const char* shown;
    };
    const Step steps[] = {
        {{}, "Press keys..."},
        {{KeyCode::ShiftLeft}, "ShiftLeft"},
        {{KeyCode::KeyW}, "ShiftLeft + KeyW"},
        {{KeyCode::KeyW}, "ShiftLeft + KeyW"},  // pressed again: not added twice
    };
    for (const auto& step : steps) {
        press(menu, step.pressed);
        // The yellow text is the live recording; a stored binding is drawn as a plain Label.
        EXPECT_TRUE(menu.frame_has(std::string("Text ") + step.shown + " (#ffff00)")) << step.shown;
    }
    EXPECT_TRUE(menu.frame_has("Button 💾 Save"));
    menu.ui->click("Forward/💾 Save");
    menu.frame();
    EXPECT_EQ(*stored_input(folder).binding(InputAction::Forward),
              (data::KeyCombination{KeyCode::ShiftLeft, KeyCode::KeyW}));
    EXPECT_FALSE(menu.resource<data::UiState>().key_binding_edit.is_recording());
    // The row is back to its stored form one frame after the frame that handled Save.
    menu.frame();
    EXPECT_TRUE(menu.frame_has("Label ShiftLeft + KeyW"));
    EXPECT_FALSE(menu.frame_has("Button 💾 Save"));
}

// Keys without a name are told apart by their native codes, in the recording and in the file:
// a binding of one of them must not fire on every other unnamed key.
TEST(InputKeyBindings, UnnamedKeysAreRecordedAndSavedWithTheirNativeCodes) {
    SettingsFolder folder;
    MenuApp menu;
    menu.open({input});
    menu.ui->click("Forward/🖊 Edit");
    menu.frame();
    // The two keys differ only in their native code, 300 against 301. A comparison that ignored
    // the code would drop the second as a duplicate.
    const Key first = Key::unidentified(ostrel::NativeKeyCode::xkb(300));
    const Key second = Key::unidentified(ostrel::NativeKeyCode::xkb(301));
    struct Step {
        std::vector<Key> pressed;
        const char* shown;
    };
    const Step steps[] = {
        {{first}, "Unidentified(Xkb(300))"},
        {{second}, "Unidentified(Xkb(300)) + Unidentified(Xkb(301))"},  // another unnamed key
        {{first}, "Unidentified(Xkb(300)) + Unidentified(Xkb(301))"},   // the same one again
        {{KeyCode::KeyQ}, "Unidentified(Xkb(300)) + Unidentified(Xkb(301)) + KeyQ"},
    };
    for (const auto& step : steps) {
        press(menu, step.pressed);
        EXPECT_TRUE(menu.frame_has(std::string("Text ") + step.shown + " (#ffff00)")) << step.shown;
    }
    menu.ui->click("Forward/💾 Save");
    menu.frame();
    // Comparing after a round trip through the file shows that the native codes are written out
    // and read back, and that named and unnamed keys keep their order.
    EXPECT_EQ(*stored_input(folder).binding(InputAction::Forward),
              (data::KeyCombination{first, second, KeyCode::KeyQ}));
}

TEST(InputKeyBindings, SaveCancelAndClearEndTheEditAsTheyShould) {
    SettingsFolder folder;
    struct Case {
        const char* why;
        const char* button;
        std::initializer_list<KeyCode> pressed;
        std::optional<data::KeyCombination> stored;  // Forward's binding in the file afterwards
    };
    // An empty recording does not overwrite an action's binding, whereas the hotkey editor stores
    // it as an empty list. KeyX is pressed in the other two cases so that there is a recording to
    // throw away.
    const Case cases[] = {
        {"Save with nothing recorded keeps the old binding", "💾 Save", {}, data::KeyCombination{KeyCode::KeyW}},
        {"Cancel keeps the old binding", "❌ Cancel", {KeyCode::KeyX}, data::KeyCombination{KeyCode::KeyW}},
        {"Clear unbinds the action", "🗑 Clear", {KeyCode::KeyX}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case needs the default KeyW to start from, so the old files go before the new
        // MenuApp is made.
        fs::remove_all(folder.storage());
        MenuApp menu;
        menu.open({input});
        menu.ui->click("Forward/🖊 Edit");
        menu.frame();
        press(menu, c.pressed);
        menu.ui->click(std::string("Forward/") + c.button);
        menu.frame();
        // key_list gives an optional, so an unbound action compares equal to nullopt without
        // dereferencing a missing binding.
        EXPECT_EQ(stored_input(folder).key_list(InputAction::Forward), c.stored) << c.why;
        EXPECT_FALSE(menu.resource<data::UiState>().key_binding_edit.is_recording()) << c.why;
        menu.frame();
        EXPECT_TRUE(menu.frame_has(c.stored ? "Label KeyW" : "Label Not set")) << c.why;
    }
}

TEST(InputKeyBindings, EditMovesBetweenActionsAndAnActionAndAHotkeyShareOneRecording) {
    SettingsFolder folder;
    MenuApp menu;
    menu.open({input, hotkeys});
    menu.ui->click("Forward/🖊 Edit");
    menu.frame();
    // Gives Forward an unsaved recording, which must not carry over into the edit of Back.
    press(menu, {KeyCode::KeyZ});
    menu.ui->click("Back/🖊 Edit");
    menu.frame();
    // Held by reference, so the checks further down see the state as later frames leave it.
    auto& edit = menu.resource<data::UiState>().key_binding_edit;
    EXPECT_EQ(edit.editing_action, InputAction::Back);
    EXPECT_TRUE(edit.recorded_keys.empty()) << "the recording starts again";
    menu.frame();
    EXPECT_TRUE(menu.frame_has("Label KeyW")) << "Forward shows its binding again";

    // Both editors are open here, so the path starts with the section's title.
    menu.ui->click("Global Hotkey Bindings/Recenter/🖊 Edit");
    menu.frame();
    EXPECT_EQ(edit.editing_hotkey, HotKeyEvent::Recenter);
    EXPECT_EQ(edit.editing_action, InputAction::Back) << "a hotkey edit leaves the action's alone";
    press(menu, {KeyCode::KeyY});
    // The text must be exactly KeyY, so a leftover KeyZ or a key added once by each editor, as in
    // "KeyY + KeyY", would not be counted.
    EXPECT_EQ(std::count_if(menu.ui->frame().begin(), menu.ui->frame().end(),
                            [](const auto& w) { return w.text == "KeyY" && w.detail == "#ffff00"; }),
              2)
        << "both rows show the one recording";
    menu.ui->click("Back/💾 Save");
    menu.frame();
    EXPECT_EQ(*stored_input(folder).binding(InputAction::Back), data::KeyCombination{KeyCode::KeyY});
    // Recenter has no hotkey by default, so a null pointer means nothing was written for it.
    // Saving the action ends the shared recording, and with it the hotkey edit.
    EXPECT_EQ(stored_hotkeys(folder).hotkey(HotKeyEvent::Recenter), nullptr) << "the hotkey edit ends unsaved";
    EXPECT_FALSE(edit.is_recording());
}

TEST(InputKeyBindings, ASliderDragIsSavedOnceWithItsLastValueAndTypedValuesAreClamped) {
    SettingsFolder folder;
    MenuApp menu;
    menu.open({input, "Sensitivity"});
    // Counts from here on, so saves made while the menu was opening do not enter into it.
    Saves saves;
    for (int i = 1; i <= 10; ++i) {
        // The values run 5.5, 6.0 and so on up to 10.0, one per frame. The last is also the
        // slider's upper bound, so it is stored unclamped.
        menu.ui->set_value("Sensitivity/Walk Speed", 5.0f + 0.5f * i);
        menu.frame();
    }
    EXPECT_EQ(saves.of("tavrex_keybindings"), 0u) << "not while the slider moves";
    // Lets the delayed save happen: the count goes from 0 to 1 for ten changes, which shows that
    // they were merged.
    menu.rest();
    EXPECT_EQ(saves.of("tavrex_keybindings"), 1u);
    EXPECT_EQ(stored_input(folder).walk_speed, 10.0f);

    menu.ui->set_value("Sensitivity/Run Speed", 99.0f);
    // The header and the slider have the same name, so the path is spelled out from the section
    // down. The value 0 lies below the range and is stored as 0.2.
    menu.ui->set_value("Input Key Bindings/Sensitivity/Sensitivity", 0.0f);
    menu.frame();
    menu.rest();
    EXPECT_EQ(stored_input(folder).run_speed, 25.0f);
    EXPECT_EQ(stored_input(folder).sensitivity, 0.2f);
}

TEST(InputKeyBindings, ResetToDefaultsRestoresTheRecordAndLeavesAnOpenEditOpen) {
    SettingsFolder folder;
    MenuApp menu;
    menu.open({input, "Sensitivity"});
    menu.ui->click("Up/🖊 Edit");
    menu.frame();
    press(menu, {KeyCode::KeyJ});
    // Moving to Down drops the unsaved KeyJ of Up; only Down's KeyK is saved below.
    menu.ui->click("Down/🖊 Edit");
    menu.frame();
    press(menu, {KeyCode::KeyK});
    menu.ui->click("Down/💾 Save");
    // Set before the frame runs, so the same frame handles both the Save click and the slider. The
    // record then differs from the defaults in a binding and in a number.
    menu.ui->set_value("Sensitivity/Run Speed", 20.0f);
    menu.frame();
    menu.ui->click("Forward/🖊 Edit");
    menu.frame();
    menu.ui->click(std::string(input) + "/🔄 Reset to Defaults");
    menu.frames(2);
    // The file and the live record are both compared, since a reset of only one would leave KeyK
    // or 20 in the other.
    EXPECT_EQ(stored_input(folder), data::InputController{});
    EXPECT_EQ(menu.resource<InputControllerResource>().get(), data::InputController{});
    EXPECT_EQ(menu.resource<data::UiState>().key_binding_edit.editing_action, InputAction::Forward);
}

TEST(HotkeyBindings, EachEventShowsItsKeysAndItsMouseButton) {
    SettingsFolder folder;
    MenuApp menu;
    menu.open({hotkeys});
    EXPECT_EQ(menu.frame_between("Group = framed", "Group = framed"),
              "Group = framed (margin 6)\n"
              "Group\n"
              "Text Back to Tavrex (strong)\n"
              "Text Return focus to Tavrex window (size 12, #a0a0a0)\n"
              "EndGroup\n"
              "SameLine\n"
              "Space 20x0\n"
              "SameLine\n"
              "Label SuperLeft + KeyE\n"
              "SameLine\n"
              "Button 🖊 Edit\n"
              "Label Mouse Button:\n"
              "SameLine\n"
              "Combo Middle Mouse Button = closed\n"
              "EndGroup\n");
    EXPECT_TRUE(menu.frame_has("Text Bring the app to your current display (size 12, #a0a0a0)"));
    // Recenter is the last row before the closing separator, and by default it has neither keys
    // nor a mouse button.
    EXPECT_EQ(menu.frame_between("Text Recenter the cursor", "Separator"),
              "Text Recenter the cursor (size 12, #a0a0a0)\n"
              "EndGroup\nSameLine\nSpace 20x0\nSameLine\n"
              "Label Not set\nSameLine\nButton 🖊 Edit\n"
              "Label Mouse Button:\nSameLine\nCombo Not set = closed\nEndGroup\n");
    EXPECT_NE(menu.ui->frame_text().find("Separator\nButton 🔄 Reset to Defaults\nSameLine\nButton ℹ Help\nSeparator\n"
                                         "Header Input Key Bindings"),
              std::string::npos);

    // The help lines come and go with "ℹ Help".
    for (bool shown : {true, false}) {
        // The first pass turns the help on and the second turns it off. Two frames are run, one to
        // take the click and one to draw the result.
        menu.ui->click("ℹ Help");
        menu.frames(2);
        EXPECT_EQ(menu.frame_has("Label Supported modifiers: Ctrl, Alt, Shift, Super"), shown);
        EXPECT_EQ(menu.frame_has("Label Press clear to remove the hotkey"), shown);
    }
}

TEST(HotkeyBindings, SaveStoresEvenAnEmptyRecordingAndClearLeavesTheMouseButton) {
    SettingsFolder folder;
    struct Case {
        const char* why;
        const char* button;
        std::optional<data::KeyCombination> stored;
        const char* shown;
    };
    // An empty list draws a Label without text, while a missing entry draws "Not set". The
    // newlines around each fragment keep one from matching the other.
    const Case cases[] = {
        {"an empty recording is stored as an empty list", "💾 Save", data::KeyCombination{}, "\nLabel\nSameLine\n"},
        {"Clear removes the event from the hotkeys", "🗑 Clear", std::nullopt, "\nLabel Not set\nSameLine\n"},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder.storage());
        MenuApp menu;
        menu.open({hotkeys});
        menu.ui->click("BackToTavrex/🖊 Edit");
        menu.frame();
        menu.ui->click(std::string("BackToTavrex/") + c.button);
        menu.frames(2);
        // Kept in a variable because the pointer taken from it next must stay valid for the
        // comparison.
        const auto file = stored_hotkeys(folder);
        const auto* keys = file.hotkey(HotKeyEvent::BackToTavrex);
        // Turns the pointer into an optional, so that an empty list and no entry at all remain
        // different results.
        EXPECT_EQ(keys ? std::optional(*keys) : std::nullopt, c.stored) << c.why;
        EXPECT_EQ(file.hotkeys.contains(HotKeyEvent::BackToTavrex), c.stored.has_value()) << c.why;
        EXPECT_EQ(file.mouse_shortcut(HotKeyEvent::BackToTavrex), data::HookButton::middle()) << c.why;
        EXPECT_NE(menu.frame_between("Text Back to Tavrex", "Label Mouse").find(c.shown), std::string::npos) << c.why;
    }
}

TEST(HotkeyBindings, AMouseButtonChoiceIsPrintedAndStoredOnlyWhenItChanges) {
    SettingsFolder folder;
    // BringAppToCurrentDisplay is left out, so it starts without a button. Button 9 lies beyond
    // the listed Other (0) to Other (6), yet must still be shown by its number.
    folder.write("global_keybindings.json",
                 R"({"hotkeys": {}, "mouse_shortcuts": {"BackToTavrex": "Middle", "Recenter": {"Unknown": 9}}})");
    MenuApp menu;
    menu.open({hotkeys});
    EXPECT_TRUE(menu.frame_has("Combo Mouse Button: 9 = closed"));

    struct Case {
        const char* why;
        const char* combo;
        const char* entry;
        std::optional<data::HookButton> stored;
        std::vector<std::string> printed;
    };
    // The cases share one menu and build on each other: choosing Middle is no change only while
    // the file's Middle still stands, so it must come before "Not set".
    const Case cases[] = {
        {"the entry already chosen changes nothing",
         "mouse_button_BackToTavrex",
         "Middle",
         data::HookButton::middle(),
         {}},
        {"Not set stores null",
         "mouse_button_BackToTavrex",
         "Not set",
         std::nullopt,
         {"Mouse shortcut changed to: None"}},
        {"an Other entry stores the numbered button",
         "mouse_button_BringAppToCurrentDisplay",
         "Other (3)",
         data::HookButton::unknown(3),
         {"Mouse shortcut changed to: Some(Unknown(3))"}},
        {"a button from the file is replaced by any entry",
         "mouse_button_Recenter",
         "Left",
         data::HookButton::left(),
         {"Mouse shortcut changed to: Some(Left)"}},
    };
    for (const auto& c : cases) {
        common::PrintedLines printed;
        Saves saves;
        menu.ui->choose(c.combo, c.entry);
        menu.frame();
        EXPECT_EQ(printed.lines(), c.printed) << c.why;
        // One printed line goes with one save, so the unchanged choice must give 0 of both and the
        // others 1.
        EXPECT_EQ(saves.of("global_keybindings"), c.printed.size()) << c.why;
        // The combo's id decides the event to look up. One side is made a std::string so that the
        // texts are compared and not the pointers.
        const auto event = c.combo == std::string("mouse_button_Recenter") ? HotKeyEvent::Recenter
                           : c.combo == std::string("mouse_button_BackToTavrex")
                               ? HotKeyEvent::BackToTavrex
                               : HotKeyEvent::BringAppToCurrentDisplay;
        EXPECT_EQ(stored_hotkeys(folder).mouse_shortcut(event), c.stored) << c.why;
    }
    // The opened box lists every choice, the stored one selected.
    menu.ui->choose("mouse_button_Recenter", "Left");
    menu.frame();
    std::vector<std::string> entries;
    for (const auto& w : menu.ui->frame()) {
        // The id filter keeps out entries of other boxes. A selected entry gets a star, so the
        // expected list also proves that just one is selected.
        if (w.kind == ostrel::WidgetKind::Selectable && w.id.find("mouse_button_Recenter") != std::string::npos) {
            entries.push_back(w.text + (w.value.find("selected") != std::string::npos ? "*" : ""));
        }
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"Left*", "Right", "Middle", "Other (0)", "Other (1)", "Other (2)",
                                                 "Other (3)", "Other (4)", "Other (5)", "Other (6)", "Not set"}));
}

TEST(HotkeyBindings, ResetToDefaultsRestoresTheDefaultsAndWritesTheFileTwice) {
    SettingsFolder folder;
    // Differs from the defaults both ways: Recenter has a key it should lose, and BackToTavrex
    // lacks the keys it should regain.
    folder.write("global_keybindings.json", R"({"hotkeys": {"Recenter": ["KeyQ"]}, "mouse_shortcuts": {}})");
    MenuApp menu;
    menu.open({hotkeys});
    Saves saves;
    menu.ui->click(std::string(hotkeys) + "/🔄 Reset to Defaults");
    menu.frame();
    // Both saves fall within the single frame that handles the click, with no rest needed.
    EXPECT_EQ(saves.of("global_keybindings"), 2u);
    EXPECT_EQ(stored_hotkeys(folder), data::GlobalHotKeys{});
    // Names the default keys outright, so the test also fails if the default record itself
    // changes.
    EXPECT_EQ(*stored_hotkeys(folder).hotkey(HotKeyEvent::BackToTavrex),
              (data::KeyCombination{KeyCode::SuperLeft, KeyCode::KeyE}));
}

TEST(HotkeyBindings, MouseButtonTexts) {
    struct Case {
        std::optional<data::HookButton> button;
        const char* text;
    };
    const Case cases[] = {
        {data::HookButton::left(), "Left Mouse Button"},
        {data::HookButton::right(), "Right Mouse Button"},
        {data::HookButton::middle(), "Middle Mouse Button"},
        {data::HookButton::unknown(4000000000u), "Mouse Button: 4000000000"},
        {std::nullopt, "Not set"},
    };
    // The number 4000000000 is above 2147483647, the largest signed 32-bit value, so passing it
    // through a signed int would print something else.
    for (const auto& c : cases) EXPECT_EQ(mouse_button_text(c.button), c.text);
}

}  // namespace
