/*
 * Runs small menus in an App whose GUI backend records the widgets as data, then compares that
 * record and the menu's own state with what is expected. A test scripts an action by widget name
 * on the shared RecordingUi and calls update; the menu system meets the action while it declares
 * its widgets and writes the outcome to its resource. The script therefore has to come before the
 * update that consumes it, and pending() shows afterwards whether a widget took it. State and
 * record live as long as the fixture, so later steps of a test build on earlier ones. The last
 * test calls a RecordingUi directly, without an app.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>

#include "ostrel/gui/gui.hpp"
#include "ostrel/ostrel.hpp"

namespace {

using namespace ostrel;

struct MenuState {
    int exits = 0;
    bool show_info = false;
    float all = 1.0f;
};

// A small menu in the shape the program's menus take.
void menu(ResMut<GuiContext> gui, ResMut<MenuState> state) {
    auto& ui = gui->ui();
    // The false starts the window collapsed. begin_window then returns false and the body is
    // skipped, so none of its widgets exist for a script to hit.
    if (ui.begin_window("⚙", {glm::vec2(50.0f, 50.0f), false})) {
        if (ui.collapsing_header("Advanced")) ui.checkbox("Show System Info", state->show_info);
        ui.separator();
        // The second option clamps and the third keeps the value field: true, true is recorded as
        // "1 in 0..5 clamped", while the true, false of the Rotation slider further down adds "(no
        // value field)".
        ui.slider("All", state->all, 0.0f, 5.0f, {"", true, true});
        if (ui.button("🚪 Exit")) ++state->exits;
        ui.same_line();
        ui.label("Version: 0.0.1");
    }
    // Stands outside the if because a collapsed window must be ended too: the first frame records
    // EndWindow right after the collapsed Window.
    ui.end_window();
}

struct Menu {
    App app;
    std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();
    Menu() {
        // A local copy, because naming the member in the lambda would capture this instead. The
        // backend factory so shares ownership of the very recorder the test scripts and reads.
        auto recording = ui;
        app.add_plugins(GuiPlugin{[recording] { return make_recording_backend(recording); }});
        // The menu takes MenuState as ResMut, so the resource is put in before any frame runs.
        // App::add_item wants the function as fn<menu>, which carries its name.
        app.init_resource<MenuState>().add_systems(GuiPass, fn<menu>);
    }
    MenuState& state() { return app.world().resource<MenuState>(); }
};

TEST(RecordingGui, FirstFrameIsTheCollapsedWindowAtItsDefaultPlace) {
    Menu m;
    m.app.update();
    EXPECT_EQ(m.ui->frame_text(), "Window ⚙ = collapsed\nEndWindow ⚙\n");
    EXPECT_TRUE(m.app.world().resource<GuiWants>().pointer == false);
}

TEST(RecordingGui, AWindowStandsAtItsDefaultPlaceUntilMoved) {
    Menu m;
    EXPECT_EQ(m.ui->window_position_of("⚙"), std::nullopt);  // not begun yet
    m.app.update();
    EXPECT_EQ(m.ui->window_position_of("⚙"), glm::vec2(50.0f, 50.0f));
    // The menu hands (50, 50) to begin_window again in the next frame, and the moved place has to
    // win over it.
    m.ui->move_window("⚙", {80.0f, 20.0f});
    m.app.update();
    EXPECT_EQ(m.ui->window_position_of("⚙"), glm::vec2(80.0f, 20.0f));
}

TEST(RecordingGui, ScriptedClicksAndValuesReachTheMenu) {
    Menu m;
    m.app.update();
    // The window's title is the name to click. The click takes effect in the frame that consumes
    // it: the record of the next update already shows the body.
    m.ui->click("⚙");  // expand
    m.app.update();
    EXPECT_EQ(m.ui->frame_text(),
              "Window ⚙ = open\n"
              "Header Advanced = closed\n"
              "Separator\n"
              "Slider All = 1 in 0..5 clamped\n"
              "Button 🚪 Exit\n"
              "SameLine\n"
              "Label Version: 0.0.1\n"
              "EndWindow ⚙\n");

    struct Step {
        const char* why;
        std::function<void(RecordingUi&)> script;
        std::function<bool(const MenuState&)> expect;
    };
    // The order matters, as all steps share one Menu. exits is still 1 in the second step, and all
    // is still 5 when the NaN is refused; had the NaN got through, the comparison would fail,
    // since NaN equals nothing. The header has to open one step before its checkbox can be
    // clicked.
    const Step steps[] = {
        {"a button click runs its action once", [](RecordingUi& ui) { ui.click("🚪 Exit"); },
         [](const MenuState& s) { return s.exits == 1; }},
        {"no click, no action", [](RecordingUi&) {}, [](const MenuState& s) { return s.exits == 1; }},
        {"a clamped slider pulls a typed 9 into its range", [](RecordingUi& ui) { ui.set_value("All", 9.0f); },
         [](const MenuState& s) { return s.all == 5.0f; }},
        {"a value that is not a finite number is refused, as by the real field",
         [](RecordingUi& ui) { ui.set_value("All", std::numeric_limits<float>::quiet_NaN()); },
         [](const MenuState& s) { return s.all == 5.0f; }},
        {"a header opens; its checkbox is not there to click yet", [](RecordingUi& ui) { ui.click("Advanced"); },
         [](const MenuState& s) { return !s.show_info; }},
        {"the checkbox under the open header flips", [](RecordingUi& ui) { ui.click("Show System Info"); },
         [](const MenuState& s) { return s.show_info; }},
    };
    for (const auto& step : steps) {
        step.script(*m.ui);
        m.app.update();
        EXPECT_TRUE(step.expect(m.state())) << step.why;
        // An empty list means the action met its widget. That holds for the refused NaN as well:
        // it is consumed, not kept for a later frame.
        EXPECT_TRUE(m.ui->pending().empty()) << step.why;
    }
}

TEST(RecordingGui, AClickOnAWidgetThatIsNotDrawnStaysPending) {
    Menu m;
    m.ui->click("🚪 Exit");  // the window is collapsed: the button is not drawn
    m.app.update();
    EXPECT_EQ(m.state().exits, 0);
    // An action that met no widget outlives the frame under the name the script gave it, so a
    // misspelt name shows up here instead of vanishing.
    EXPECT_EQ(m.ui->pending(), std::vector<std::string>{"🚪 Exit"});
}

// The shapes the key-binding, display and immersive sections take: framed groups per entry
// with repeated labels in their own ID scopes, combo boxes, limited text fields, styled text.
struct Bindings {
    // Has a key for each event in the loop of bindings_menu. That loop looks them up with
    // operator[], which would quietly add an empty entry for an event missing here.
    std::map<std::string, std::string> mouse{{"BackToTavrex", "Middle"}, {"Recenter", "Not set"}};
    // Holds one event name at a time, so starting to edit one binding ends the edit of the other.
    std::string editing;
    std::string width = "1920";
    float scale = 10.0f, x = 0.0f, rotation_x = 0.0f;
};

void bindings_menu(ResMut<GuiContext> gui, ResMut<Bindings> state) {
    auto& ui = gui->ui();
    auto& b = *state;
    if (ui.begin_window("⚙", {glm::vec2(50.0f, 50.0f), true})) {
        for (const char* event : {"BackToTavrex", "Recenter"}) {
            // Lasts for one pass of the loop, so the repeated Edit buttons get separate paths,
            // such as ⚙/Recenter/🖊 Edit.
            IdScope scope(ui, event);
            ui.begin_group_frame({});
            ui.begin_group();
            ui.text(event, {.strong = true});
            ui.text("Recenter the cursor", {.color = glm::u8vec3(160, 160, 160), .size = 12.0f});
            ui.end_group();
            ui.same_line();
            ui.space({20.0f, 0.0f});
            ui.same_line();
            if (b.editing == event) {
                ui.text("Press keys...", {.color = glm::u8vec3(255, 255, 0)});
            } else {
                ui.label("Not set");
                ui.same_line();
                // The branch was chosen before this click is seen, so the frame of the click still
                // records the button; "Press keys..." appears from the next frame on.
                if (ui.button("🖊 Edit")) b.editing = event;
            }
            ui.label("Mouse Button:");
            ui.same_line();
            // A reference into the map: picking an entry below changes the binding itself.
            std::string& chosen = b.mouse[event];
            if (ui.begin_combo(std::string("mouse_button_") + event, chosen)) {
                for (const char* entry : {"Left", "Middle", "Not set"}) {
                    // A click changes chosen at once, and the entries after it are compared with
                    // the new choice. Going from Left to Not set, the last entry, the frame still
                    // records the combo as Left and Left as selected.
                    if (ui.selectable(entry, chosen == entry)) chosen = entry;
                }
                // Belongs to an open box: a closed combo records no EndCombo, whereas groups and
                // windows are ended either way.
                ui.end_combo();
            }
            ui.end_group_frame();
        }
        ui.text_edit("##width", b.width, {.hint = "Width", .width = 60.0f, .max_length = 4});
        ui.slider("", b.scale, 0.1f, 50.0f, {});
        {
            IdScope position(ui, "Position");
            ui.slider("x", b.x, -40.0f, 40.0f, {});
        }
        {
            IdScope rotation(ui, "Rotation");
            ui.slider("x", b.rotation_x, -1.0f, 1.0f, {"", true, false});
        }
        // 1.5 is more than a full bar; the record shows 1.
        ui.progress_bar(1.5f, "Progress");
    }
    ui.end_window();
}

struct BindingsMenu {
    App app;
    std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();
    BindingsMenu() {
        auto recording = ui;
        app.add_plugins(GuiPlugin{[recording] { return make_recording_backend(recording); }});
        app.init_resource<Bindings>().add_systems(GuiPass, fn<bindings_menu>);
    }
    Bindings& state() { return app.world().resource<Bindings>(); }
    // Compares the whole path, window included: "⚙/Position/x" is found, "Position/x" is not,
    // though scripts may use that shorter form. Returns null when no widget matches. The pointer
    // leads into the recorded frame, so look the widget up again after an update.
    const RecordedWidget* find(std::string_view id) const {
        for (const auto& w : ui->frame()) {
            if (w.id == id) return &w;
        }
        return nullptr;
    }
};

TEST(RecordingGui, RecordsEachWidgetWithItsKindIdPathTextValueRangeAndClamp) {
    BindingsMenu m;
    m.app.update();
    const std::string text = m.ui->frame_text();
    const std::string first_group =
        "Window ⚙ = open\n"
        "Group = framed (margin 6)\n"
        "Group\n"
        "Text BackToTavrex (strong)\n"
        "Text Recenter the cursor (size 12, #a0a0a0)\n"
        "EndGroup\n"
        "SameLine\n"
        "Space 20x0\n"
        "SameLine\n"
        "Label Not set\n"
        "SameLine\n"
        "Button 🖊 Edit\n"
        "Label Mouse Button:\n"
        "SameLine\n"
        "Combo Middle = closed\n"
        "EndGroup\n";
    EXPECT_EQ(text.substr(0, first_group.size()), first_group);
    const std::string tail =
        "TextEdit ##width = 1920 (hint Width, width 60, max 4)\n"
        "Slider = 10 in 0.1..50\n"
        "Slider x = 0 in -40..40\n"
        "Slider x = 0 in -1..1 clamped (no value field)\n"
        "ProgressBar Progress = 1\n"
        "EndWindow ⚙\n";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);

    struct Case {
        const char* id;
        WidgetKind kind;
        const char* why;
    };
    const Case ids[] = {
        {"⚙/BackToTavrex/🖊 Edit", WidgetKind::Button, "the event's scope is in the path"},
        {"⚙/Recenter/🖊 Edit", WidgetKind::Button, "so the second Edit button is another widget"},
        {"⚙/Recenter/mouse_button_Recenter", WidgetKind::Combo, "a combo box is named by its id, not its text"},
        {"⚙/Position/x", WidgetKind::Slider, "x under Position"},
        {"⚙/Rotation/x", WidgetKind::Slider, "and x under Rotation are two sliders"},
    };
    for (const auto& c : ids) {
        const auto* w = m.find(c.id);
        // Asserted, not merely expected, because the next line dereferences w.
        ASSERT_NE(w, nullptr) << c.why;
        EXPECT_EQ(w->kind, c.kind) << c.why;
    }
    // These lookups go without a null check because the loop above has asserted that both paths
    // exist.
    EXPECT_EQ(m.find("⚙/Rotation/x")->range, glm::vec2(-1.0f, 1.0f));
    EXPECT_TRUE(m.find("⚙/Rotation/x")->clamp);
    EXPECT_FALSE(m.find("⚙/Position/x")->clamp);
    EXPECT_TRUE(m.ui->id_collisions().empty());
}

TEST(RecordingGui, ScriptedActionsFindTheirWidgetByIdPath) {
    BindingsMenu m;
    m.app.update();
    struct Step {
        const char* why;
        std::function<void(RecordingUi&)> script;
        std::function<bool(const Bindings&)> expect;
    };
    // Names here are the tail of an id path, just long enough to tell widgets apart. The steps
    // build on each other: x stays at 60 from the unclamped slider while the clamped one pulls 3
    // down to 1, and Recenter stays in edit until the last check of the test.
    const Step steps[] = {
        {"the Edit button of the second scope, not the first", [](RecordingUi& ui) { ui.click("Recenter/🖊 Edit"); },
         [](const Bindings& b) { return b.editing == "Recenter"; }},
        {"a combo choice opens the box and clicks the entry",
         [](RecordingUi& ui) { ui.choose("mouse_button_BackToTavrex", "Left"); },
         [](const Bindings& b) { return b.mouse.at("BackToTavrex") == "Left" && b.mouse.at("Recenter") == "Not set"; }},
        {"a text field takes no fifth character", [](RecordingUi& ui) { ui.set_text("##width", "12345"); },
         [](const Bindings& b) { return b.width == "1234"; }},
        {"an unclamped slider keeps a typed value outside its range",
         [](RecordingUi& ui) { ui.set_value("Position/x", 60.0f); }, [](const Bindings& b) { return b.x == 60.0f; }},
        {"a clamped one pulls it in; the other x is untouched",
         [](RecordingUi& ui) { ui.set_value("Rotation/x", 3.0f); },
         [](const Bindings& b) { return b.rotation_x == 1.0f && b.x == 60.0f; }},
        {"a slider without text is named by its scope", [](RecordingUi& ui) { ui.set_value("⚙", 20.0f); },
         [](const Bindings& b) { return b.scale == 20.0f; }},
    };
    for (const auto& step : steps) {
        step.script(*m.ui);
        m.app.update();
        EXPECT_TRUE(step.expect(m.state())) << step.why;
        EXPECT_TRUE(m.ui->pending().empty()) << step.why;
    }
    // The box was drawn open in the frame of the choice, the current entry selected.
    m.ui->choose("mouse_button_BackToTavrex", "Not set");
    m.app.update();
    const std::string text = m.ui->frame_text();
    EXPECT_NE(text.find("Combo Left = open\n"
                        "Selectable Left = selected\n"
                        "Selectable Middle\n"
                        "Selectable Not set = clicked\n"
                        "EndCombo\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(m.state().mouse.at("BackToTavrex"), "Not set");
    EXPECT_NE(m.ui->frame_text().find("Text Press keys... (#ffff00)"), std::string::npos) << "Recenter is in edit";
}

TEST(RecordingGui, RepeatedLabelsInOneScopeAreReportedAsOneId) {
    RecordingUi ui;
    ui.begin_frame();
    float x = 0, y = 0;
    ui.begin_window("⚙", {});
    ui.slider("x", x, 0, 1, {});
    ui.slider("x", y, 0, 1, {});  // same scope: the GUI cannot tell these apart
    // One level down the same label has the path ⚙/Rotation/x, so this third slider adds no clash.
    ui.push_id("Rotation");
    ui.slider("x", y, 0, 1, {});
    ui.pop_id();
    ui.end_window();
    // The clash is listed once, by the full path the two sliders share.
    EXPECT_EQ(ui.id_collisions(), std::vector<std::string>{"⚙/x"});
}

}  // namespace
