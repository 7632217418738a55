// The menu's "💻 Display" section without screens: adding displays, the size choice,
// layouts, the switches, the arrangement actions and the recenter help.

#include "menu_test_support.hpp"

#include <cmath>

#include "common/print.hpp"

namespace {

using namespace menu_test;
using lassock::ClientMessage;
namespace cm = lassock::client_message;

// Runs the display part of the menu without a window and checks what each input leads to. A test
// opens headers, queues clicks, typed text or combo choices on menu.ui, and runs a frame so that
// the menu acts on them. The outcome is then read from the drawn rows, the UiState and AppState
// resources, the client messages, the popups and scene counters in seen(), the printed lines or
// the files in the SettingsFolder. The folder is made before the MenuApp, and messages left from
// opening are drained before an action whose messages are compared.
constexpr const char* display = "💻 Display";
// Sits inside the display header, so open() gets both names, outer first, in the tests that type
// or choose a size. Tests of the layouts, the switches and the recenter help open the outer header
// alone.
constexpr const char* manage = "💻 Manage Displays";

TEST(DisplaysSection, ShowsItsRowsInOrder) {
    SettingsFolder folder;
    MenuApp menu;
    menu.open({display, manage});
    // Both arguments match the start of a row: the first row is included and the glasses header
    // that ends the range is not. The exact text also pins the starting values: 1920 by 1080 under
    // Custom, both switches on, and KeyR as the recenter key.
    EXPECT_EQ(menu.frame_between("Header 💻 Display", "Header 👓 Glasses"),
              "Header 💻 Display = open\n"
              "Header 💻 Manage Displays = open\n"
              "TextEdit ##display_width = 1920 (hint Width, width 60, max 5)\n"
              "SameLine\n"
              "Label x\n"
              "SameLine\n"
              "TextEdit ##display_height = 1080 (hint Height, width 60, max 5)\n"
              "SameLine\n"
              "Combo Custom = closed\n"
              "Button ➕ Add Display\n"
              "SameLine\n"
              "Button 🗑 Remove All\n"
              "Separator\n"
              "TextEdit ##layout_name (hint Enter Layout Setup Name)\n"
              "Button Save\n"
              "Label Save display layout to use this setup later\n"
              "Separator\n"
              "Checkbox Enable display control = true\n"
              "Label Allow controlling displays with mouse and keyboard\n"
              "Separator\n"
              "Checkbox Auto sync monitor positions = true\n"
              "Label Auto sync monitor positions in operating system with the displays\n"
              "Separator\n"
              "Button ⌨ Reset Displays\n"
              "SameLine\n"
              "Button ⌨ Sync Displays Positions\n"
              "Separator\n"
              "Label 🔄 Press KeyR to recenter the displays\n"
              "Label ⌨ Press 1 to 9 to recenter specific display\n"
              "Separator\n");
    // Covers the whole menu, not just the rows above; the text comparison alone would not show two
    // widgets sharing an id.
    EXPECT_EQ(menu.ui->id_collisions(), std::vector<std::string>{});
}

// It is the value that must be whole, not its spelling: "7.2E2" is 720 and passes, as do "1280.0"
// and "5.", while "720.5" fails. A leading plus is accepted, but a blank on either side is not.
TEST(DisplaysSection, DisplayDimensionsAreWholePixelCountsFrom1To16384) {
    struct Case {
        const char* text;
        // Empty when the text is refused.
        std::optional<float> value;
    };
    // The upper bound is tried from both sides, 16384 and 16385. "1e30" still fits a float and
    // fails on range, while "1e39" is larger than a float can hold.
    const Case cases[] = {
        {"1280", 1280.0f},
        {"+720", 720.0f},
        {"1e3", 1000.0f},
        {"7.2E2", 720.0f},
        {"1280.0", 1280.0f},
        {"1", 1.0f},
        {"16384", 16384.0f},  // the bounds themselves
        {"abc", std::nullopt},
        {"", std::nullopt},
        {" 1280", std::nullopt},
        {"1280 ", std::nullopt},
        {"12x", std::nullopt},
        {"+-1", std::nullopt},
        {"0x10", std::nullopt},
        // Numbers that parse but make no display:
        {"NaN", std::nullopt},  // would reach the companion as null
        {"inf", std::nullopt},
        {"-Infinity", std::nullopt},
        {"0", std::nullopt},
        {"-0", std::nullopt},
        {"-5", std::nullopt},
        {"0.001", std::nullopt},
        {"1e-9", std::nullopt},  // parts of a pixel
        {"720.5", std::nullopt},
        {".5", std::nullopt},
        {"5.", 5.0f},
        {"1e30", std::nullopt},
        {"16385", std::nullopt},
        {"1e39", std::nullopt},  // beyond any display
    };
    // The quotes in the failure message make the empty text and the rows with blanks readable.
    for (const auto& c : cases) EXPECT_EQ(parse_display_dimension(c.text), c.value) << '"' << c.text << '"';
}

// Width is judged before height, and a message goes out only when both pass. With "80.5" and "6e2"
// the width stops it; with "80" and "6e2" the message holds 80 and 600, and the printed line shows
// the parsed numbers, "80x600", not the typed text.
TEST(DisplaysSection, AddDisplaySendsTheSizeOrOnePopupForTheFirstBadField) {
    SettingsFolder folder;
    struct Case {
        const char* width;
        const char* height;
        std::vector<std::string> popups;
        // Empty means that no client message at all may go out.
        std::optional<cm::AddDisplay> sent;
        std::vector<std::string> printed;
    };
    const Case cases[] = {
        {"1280", "720", {}, cm::AddDisplay{1280.0f, 720.0f}, {"Adding display: 1280x720"}},
        {"abc", "abc", {"Invalid width"}, std::nullopt, {}},  // only the first bad field is reported
        {"1280", "x", {"Invalid height"}, std::nullopt, {}},
        {"nan", "720", {"Invalid width"}, std::nullopt, {}},
        {"inf", "720", {"Invalid width"}, std::nullopt, {}},
        {"0", "720", {"Invalid width"}, std::nullopt, {}},
        {"1280", "-720", {"Invalid height"}, std::nullopt, {}},
        {"1e30", "720", {"Invalid width"}, std::nullopt, {}},
        {"1280", "0.001", {"Invalid height"}, std::nullopt, {}},
        {"80.5", "6e2", {"Invalid width"}, std::nullopt, {}},
        {"80", "6e2", {}, cm::AddDisplay{80.0f, 600.0f}, {"Adding display: 80x600"}},
    };
    // One menu serves all rows, so each row has to clear what the rows before it left behind.
    MenuApp menu;
    menu.open({display, manage});
    for (const auto& c : cases) {
        menu.ui->set_text("##display_width", c.width);
        menu.ui->set_text("##display_height", c.height);
        // This frame takes the typed texts into the state before the button is clicked.
        menu.frame();
        // Popups pile up in seen() and messages wait until they are read. Both are emptied here,
        // so the checks below see only what this click causes.
        menu.seen().popups.clear();
        (void)menu.messages<ClientMessage>();
        // Made anew for each row, so the lines of an earlier row are not compared again.
        common::PrintedLines printed;
        menu.ui->click("➕ Add Display");
        menu.frame();
        EXPECT_EQ(menu.seen().popups, c.popups) << c.width << " x " << c.height;
        const auto sent = menu.messages<ClientMessage>();
        // Compares the whole list, so a second message for one click would fail as well.
        EXPECT_EQ(sent, c.sent ? std::vector<ClientMessage>{*c.sent} : std::vector<ClientMessage>{})
            << c.width << " x " << c.height;
        EXPECT_EQ(printed.lines(), c.printed);
    }
}

// Room for every size a display can have, up to 16384, and no sixth character.
TEST(DisplaysSection, TheSizeFieldsTakeTheLargestSizeAndNoSixthCharacter) {
    SettingsFolder folder;
    MenuApp menu;
    menu.open({display, manage});
    struct Case {
        const char* typed;
        const char* kept;
        std::optional<cm::AddDisplay> sent;
        const char* why;
    };
    // Typing "163840" leaves "16384", which is a valid size, so a display is added. "16385" fits
    // the five characters and stays in the field, but it is past the upper bound, so nothing is
    // sent.
    const Case cases[] = {
        {"16384", "16384", cm::AddDisplay{16384.0f, 16384.0f}, "the largest display"},
        {"10000", "10000", cm::AddDisplay{10000.0f, 10000.0f}, "the first five-digit size"},
        {"163840", "16384", cm::AddDisplay{16384.0f, 16384.0f}, "a sixth character is not taken"},
        {"16385", "16385", std::nullopt, "five digits, but beyond any display: refused when added"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        menu.ui->set_text("##display_width", c.typed);
        menu.ui->set_text("##display_height", c.typed);
        menu.frame();
        // Checked before the click, which shows that the field itself drops the sixth character
        // and not the parsing behind the button.
        EXPECT_EQ(menu.resource<data::UiState>().display_width_text, c.kept);
        EXPECT_EQ(menu.resource<data::UiState>().display_height_text, c.kept);
        (void)menu.messages<ClientMessage>();
        menu.ui->click("➕ Add Display");
        menu.frame();
        const auto sent = menu.messages<ClientMessage>();
        EXPECT_EQ(sent, c.sent ? std::vector<ClientMessage>{*c.sent} : std::vector<ClientMessage>{});
    }
}

TEST(DisplaysSection, ChoosingASizeFillsTheFieldsAndOnlyCustomShowsThem) {
    SettingsFolder folder;
    MenuApp menu;
    menu.open({display, manage});
    struct Case {
        const char* entry;
        const char* width;
        const char* height;
        bool fields_shown;
    };
    // The rows run in order on one menu. The last one goes from a fixed size back to Custom, which
    // must write 1920 and 1080 again and bring the fields back.
    const Case cases[] = {
        {"800x600", "800", "600", false},
        {"800x600", "800", "600", false},  // the chosen entry again: printed and written again
        {"1366x768", "1366", "768", false},
        {"Custom", "1920", "1080", true},
    };
    for (const auto& c : cases) {
        auto& state = menu.resource<data::UiState>();
        // No entry writes "9", so the expected texts can only come from the choice. Without this,
        // choosing 800x600 a second time would pass even if it wrote nothing.
        state.display_width_text = state.display_height_text = "9";
        common::PrintedLines printed;
        menu.ui->choose("display_size", c.entry);
        // After one frame the entries of the open list are still among the widgets, which the end
        // of this test relies on. The second frame shows the combo closed again.
        menu.frames(2);
        // Exactly one line over the two frames: a choice is reported once, not on every frame.
        EXPECT_EQ(printed.lines(), std::vector<std::string>{std::string("Display size changed to: ") + c.entry});
        EXPECT_EQ(std::make_pair(state.display_width_text, state.display_height_text),
                  std::make_pair(std::string(c.width), std::string(c.height)))
            << c.entry;
        // With a fixed size the row must be missing, though the state behind it holds the new
        // width.
        EXPECT_EQ(
            menu.frame_has(std::string("TextEdit ##display_width = ") + c.width + " (hint Width, width 60, max 5)"),
            c.fields_shown)
            << c.entry;
        EXPECT_TRUE(menu.frame_has(std::string("Combo ") + c.entry + " = closed")) << c.entry;
    }
    menu.ui->choose("display_size", "Custom");
    // A single frame here, so that the list is still open and its entries can be collected.
    menu.frame();
    std::vector<std::string> entries;
    for (const auto& w : menu.ui->frame()) {
        // The star marks an entry with a non-empty value, which is the selected one.
        if (w.kind == ostrel::WidgetKind::Selectable) entries.push_back(w.text + (w.value.empty() ? "" : "*"));
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"Custom*", "1920x1080", "1600x900", "1440x900", "1366x768", "1280x800",
                                                 "1280x720", "1024x768", "800x600"}));
}

