#include <gtest/gtest.h>
#include <imgui.h>

#include "frames.hpp"
#include "ostrel/gui/gui.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/picking/picking.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "xvfb.hpp"

namespace {

using namespace ostrel;
using ostrel::testing::frames_until;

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
        state->button_min = glm::vec2(lo.x, lo.y);
        state->button_max = glm::vec2(hi.x, hi.y);
    }
    ui.end_window();
}

TEST(ImGuiOnXvfb, InjectedClickPressesTheButtonAndThePointerFlagFollows) {
    ostrel::testing::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    App app;
    app.add_plugins(WindowPlugin{}, RenderPlugin{}, GuiPlugin{});
    app.init_resource<Panel>().add_systems(GuiPass, panel);
    Window w;
    w.title = "gui";
    w.position = WindowPosition::at({0, 0});
    w.resolution = {320, 240};
    w.decorations = false;
    w.present_mode = PresentMode::AutoNoVsync;
    const auto window = app.world().spawn(w, PrimaryWindow{});
    Camera camera;
    camera.clear_color = ClearColorConfig::custom({0, 0, 0, 1});
    app.world().spawn(camera, PerspectiveProjection{}, Transform::from_xyz(0, 0, 5));

    auto& state = app.world().resource<Panel>();
    ASSERT_TRUE(frames_until(app, [&] { return x.window_geometry("gui").has_value() && state.button_max.has_value(); }));
    const glm::ivec2 centre((*state.button_min + *state.button_max) * 0.5f);

    x.move_pointer(centre);
    ASSERT_TRUE(frames_until(app, [&] { return app.world().resource<GuiWants>().pointer; }))
        << "the pointer over the GUI window belongs to the GUI";
    x.button(1, true);
    frames_until(app, [&] { return app.world().resource<ButtonInput<MouseButton>>().pressed(MouseButtonKind::Left); });
    x.button(1, false);
    ASSERT_TRUE(frames_until(app, [&] { return state.presses > 0; }, 100));
    for (int i = 0; i < 5; ++i) ostrel::testing::frame(app);
    EXPECT_EQ(state.presses, 1);

    // The GUI's picture is over the scene: the button is not the black of the clear colour,
    // the far corner is.
    auto& shots = app.world().resource<Screenshots>();
    shots.requested.push_back(window);
    ASSERT_TRUE(frames_until(app, [&] { return shots.captured.count(window) != 0; }));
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

TEST(ImGuiOnXvfb, ClicksOnTheGuiDoNotReachTheSceneBehindIt) {
    ostrel::testing::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    App app;
    app.add_plugins(WindowPlugin{}, RenderPlugin{}, MeshPickingPlugin{}, GuiPlugin{});
    app.init_resource<Panel>().init_resource<ScenePresses>().add_systems(GuiPass, panel);
    Window w;
    w.title = "gui-block";
    w.position = WindowPosition::at({0, 0});
    w.resolution = {320, 240};
    w.decorations = false;
    w.present_mode = PresentMode::AutoNoVsync;
    auto& world = app.world();
    world.spawn(w, PrimaryWindow{});
    world.spawn(Camera{}, PerspectiveProjection{}, Transform::from_xyz(0, 0, 5));
    // A wall filling the whole view, behind the GUI window.
    const auto wall = world.spawn(Mesh3d{world.resource<Assets<Mesh>>().add(Mesh::rectangle(20, 20))},
                                  MeshMaterial3d<StandardMaterial>{world.resource<Assets<StandardMaterial>>().add({})},
                                  Transform{});
    world.add_entity_observer(wall, make_observer([](Trigger<Pointer<Press>>, ResMut<ScenePresses> p) { ++p->count; }));

    auto& state = world.resource<Panel>();
    ASSERT_TRUE(frames_until(app, [&] { return x.window_geometry("gui-block").has_value() && state.button_max.has_value(); }));
    auto click = [&](glm::ivec2 at) {
        x.move_pointer(at);
        frames_until(app, [&] {
            const auto& c = world.get<Window>(world.storage<Window>()->entities()[0])->cursor_position;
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
    EXPECT_EQ(world.resource<ScenePresses>().count, 1) << "beside the GUI the wall is picked";
}

}  // namespace
