#include <gtest/gtest.h>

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
    if (ui.begin_window("⚙", {glm::vec2(50.0f, 50.0f), false})) {
        if (ui.collapsing_header("Advanced")) ui.checkbox("Show System Info", state->show_info);
        ui.separator();
        ui.slider("All", state->all, 0.0f, 5.0f, {"", true, true});
        if (ui.button("🚪 Exit")) ++state->exits;
        ui.same_line();
        ui.label("Version: 0.0.1");
    }
    ui.end_window();
}

struct Menu {
    App app;
    std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();
    Menu() {
        auto recording = ui;
        app.add_plugins(GuiPlugin{[recording] { return make_recording_backend(recording); }});
        app.init_resource<MenuState>().add_systems(GuiPass, menu);
    }
    MenuState& state() { return app.world().resource<MenuState>(); }
};

TEST(RecordingGui, FirstFrameIsTheCollapsedWindowAtItsDefaultPlace) {
    Menu m;
    m.app.update();
    EXPECT_EQ(m.ui->frame_text(), "Window ⚙ = collapsed\nEndWindow ⚙\n");
    EXPECT_TRUE(m.app.world().resource<GuiWants>().pointer == false);
}

TEST(RecordingGui, ScriptedClicksAndValuesReachTheMenu) {
    Menu m;
    m.app.update();
    m.ui->click("⚙");  // expand
    m.app.update();
    EXPECT_EQ(m.ui->frame_text(),
              "Window ⚙ = open\n"
              "Header Advanced = closed\n"
              "Separator\n"
              "Slider All = 1\n"
              "Button 🚪 Exit\n"
              "SameLine\n"
              "Label Version: 0.0.1\n"
              "EndWindow ⚙\n");

    struct Step {
        const char* why;
        std::function<void(RecordingUi&)> script;
        std::function<bool(const MenuState&)> expect;
    };
    const Step steps[] = {
        {"a button click runs its action once", [](RecordingUi& ui) { ui.click("🚪 Exit"); },
         [](const MenuState& s) { return s.exits == 1; }},
        {"no click, no action", [](RecordingUi&) {}, [](const MenuState& s) { return s.exits == 1; }},
        {"a clamped slider pulls a typed 9 into its range", [](RecordingUi& ui) { ui.set_value("All", 9.0f); },
         [](const MenuState& s) { return s.all == 5.0f; }},
        {"a header opens; its checkbox is not there to click yet",
         [](RecordingUi& ui) { ui.click("Advanced"); }, [](const MenuState& s) { return !s.show_info; }},
        {"the checkbox under the open header flips", [](RecordingUi& ui) { ui.click("Show System Info"); },
         [](const MenuState& s) { return s.show_info; }},
    };
    for (const auto& step : steps) {
        step.script(*m.ui);
        m.app.update();
        EXPECT_TRUE(step.expect(m.state())) << step.why;
        EXPECT_TRUE(m.ui->pending().empty()) << step.why;
    }
}

TEST(RecordingGui, AClickOnAWidgetThatIsNotDrawnStaysPending) {
    Menu m;
    m.ui->click("🚪 Exit");  // the window is collapsed: the button is not drawn
    m.app.update();
    EXPECT_EQ(m.state().exits, 0);
    EXPECT_EQ(m.ui->pending(), std::vector<std::string>{"🚪 Exit"});
}

}  // namespace