TEST(DisplaysSection, RemoveAllAndTheArrangementActionsReachTheCompanionAndTheScene) {
    SettingsFolder folder;
    MenuApp menu;
    menu.open({display, manage});
    (void)menu.messages<ClientMessage>();
    // Both clicks are queued before one frame, and that frame has to handle both.
    menu.ui->click("🗑 Remove All");
    menu.ui->click("⌨ Reset Displays");
    menu.frame();
    // The single message belongs to Remove All, so Reset Displays sends nothing to the companion
    // and shows up only in the counter.
    EXPECT_EQ(menu.messages<ClientMessage>(), std::vector<ClientMessage>{cm::RemoveAllDisplays{}});
    EXPECT_EQ(std::make_pair(menu.seen().resets, menu.seen().syncs), std::make_pair(1, 0));
    menu.ui->click("⌨ Sync Displays Positions");
    menu.frame();
    // The counters run on through the test: resets staying at 1 shows that syncing does not reset
    // as well.
    EXPECT_EQ(std::make_pair(menu.seen().resets, menu.seen().syncs), std::make_pair(1, 1));
}

TEST(DisplaysSection, LayoutsAreSavedUnderTheTypedNameReplacingOneOfTheSameName) {
    SettingsFolder folder;
    // A layout written to the file meanwhile is kept: the file is read back first.
    MenuApp menu;
    menu.open({display});
    folder.write("tavrex_display_setups.json", R"({"setups": {"desk": []}})");
    // The second "sofa" must replace the first, and the empty name is stored like any other.
    // Together with "desk" from the file that makes three layouts, not four.
    for (const char* name : {"sofa", "sofa", ""}) {
        menu.ui->set_text("##layout_name", name);
        // The path names the header as well as the button, so the Save of this section is the one
        // clicked.
        menu.ui->click("💻 Display/Save");
        menu.frame();
        EXPECT_EQ(menu.resource<data::UiState>().layout_name, name) << "the name stays in its field";
    }
    const auto stored = folder.record<corvell::TavrexDisplaySetup>("tavrex_display_setups.json");
    EXPECT_EQ(stored.setups.size(), 3u);
    for (const char* name : {"desk", "sofa", ""}) {
        ASSERT_TRUE(stored.setups.contains(name)) << '"' << name << '"';
        // "desk" was written empty and the test sets up no displays, so the saved layouts are
        // empty too.
        EXPECT_TRUE(stored.setups.at(name).empty());
    }
}

