/*
 * Tests the ImGui side of the GUI in two ways. The windowed tests run an app on an X server of
 * their own: a system in GuiPass builds the widgets and may note positions or counts in a
 * resource, the test injects pointer events, runs frames until their effect shows, and checks
 * resources or pixels of a screenshot. The headless tests have no window and look at IDs and typed
 * input, mostly in ImGui frames that they begin and render by hand. Input takes effect over
 * several frames, so the waits between the steps are part of the tests.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "frames.hpp"
#include "imgui_ui.hpp"
#include "ostrel/gui/gui.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/picking/picking.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "xvfb.hpp"

namespace {

using namespace ostrel;
using ostrel::testing::frames_until;

// The test's own X server, and an app drawing a borderless window at the server's top left
// with the GUI over the scene. Plugins given go between the renderer's and the GUI's.
struct WindowedGui {
    // The tests unpack these members by position as x, app and window, so their order matters. It
    // also makes the server exist before the app and outlive it.
    fixture::Xvfb x;
    App app;
    Entity window;

    template <class... Plugins>
    WindowedGui(const char* title, glm::uvec2 resolution, Plugins... between) {
        app.add_plugins(WindowPlugin{}, RenderPlugin{}, std::move(between)..., GuiPlugin{});
        Window w;
        w.title = title;
        // At the server's origin and without decorations, window coordinates equal the server's,
        // so widget positions can be passed to move_pointer unchanged.
        w.position = WindowPosition::at({0, 0});
        w.resolution = resolution;
        w.decorations = false;
        w.present_mode = PresentMode::AutoNoVsync;
        window = app.world().spawn(w, PrimaryWindow{});
    }
    // A camera in front of the origin, clearing to black.
    void add_camera() {
        Camera camera;
        camera.clear_color = ClearColorConfig::custom({0, 0, 0, 1});
        app.world().spawn(camera, PerspectiveProjection{}, Transform::from_xyz(0, 0, 5));
    }
};

// The corners stay empty until a frame has drawn the button; the tests wait for button_max before
// they aim at it.
struct Panel {
    int presses = 0;
    std::optional<glm::vec2> button_min, button_max;
};

void panel(ResMut<GuiContext> gui, ResMut<Panel> state) {
    auto& ui = gui->ui();
    if (ui.begin_window("Panel", {glm::vec2(20.0f, 20.0f), true})) {
        if (ui.button("Press me")) ++state->presses;
        // Where ImGui put the button, so the test knows where to click.
        const auto lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
        // ImGui's item rectangle is that of the widget submitted last, so it has to be read before
        // another widget follows the button.
        state->button_min = glm::vec2(lo.x, lo.y);
        state->button_max = glm::vec2(hi.x, hi.y);
    }
    // Outside the if, because ImGui wants each begun window ended, also when it is collapsed and
    // begin_window returned false.
    ui.end_window();
}

TEST(ImGuiOnXvfb, InjectedClickPressesTheButtonAndThePointerFlagFollows) {
    WindowedGui gui("gui", {320, 240});
    auto& [x, app, window] = gui;
    ASSERT_TRUE(x.ok()) << x.error();
    app.init_resource<Panel>().add_systems(GuiPass, fn<panel>);
    gui.add_camera();

    auto& state = app.world().resource<Panel>();
    ASSERT_TRUE(
        frames_until(app, [&] { return x.window_geometry("gui").has_value() && state.button_max.has_value(); }));
    const glm::ivec2 centre((*state.button_min + *state.button_max) * 0.5f);

    x.move_pointer(centre);
    // The press waits until the GUI has claimed the pointer, which shows that the move has arrived
    // and is over the GUI's window.
    ASSERT_TRUE(frames_until(app, [&] { return app.world().resource<GuiWants>().pointer; }))
        << "the pointer over the GUI window belongs to the GUI";
    x.button(1, true);
    // The app has to see the button down before it is released, so that press and release do not
    // arrive together.
    frames_until(app, [&] { return app.world().resource<ButtonInput<MouseButton>>().pressed(MouseButtonKind::Left); });
    x.button(1, false);
    ASSERT_TRUE(frames_until(
        app, [&] { return state.presses > 0; }, 100));
    // A few more frames give a wrongly repeated press the time to show: the count must still be
    // exactly 1.
    for (int i = 0; i < 5; ++i) ostrel::testing::frame(app);
    EXPECT_EQ(state.presses, 1);

    // The GUI's picture is over the scene: the button is not the black of the clear colour,
    // the far corner is.
    auto& shots = app.world().resource<Screenshots>();
    shots.requested.push_back(window);
    ASSERT_TRUE(frames_until(app, [&] { return shots.captured.count(window) != 0; }));
    // The sum of the channels is compared, so the test does not depend on the theme's colour for a
    // button; the clear colour sums to 0.
    const auto on_button = shots.captured[window].pixel(glm::uvec2(centre));
    EXPECT_GT(on_button.r + on_button.g + on_button.b, 60);
    const auto corner = shots.captured[window].pixel({310, 230});
    EXPECT_EQ(corner.r + corner.g + corner.b, 0);

    x.move_pointer({310, 230});
    EXPECT_TRUE(frames_until(app, [&] { return !app.world().resource<GuiWants>().pointer; }))
        << "away from the GUI the pointer is the scene's again";
}

struct ScenePresses {
    int count = 0;
};

// Clicks once on the GUI's button and once beside the GUI. The second click proves that the wall
// can be picked at all; without it, a count of 0 after the first would say little.
TEST(ImGuiOnXvfb, ClicksOnTheGuiDoNotReachTheSceneBehindIt) {
    WindowedGui gui("gui-block", {320, 240}, MeshPickingPlugin{});
    auto& [x, app, window] = gui;
    ASSERT_TRUE(x.ok()) << x.error();
    app.init_resource<Panel>().init_resource<ScenePresses>().add_systems(GuiPass, fn<panel>);
    auto& world = app.world();
    world.spawn(Camera{}, PerspectiveProjection{}, Transform::from_xyz(0, 0, 5));
    // A wall filling the whole view, behind the GUI window.
    const auto wall = world.spawn(Mesh3d{world.resource<Assets<Mesh>>().add(Mesh::rectangle(20, 20))},
                                  MeshMaterial3d<StandardMaterial>{world.resource<Assets<StandardMaterial>>().add({})},
                                  Transform{});
    // The observer is bound to the wall entity, so presses that picking assigns to the wall are
    // what raises the count.
    world.add_entity_observer(wall, make_observer([](Trigger<Pointer<Press>>, ResMut<ScenePresses> p) { ++p->count; }));

    auto& state = world.resource<Panel>();
    ASSERT_TRUE(
        frames_until(app, [&] { return x.window_geometry("gui-block").has_value() && state.button_max.has_value(); }));
    // One full click at a point. It waits for the cursor position to arrive, then runs three
    // frames so that GUI and picking can work out what is under the pointer before the press.
    // Press and release are each waited for.
    auto click = [&](glm::ivec2 at) {
        x.move_pointer(at);
        frames_until(app, [&] {
            const auto& c = world.get<Window>(window)->cursor_position;
            return c && glm::ivec2(*c) == at;
        });
        for (int i = 0; i < 3; ++i) ostrel::testing::frame(app);
        x.button(1, true);
        frames_until(app, [&] { return world.resource<ButtonInput<MouseButton>>().pressed(MouseButtonKind::Left); });
        x.button(1, false);
        frames_until(app, [&] { return !world.resource<ButtonInput<MouseButton>>().pressed(MouseButtonKind::Left); });
        for (int i = 0; i < 3; ++i) ostrel::testing::frame(app);
    };
    click(glm::ivec2((*state.button_min + *state.button_max) * 0.5f));
    EXPECT_EQ(state.presses, 1);
    EXPECT_EQ(world.resource<ScenePresses>().count, 0) << "the GUI held the pointer";
    click({300, 220});
    // The count goes from 0 to exactly 1, so this also shows that the earlier click was not
    // delivered late.
    EXPECT_EQ(world.resource<ScenePresses>().count, 1) << "beside the GUI the wall is picked";
}

// A window that fits its content, and where it stands after each frame.
struct Dragged {
    glm::vec2 corner{0.0f};
};

void dragged_window(ResMut<GuiContext> gui, ResMut<Dragged> state) {
    auto& ui = gui->ui();
    if (ui.begin_window("Drag me", {.default_position = glm::vec2(100.0f, 100.0f), .fit_content = true})) {
        ui.label("a line wide enough to grab the title bar by");
    }
    // Asked for before end_window, since it is the position of the window being built, and outside
    // the if, so a collapsed window reports it too.
    state->corner = ui.window_position();
    ui.end_window();
}

// Covers drags whose press, moves and release arrive faster than frames are drawn. What counts is
// the final position of the window: no part of the way may be lost.
TEST(ImGuiOnXvfb, ADragWhoseEventsShareFramesMovesTheWindowTheWholeWay) {
    WindowedGui gui("gui-drag", {640, 480});
    auto& [x, app, window] = gui;
    ASSERT_TRUE(x.ok()) << x.error();
    app.init_resource<Dragged>().add_systems(GuiPass, fn<dragged_window>);
    auto& world = app.world();
    ASSERT_TRUE(frames_until(app, [&] { return x.window_geometry("gui-drag").has_value(); }));
    const glm::ivec2 grab{160, 108};  // on the title bar
    x.move_pointer(grab);
    ASSERT_TRUE(frames_until(app, [&] {
        const auto& c = world.get<Window>(window)->cursor_position;
        return c && glm::ivec2(*c) == grab;
    }));
    // The pointer rests for a few frames first, and the check after it makes sure the window
    // starts from its default corner.
    for (int i = 0; i < 3; ++i) ostrel::testing::frame(app);
    ASSERT_EQ(world.resource<Dragged>().corner, glm::vec2(100.0f, 100.0f));
    // All of it between two frames, as at a low frame rate.
    x.button(1, true);
    // Ten steps of (3, 8) add up to (30, 80), so the corner must go from (100, 100) to (130, 180).
    for (int step = 1; step <= 10; ++step) x.move_pointer(grab + glm::ivec2(3 * step, 8 * step));
    // ImGui may spread queued input events over several frames, so enough frames are run for the
    // whole drag to be worked off.
    for (int i = 0; i < 15; ++i) ostrel::testing::frame(app);
    EXPECT_EQ(world.resource<Dragged>().corner, glm::vec2(130.0f, 180.0f));
    x.button(1, false);
    for (int i = 0; i < 3; ++i) ostrel::testing::frame(app);
    EXPECT_EQ(world.resource<Dragged>().corner, glm::vec2(130.0f, 180.0f));

    // A second drag whose moves and release fall into one frame: the last moves still count.
    const glm::ivec2 regrab = grab + glm::ivec2(30, 80);
    x.button(1, true);
    for (int i = 0; i < 3; ++i) ostrel::testing::frame(app);
    // Ten steps of (-2, -5) add up to (-20, -50): from (130, 180) the corner must reach (110,
    // 130).
    for (int step = 1; step <= 10; ++step) x.move_pointer(regrab + glm::ivec2(-2 * step, -5 * step));
    x.button(1, false);
    for (int i = 0; i < 15; ++i) ostrel::testing::frame(app);
    EXPECT_EQ(world.resource<Dragged>().corner, glm::vec2(110.0f, 130.0f));
}

// ---- drawn into the window's own frame ------------------------------------------------------------

// A GUI window with an opaque red body where the test puts it, nothing inside.
struct Marker {
    glm::vec2 position{20.0f, 100.0f};
    glm::vec2 size{120.0f, 100.0f};
};

void marker_window(ResMut<GuiContext> gui, Res<Marker> marker) {
    // ImGui applies these settings to the next window begun, so they have to come before
    // begin_window. ImGuiCond_Always makes a position changed by the test count in the very next
    // frame.
    ImGui::SetNextWindowPos(ImVec2(marker->position.x, marker->position.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(marker->size.x, marker->size.y), ImGuiCond_Always);
    // Fully opaque, so nothing behind can tint the body; red() accepts the exact colour and
    // nothing near it.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 0, 0, 255));
    gui->ui().begin_window("marker", {});
    gui->ui().end_window();
    ImGui::PopStyleColor();
}

struct GuiScene : WindowedGui {
    GuiScene() : WindowedGui("gui-frame", {640, 480}) {
        app.init_resource<Marker>().add_systems(GuiPass, fn<marker_window>);
        add_camera();
    }
    Marker& marker() { return app.world().resource<Marker>(); }
    // Runs exactly one frame and returns its picture.
    Screenshots::Captured one_frame() {
        auto& shots = app.world().resource<Screenshots>();
        // Old pictures are dropped first, so one from an earlier frame cannot pass for this
        // frame's.
        shots.captured.clear();
        shots.requested.push_back(window);
        ostrel::testing::frame(app);
        EXPECT_EQ(shots.captured.count(window), 1u) << "the frame was drawn";
        // When no picture came, the failure is already noted and an empty one is returned, which
        // red() answers with false instead of reading a pixel.
        return shots.captured.count(window) ? shots.captured[window] : Screenshots::Captured{};
    }
};

bool red(const Screenshots::Captured& shot, glm::vec2 at) {
    if (shot.size.x == 0) return false;
    const auto p = shot.pixel(glm::uvec2(at));
    return p.r == 255 && p.g == 0 && p.b == 0;
}
// Inside the window's body, below its title bar.
glm::vec2 body_of(const Marker& m) { return m.position + glm::vec2(m.size.x * 0.5f, m.size.y * 0.6f); }

TEST(ImGuiOnXvfb, EachFramesPictureShowsThatFramesWidgets) {
    GuiScene scene;
    ASSERT_TRUE(scene.x.ok()) << scene.x.error();
    std::optional<glm::vec2> previous;
    for (int n = 0; n < 6; ++n) {
        // The window goes to x = 20, 220 and 420, then round again. It is 120 wide, so two places
        // in a row do not overlap and the old spot must be free of red.
        scene.marker().position = {20.0f + 200.0f * static_cast<float>(n % 3), 100.0f};
        const auto shot = scene.one_frame();
        EXPECT_TRUE(red(shot, body_of(scene.marker()))) << "frame " << n << ": the window where this frame put it";
        // There is no previous spot in the first round, so the check for leftovers starts with the
        // second frame.
        if (previous) {
            EXPECT_FALSE(red(shot, *previous)) << "frame " << n << ": nothing left where the last frame put it";
        }
        previous = body_of(scene.marker());
    }
}

// The first frame is captured without any warm-up, so the GUI must be complete in it. The second
// capture shows that an unchanged GUI is still drawn.
TEST(ImGuiOnXvfb, AGuiThatNeverChangesIsInTheVeryFirstPicture) {
    GuiScene scene;
    ASSERT_TRUE(scene.x.ok()) << scene.x.error();
    const auto first = scene.one_frame();
    EXPECT_TRUE(red(first, body_of(scene.marker())));
    EXPECT_TRUE(red(scene.one_frame(), body_of(scene.marker()))) << "and in the next, with nothing changed";
}

void cross_line(ResMut<Gizmos> gizmos) { gizmos->line({-10, 0, 0}, {10, 0, 0}, {0, 1, 0, 1}); }

TEST(ImGuiOnXvfb, TheGuiIsDrawnOverGizmoLinesAndUiText) {
    GuiScene scene;
    ASSERT_TRUE(scene.x.ok()) << scene.x.error();
    auto& world = scene.app.world();
    scene.app.add_systems(Update, fn<cross_line>);  // across the middle of the window, y = 240
    // The window covers x 220 to 420 and y 160 to 320. That puts the line at y = 240 and the start
    // of the text at (240, 220) under it, while the line's left part and the other text stay
    // uncovered.
    scene.marker() = {{220.0f, 160.0f}, {200.0f, 160.0f}};
    Node under;  // a text under the GUI window
    under.left = Val::px(240);
    under.top = Val::px(220);
    Node beside = under;  // and one beside it, to show text is drawn at all
    beside.left = Val::px(20);
    beside.top = Val::px(20);
    world.spawn(under, Text{"XXXXXX", 40.0f, {1, 1, 1, 1}, Justify::Left});
    world.spawn(beside, Text{"XXXXXX", 40.0f, {1, 1, 1, 1}, Justify::Left});
    const auto shot = scene.one_frame();
    ASSERT_EQ(shot.size, glm::uvec2(640, 480));

    // The line and the text beside the window are checked first: if they were not drawn at all, a
    // clean red body would prove nothing.
    EXPECT_GT(shot.pixel({50, 240}).g, 200) << "the line beside the GUI";
    int lit = 0;
    for (unsigned y = 20; y < 70; ++y) {
        for (unsigned x = 20; x < 200; ++x) lit += shot.pixel({x, y}).r > 200 ? 1 : 0;
    }
    EXPECT_GT(lit, 50) << "the text beside the GUI";
    // The window's body, inside its border and clear of its title bar and resize grip.
    int not_red = 0;
    for (unsigned y = 190; y < 300; ++y) {
        for (unsigned x = 230; x < 400; ++x) not_red += red(shot, glm::vec2(x, y)) ? 0 : 1;
    }
    // The sampled area is 170 by 110 pixels and crosses both the line and the text, so a single
    // pixel of either showing through fails the test.
    EXPECT_EQ(not_red, 0) << "neither the line nor the text shows through the GUI";
}

// ---- one real ImGui frame without a window ---------------------------------------------------------

// Builds the menus' repeated labels through the facade into one ImGui frame.
std::vector<std::string> menu_frame(detail::ImGuiUi& ui, bool scoped) {
    ImGui::NewFrame();
    ui.begin_frame();
    // The two helpers turn into no-ops when `scoped` is false, so the same widgets can be built
    // with and without ID scopes.
    auto scope = [&](const std::string& id) {
        if (scoped) ui.push_id(id);
    };
    auto end_scope = [&] {
        if (scoped) ui.pop_id();
    };
    auto open_header = [&](const char* text) {
        // Headers start closed, and the widgets under a closed one would not be submitted; forcing
        // them open gets their IDs into this one frame.
        ImGui::SetNextItemOpen(true);
        return ui.collapsing_header(text);
    };
    float value = 0.5f;
    bool flag = false;
    std::string field = "1920";
    if (ui.begin_window("⚙", {})) {
        for (const char* screen : {"screen 1", "screen 2"}) {
            scope(screen);
            if (open_header(screen)) {
                ui.button("🗑 Remove");
                ui.same_line();
                ui.button("Copy");
                ui.slider("Curvature", value, 0, 1, {"", true, false});
                ui.slider("", value, 0.1f, 50.0f, {});  // a slider without text, as the scale one
                if (open_header("Position & Rotation")) {
                    scope("Position");
                    for (const char* axis : {"x", "y", "z"}) ui.slider(axis, value, -20, 20, {});
                    end_scope();
                    scope("Rotation");
                    for (const char* axis : {"x", "y", "z", "w"}) ui.slider(axis, value, -1, 1, {});
                    end_scope();
                }
            }
            end_scope();
        }
        ui.text_edit("##width", field, {.hint = "Width", .width = 60.0f, .max_length = 4});
        for (const char* section : {"hotkeys", "input"}) {
            scope(section);
            for (const char* entry : {"Recenter", "Run"}) {
                scope(entry);
                ui.begin_group_frame({});
                ui.text(entry, {.strong = true});
                ui.button("🖊 Edit");
                ui.button("💾 Save");
                ui.same_line();
                ui.button("❌ Cancel");
                ui.same_line();
                ui.button("🗑 Clear");
                ui.checkbox("Invert", flag);
                // end_combo belongs to an open box alone. No input is given here, so the box stays
                // shut, but its ID is still noted.
                if (ui.begin_combo("mouse_button", "Not set")) ui.end_combo();
                ui.end_group_frame();
                end_scope();
            }
            ui.button("🔄 Reset to Defaults");
            end_scope();
        }
    }
    ui.end_window();
    // Render ends the ImGui frame, which has to happen before the next call can begin one with
    // NewFrame.
    ImGui::Render();
    return ui.id_collisions();
}

// An ImGui context of its own for a test, with no window or renderer behind it. The destructor
// frees the context, so tests do not see each other's widget state.
struct HeadlessImGui {
    ImGuiContext* context = ImGui::CreateContext();
    detail::ImGuiUi ui;
    HeadlessImGui() {
        auto& io = ImGui::GetIO();
        // Without a file name ImGui neither loads nor saves window layouts, so one run cannot
        // influence the next.
        io.IniFilename = nullptr;
        // No platform backend is there to supply the display size and the frame time, so they are
        // set by hand.
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        // The fonts go into the atlas of the current context, so the real facade is made here,
        // once the context exists, and replaces the default one.
        ui = detail::ImGuiUi(detail::load_gui_fonts(io));
    }
    ~HeadlessImGui() { ImGui::DestroyContext(context); }
};

TEST(ImGuiHeadless, RepeatedLabelsUnderTheirOwnIdScopesGetIdsOfTheirOwn) {
    HeadlessImGui imgui;
    EXPECT_EQ(menu_frame(imgui.ui, true), std::vector<std::string>{});
    // The check itself: without the scopes, ImGui gives the repeated labels one ID.
    const auto unscoped = menu_frame(imgui.ui, false);
    // The test asks that these labels are among the collisions, not that they are the full list.
    // The combo is built with the id "mouse_button" and reported with "##" in front.
    for (const char* label : {"x", "", "Curvature", "🖊 Edit", "💾 Save", "##mouse_button", "🔄 Reset to Defaults"}) {
        EXPECT_NE(std::find(unscoped.begin(), unscoped.end(), label), unscoped.end()) << label;
    }
}

// Focuses the widget `draw` draws from the keyboard, types `typed` into it over a few frames
// and lets go of it.
template <class Draw>
void type_into(HeadlessImGui& imgui, const char* typed, Draw&& draw) {
    auto frame = [&](bool focus) {
        ImGui::NewFrame();
        imgui.ui.begin_frame();
        imgui.ui.begin_window("typing", {});
        // ImGui gives the focus to the widget submitted next, so this has to stand directly before
        // draw().
        if (focus) ImGui::SetKeyboardFocusHere();
        draw();
        imgui.ui.end_window();
        ImGui::Render();
    };
    frame(true);
    // A focus request takes effect in a later frame, so one passes before the characters are
    // queued. The frames after that let the field take them in.
    frame(false);
    ImGui::GetIO().AddInputCharactersUTF8(typed);
    frame(false);
    frame(false);
    // The cases of a test share one context; without this, the field would stay active and bring
    // its old text into the next case.
    ImGui::ClearActiveID();
}

TEST(ImGuiHeadless, ATextFieldTakesNoMoreCharactersThanItsLength) {
    HeadlessImGui imgui;
    struct Case {
        const char* typed;
        std::string expected;
        const char* why;
    };
    // The last case tells characters from bytes: the five letters take ten bytes, and a limit of
    // four bytes would leave "äö" instead of "äöüß".
    const Case cases[] = {
        {"12345", "1234", "the fifth character is refused"},
        {"ab", "ab", "shorter text is taken whole"},
        {"äöüßé", "äöüß", "characters, not bytes: four two-byte letters fit"},
    };
    for (const auto& c : cases) {
        std::string value;
        type_into(imgui, c.typed, [&] { imgui.ui.text_edit("##width", value, {.hint = "Width", .max_length = 4}); });
        EXPECT_EQ(value, c.expected) << c.why;
    }
}

TEST(ImGuiHeadless, ASliderRefusesANumberTypedBeyondWhatAFloatHolds) {
    HeadlessImGui imgui;
    struct Case {
        const char* typed;
        float expected;
        bool changed;
        const char* why;
    };
    // The largest float is about 3.4e38, so 1e39 turns into infinity when it is read as one.
    const Case cases[] = {
        {"12.5", 12.5f, true, "a finite number beyond the track is taken"},
        {"1e39", 2.0f, false, "infinite as a float: refused, the value stays"},
        {"-1e39", 2.0f, false, "minus infinite alike"},
    };
    for (const auto& c : cases) {
        float value = 2.0f;
        // Collects the answers of several frames. The slider is called on the left of the ||,
        // since on the right it would be skipped, and so not drawn, once a change was seen.
        bool changed = false;
        // Focused from the keyboard, a slider turns into its text field.
        type_into(imgui, c.typed, [&] { changed = imgui.ui.slider("x", value, -20.0f, 20.0f, {}) || changed; });
        EXPECT_EQ(value, c.expected) << c.why;
        EXPECT_EQ(changed, c.changed) << c.why;
    }
}

}  // namespace

namespace {

struct HeaderMenu {
    bool flag = false;
};

// Two checkboxes that share one ID, inside a header.
void header_menu(ostrel::ResMut<ostrel::GuiContext> gui, ostrel::ResMut<HeaderMenu> state) {
    auto& ui = gui->ui();
    // The window starts collapsed and the header closed by default, so the checkboxes are not
    // reached unless both are opened from outside.
    if (ui.begin_window("⚙", {.default_open = false})) {
        if (ui.collapsing_header("Section")) {
            ui.checkbox("x", state->flag);
            ui.checkbox("x", state->flag);
        }
    }
    ui.end_window();
}

TEST(ImGuiHeadless, WindowsAndHeadersStartOpenOnRequestSoThatOneFrameShowsEveryIdCollision) {
    for (bool open : {false, true}) {
        auto imgui = ostrel::make_headless_imgui({.start_open = open});
        ostrel::App app;
        // The plugin's factory hands out the same object that the test holds, so its collisions
        // can be read after the update.
        app.add_plugins(ostrel::GuiPlugin{[imgui] { return imgui; }});
        app.init_resource<HeaderMenu>().add_systems(ostrel::GuiPass, ostrel::fn<header_menu>);
        // A single update must do: with start_open the two checkboxes are submitted at once and
        // "x" is reported; without it nothing inside the window is built and the list stays empty.
        app.update();
        EXPECT_EQ(imgui->id_collisions(), open ? std::vector<std::string>{"x"} : std::vector<std::string>{})
            << (open ? "open" : "closed");
    }
}

}  // namespace