TEST(DisplaysSection, DisplayControlStaysInMemoryAndAutoSyncIsSaved) {
    SettingsFolder folder;
    MenuApp menu;
    menu.open({display});
    // Created after the menu is open, so the count below is about the clicks.
    Saves saves;
    menu.ui->click("Enable display control");
    menu.frame();
    // The switch starts on, so one click turns it off.
    EXPECT_FALSE(menu.resource<data::AppState>().display_control_enabled);
    EXPECT_EQ(saves.of("app_settings"), 0u);
    menu.ui->click("Auto sync monitor positions");
    menu.frame();
    // Read from the file, not from memory. The switch starts on, so false here means the click was
    // saved.
    EXPECT_FALSE(folder.record<data::AppSettings>("app_settings.json").auto_sync_monitors);
}

TEST(DisplaysSection, TheRecenterHelpNamesTheBoundKeys) {
    SettingsFolder folder;
    struct Case {
        const char* why;
        const char* bindings;
        std::optional<std::string> shown;
    };
    // The bound keys are joined with " + ". An empty list joins to nothing, which leaves two
    // blanks after "Press", while a missing entry removes the whole line.
    const Case cases[] = {
        {"several keys in their order", R"({"Recenter": ["ShiftLeft", "KeyR"]})",
         "Label 🔄 Press ShiftLeft + KeyR to recenter the displays"},
        {"an empty list leaves the gap", R"({"Recenter": []})", "Label 🔄 Press  to recenter the displays"},
        {"no entry, no line", R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        // Has to be written before the menu below is created, and each row gets a menu of its own,
        // so the bindings of one row do not carry over to the next.
        folder.write("tavrex_keybindings.json",
                     std::string(R"({"key_bindings": )") + c.bindings +
                         R"(, "mouse_key_grab_to_move": "Left", "mouse_key_grab_to_rotate": "Right",
                       "sensitivity": 1.0, "rotation_sensitivity": 0.02, "walk_speed": 5.0, "run_speed": 15.0})");
        MenuApp menu;
        menu.open({display});
        const auto help = menu.frame_between("Button ⌨ Sync", "Header 👓");
        // The phrase is missing from the "1 to 9" line, which says "specific display", so that
        // line cannot be mistaken for this one.
        EXPECT_EQ(help.find("to recenter the displays") != std::string::npos, c.shown.has_value()) << c.why;
        if (c.shown) {
            EXPECT_TRUE(menu.frame_has(*c.shown)) << c.why;
        }
        // Expected in all three rows, since this line does not depend on the Recenter binding.
        EXPECT_TRUE(menu.frame_has("Label ⌨ Press 1 to 9 to recenter specific display")) << c.why;
    }
}

}  // namespace
