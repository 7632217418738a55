// The debug grid's systems in a headless app: what children a grid gets, when they are
// rebuilt or removed, how tracked grids follow, and what happens to a grid that cannot be
// drawn.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/print.hpp"
#include "ostrel/render/camera.hpp"
#include "ostrel/render/material.hpp"
#include "ostrel/render/visibility.hpp"
#include "tessary/debug_grid/plugin.hpp"

namespace {

using namespace tessary::debug_grid;
using ostrel::Entity;
using ostrel::World;

// Each test here builds an app holding only the transform plugin and the debug grid plugin, spawns
// grids and cameras straight into its world, and steps it frame by frame. A frame builds a grid's
// children; the tests then find them by marker component and follow their handles into the mesh
// and material stores to compare points, colours and radii. A grid follows the global transform
// left by the frame before, so a move of the camera takes two frames to show in the grid's place.
// Counting the assets in the stores shows whether rebuilt or removed children leave anything
// behind.
struct GridApp {
    ostrel::App app;
    explicit GridApp(bool floor_grid = false) {
        // Without the floor grid the world starts with no Grid at all, so a test that spawns its
        // own can still ask the_grid() for the only one.
        app.add_plugins(ostrel::TransformPlugin{}, TrackedDebugGridPlugin<ostrel::Camera>{floor_grid});
        // No render plugin runs here, so the store that mesh() and assets() read is set up by
        // hand.
        app.init_resource<MeshStore>();
    }
    World& world() { return app.world(); }
    void frame() { app.update(); }

    // Needs exactly one Grid in the world. The storage pointer can be null when there is no grid,
    // hence the check before its size is read.
    Entity the_grid() {
        auto* grids = world().storage<Grid>();
        EXPECT_TRUE(grids && grids->size() == 1);
        return grids->entities().front();
    }
    template <class Marker>
    std::vector<Entity> children(Entity grid) {
        // The result keeps the order of the Children list, which lets a test address axis children
        // by index. A grid without a Children component gives an empty vector, the same as a grid
        // with no child of that kind.
        std::vector<Entity> out;
        if (const auto* list = world().get<ostrel::Children>(grid)) {
            for (const auto c : *list) {
                if (world().has<Marker>(c)) out.push_back(c);
            }
        }
        return out;
    }
    // The entity must carry a Mesh3d itself. The anchor of a vertical axis line has none, so a
    // test has to go down to the anchor's own child first.
    const ostrel::Mesh& mesh(Entity e) {
        return *world().resource<MeshStore>().get(world().get<ostrel::Mesh3d>(e)->handle);
    }
    template <class M>
    const M& material(Entity e) {
        // The material type is part of the component type, so asking a clipped line for a
        // SimpleLineMaterial finds no handle and fails here.
        const auto* handle = world().get<ostrel::MeshMaterial3d<M>>(e);
        EXPECT_NE(handle, nullptr);
        return *world().resource<ostrel::Assets<M>>().get(handle->handle);
    }
    // Summed over all three stores, so a leftover mesh or a leftover material of either kind
    // changes the number.
    std::size_t assets() {
        return world().resource<MeshStore>().len() + world().resource<SimpleLineMaterials>().len() +
               world().resource<ClippedLineMaterials>().len();
    }
};

// A tracked grid with every kind of child: main lines, sub lines and a vertical axis line
// (the floor grid's values, with a colour for y).
Entity spawn_full_grid(World& world) {
    using ostrel::srgb_u8;
    // The values matter to the tests: count 16 and spacing 10 give a clip radius of 16 x 10 - 10 =
    // 150, and the colour for y is what adds the vertical line. An empty target in TrackedGrid
    // means the grid follows the only camera.
    return world.spawn(Grid{ostrel::AlphaMode::blend(), 16, srgb_u8(156, 163, 175, 0.5f), 10.0f},
                       SubGrid{9, srgb_u8(107, 114, 128, 0.5f)},
                       GridAxis{srgb_u8(239, 68, 68, 1.0f), srgb_u8(34, 197, 94, 1.0f), srgb_u8(59, 130, 246, 1.0f)},
                       TrackedGrid{std::nullopt, 0.0f, GridAlignment::Y}, ostrel::Transform{},
                       ostrel::Visibility::Inherited);
}

// Only a local transform is given. The global one that grids follow exists from the end of the
// first frame on.
Entity spawn_camera(World& world, glm::vec3 at) {
    return world.spawn(ostrel::Camera{}, ostrel::Transform::from_translation(at));
}

TEST(DebugGridSystems, FloorGridGetsItsLinesInTheFirstFrame) {
    GridApp g(true);
    // Off the origin and between grid lines on both axes, so that rounding to whole cells shows up
    // in the checks further down.
    spawn_camera(g.world(), {25, 3, -7});
    g.frame();
    const auto grid = g.the_grid();

    // Main lines and sub lines; no untracked axis lines, and no vertical axis line: the world's
    // y axis would run through the middle of the first screen.
    const auto main = g.children<GridChild>(grid);
    // An assertion and not an expectation, because main[0] is read below.
    ASSERT_EQ(main.size(), 1u);
    ASSERT_EQ(g.children<SubGridChild>(grid).size(), 1u);
    EXPECT_TRUE(g.children<GridAxisChild>(grid).empty());

    const auto lines = main[0];
    // 66 is 2 directions x (2 x 16 + 1) lines: 16 on each side and the centre one, which a tracked
    // grid keeps among its main lines. Each segment has two end points, hence 132.
    EXPECT_EQ(g.mesh(lines).positions.size(), 132u);  // 66 segments
    EXPECT_TRUE(g.world().has<ostrel::NotShadowCaster>(lines));
    const auto& clipped = g.material<ClippedLineMaterial>(lines);
    // Count x spacing - spacing: 16 x 10 - 10.
    EXPECT_EQ(clipped.radius, 150.0f);
    EXPECT_EQ(clipped.offset, -floor_below_eye);
    EXPECT_EQ(clipped.alignment, GridAlignment::Y);
    EXPECT_EQ(clipped.alpha_mode, ostrel::AlphaMode::blend());
    EXPECT_EQ(clipped.color, ostrel::srgb_u8(156, 163, 175, 0.5f));
    EXPECT_EQ(clipped.x_axis_color, ostrel::srgb_u8(239, 68, 68));
    // The floor grid has no colour for y, so the material falls back to the grid's own colour
    // there.
    EXPECT_EQ(clipped.y_axis_color, clipped.color);
    EXPECT_EQ(clipped.z_axis_color, ostrel::srgb_u8(59, 130, 246));

    const auto sub = g.children<SubGridChild>(grid)[0];
    // 2 directions x 32 cells x 9 lines in each cell = 576 segments, two points each.
    EXPECT_EQ(g.mesh(sub).positions.size(), 1152u);  // 576 segments
    // The small lift along the normal keeps the sub lines out of the plane of the main lines.
    EXPECT_EQ(g.world().get<ostrel::Transform>(sub)->translation, glm::vec3(0, 0.001f, 0));
    EXPECT_EQ(g.material<ClippedLineMaterial>(sub).color, ostrel::srgb_u8(107, 114, 128, 0.5f));
    EXPECT_EQ(g.material<ClippedLineMaterial>(sub).radius, 150.0f);
    EXPECT_EQ(g.material<ClippedLineMaterial>(sub).offset, -floor_below_eye);

    // A floor under the eye, whatever the camera's height: cells under the camera in x and z.
    g.frame();
    // In the first frame the camera had no global transform yet, so this second one is the first
    // that can place the grid. With cells of 10, x = 25 rounds down to 20 and z = -7 rounds down
    // to -10, while the camera's height of 3 plays no part.
    EXPECT_EQ(g.world().get<ostrel::Transform>(grid)->translation, glm::vec3(20, -floor_below_eye, -10));
    // The lines have no offset of their own, and the grid's move reaches them within the same
    // frame.
    EXPECT_EQ(g.world().get<ostrel::GlobalTransform>(lines)->translation(), glm::vec3(20, -floor_below_eye, -10));

    // Moving with the camera rebuilds nothing.
    const auto before = g.world().get<ostrel::Children>(grid)->entities;
    const auto meshes = g.world().resource<MeshStore>().len();
    // Each step crosses into another cell, so the grid really moves every time and a rebuild tied
    // to movement would be noticed.
    for (const float x : {31.0f, 47.0f, -80.0f}) {
        g.world().get<ostrel::Transform>(g.world().storage<ostrel::Camera>()->entities()[0])->translation.x = x;
        g.frame();
    }
    g.frame();  // the grid follows where the camera stood at the end of the last frame
    EXPECT_EQ(g.world().get<ostrel::Transform>(grid)->translation, glm::vec3(-80, -floor_below_eye, -10));
    // The same entities in the same order mean that no child was despawned and spawned again.
    EXPECT_EQ(g.world().get<ostrel::Children>(grid)->entities, before);
    EXPECT_EQ(g.world().resource<MeshStore>().len(), meshes);
}

TEST(DebugGridSystems, ATrackedGridsNormalAxisLineStaysOnTheWorldsAxisWhileTheGridMoves) {
    GridApp g;
    const auto camera = spawn_camera(g.world(), {25, 3, -7});
    const auto green = ostrel::srgb_u8(34, 197, 94);
    // Only y has a colour and there is no SubGrid, which leaves two things to build: the plane's
    // lines and the vertical line.
    const auto grid = g.world().spawn(Grid{ostrel::AlphaMode::blend(), 16, glm::vec4(0.5f), 10.0f},
                                      GridAxis{std::nullopt, green, std::nullopt},
                                      TrackedGrid{std::nullopt, 0.0f, GridAlignment::Y}, ostrel::Transform{});
    g.frame();
    const auto main = g.children<GridChild>(grid);
    // The anchor carries the same marker as the lines, so both count as children of the main kind.
    ASSERT_EQ(main.size(), 2u);
    // The order of the two is not relied on; the one with a mesh is the lines, the other is the
    // anchor.
    const auto lines = g.world().has<ostrel::Mesh3d>(main[0]) ? main[0] : main[1];
    const auto anchor = lines == main[0] ? main[1] : main[0];
    EXPECT_EQ(g.material<ClippedLineMaterial>(lines).y_axis_color, green);

    // The vertical line hangs from an anchor that the grid's moves do not reach.
    EXPECT_FALSE(g.world().has<ostrel::Transform>(anchor));
    const auto* below = g.world().get<ostrel::Children>(anchor);
    ASSERT_TRUE(below && below->size() == 1);
    const auto axis = below->entities[0];
    // The line reaches 16 x 10 = 160 to either side of the origin, one spacing beyond the clip
    // radius of 150.
    EXPECT_EQ(g.mesh(axis).positions, (std::vector<glm::vec3>{{0, 160, 0}, {0, -160, 0}}));
    EXPECT_EQ(g.material<ClippedLineMaterial>(axis).color, green);
    g.world().get<ostrel::Transform>(camera)->translation.x = -47.0f;
    // The first frame ends with the camera's new global transform, and the second moves the grid
    // by it: -47 rounds down to -50.
    g.frame();
    g.frame();
    EXPECT_EQ(g.world().get<ostrel::Transform>(grid)->translation, glm::vec3(-50, 0, -10));
    // The grid is now 50 units away, yet the line still passes through the world's origin, because
    // its anchor has no Transform to hand the grid's move down.
    EXPECT_EQ(g.world().get<ostrel::GlobalTransform>(axis)->translation(), glm::vec3(0));
}

TEST(DebugGridSystems, TrackedTranslationIsWholeCellsInThePlaneAndTheOffsetAlongTheNormal) {
    struct Case {
        const char* why;
        glm::vec3 followed;
        float spacing, offset;
        GridAlignment alignment;
        glm::vec3 expected;
    };
    // The coordinate along the normal is replaced by the offset, unrounded; the other two are
    // rounded down to a multiple of the spacing. For -0.5 with cells of 10 that is -10, where
    // cutting off the fraction would give 0. For the wall facing x, x becomes the offset -1, 17
    // becomes 15 and -4 becomes -5.
    const Case cases[] = {
        {"rounded down, also below zero", {-0.5f, 3, 23}, 10, 0, GridAlignment::Y, {-10, 0, 20}},
        {"a whole cell stays", {20, -7, -30}, 10, 0, GridAlignment::Y, {20, 0, -30}},
        {"the offset lifts a floor", {1, 1, 1}, 0.5f, 2, GridAlignment::Y, {1, 2, 1}},
        {"a wall facing x", {13, 17, -4}, 5, -1, GridAlignment::X, {-1, 15, -5}},
        {"a wall facing z", {13, 17, -4}, 5, 0, GridAlignment::Z, {10, 15, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tracked_translation(c.followed, c.spacing, c.offset, c.alignment), c.expected) << c.why;
    }
}

TEST(DebugGridSystems, GridsFollowTheOneCameraOrTheirOwnEntity) {
    GridApp g;
    const auto camera = spawn_camera(g.world(), {-0.5f, 3, 23});
    const Grid grid{ostrel::AlphaMode::blend(), 4, glm::vec4(1), 10.0f};
    const auto follows_camera = g.world().spawn(grid, TrackedGrid{}, ostrel::Transform{});
    // A plain entity with a transform and no Camera, so it is followed only by the grid that names
    // it.
    const auto target = g.world().spawn(ostrel::Transform::from_xyz(55, 0, 5));
    const auto follows_target = g.world().spawn(grid, TrackedGrid{target, 0.0f, GridAlignment::Y}, ostrel::Transform{});
    const auto translation = [&](Entity e) { return g.world().get<ostrel::Transform>(e)->translation; };
    g.frame();  // global transforms exist from the end of this frame on
    g.frame();
    EXPECT_EQ(translation(follows_camera), glm::vec3(-10, 0, 20));
    // 55 rounds down to 50 and 5 to 0.
    EXPECT_EQ(translation(follows_target), glm::vec3(50, 0, 0));

    // A second camera: the camera grid does not know which to follow and stays; the other moves.
    g.world().get<ostrel::Transform>(camera)->translation = {100, 0, 100};
    // Following the moved camera would put the grid at (100, 0, 100), and following this one at
    // the origin, so either choice would differ from the place it has to keep.
    spawn_camera(g.world(), {0, 0, 0});
    g.world().get<ostrel::Transform>(target)->translation = {-5, 0, -5};
    g.frame();
    g.frame();
    EXPECT_EQ(translation(follows_camera), glm::vec3(-10, 0, 20));
    EXPECT_EQ(translation(follows_target), glm::vec3(-10, 0, -10));

    // The followed entity gone: its grid keeps its place.
    g.world().despawn(target);
    // The grid's TrackedGrid still names the despawned entity here, and the updater has to cope
    // with finding nothing behind it.
    g.frame();
    EXPECT_EQ(translation(follows_target), glm::vec3(-10, 0, -10));
}

TEST(DebugGridSystems, UntrackedGridsDrawTheirCentreLinesAsAxisChildren) {
    struct Case {
        const char* why;
        std::optional<GridAxis> axis;
        // Per axis child in order: its segments' end points and colour.
        std::vector<std::pair<std::vector<glm::vec3>, glm::vec4>> expected;
    };
    const glm::vec4 grid_color{0.5f, 0.5f, 0.5f, 1}, green{0, 1, 0, 1}, red{1, 0, 0, 1};
    // With 2 lines to each side and a spacing of 10 the centre lines reach 2 x 10 = 20 from the
    // middle. Coloured axes each get a child of their own, and the uncoloured ones among x and z
    // share one child after them. An uncoloured y is not drawn.
    const Case cases[] = {
        {"no GridAxis: x and z in the grid colour, no y",
         std::nullopt,
         {{{{20, 0, 0}, {-20, 0, 0}, {0, 0, 20}, {0, 0, -20}}, grid_color}}},
        {"only y coloured: the vertical line, then x and z",
         GridAxis{std::nullopt, green, std::nullopt},
         {{{{0, 20, 0}, {0, -20, 0}}, green}, {{{20, 0, 0}, {-20, 0, 0}, {0, 0, 20}, {0, 0, -20}}, grid_color}}},
        {"x coloured: z alone stays uncoloured",
         GridAxis{red, std::nullopt, std::nullopt},
         {{{{20, 0, 0}, {-20, 0, 0}}, red}, {{{0, 0, 20}, {0, 0, -20}}, grid_color}}},
    };
    for (const auto& c : cases) {
        GridApp g;
        // The grid stands away from the origin, while the expected points are centred on zero: the
        // meshes are in the grid's own space.
        const auto grid = g.world().spawn(Grid{ostrel::AlphaMode::opaque(), 2, grid_color, 10.0f},
                                          ostrel::Transform::from_xyz(3, 4, 5));
        // Inserted before the first frame, so the first build already sees the colours.
        if (c.axis) g.world().insert(grid, *c.axis);
        g.frame();
        const auto main = g.children<GridChild>(grid);
        ASSERT_EQ(main.size(), 1u) << c.why;
        // 2 lines on each side x 2 directions = 8 segments. The centre lines are missing because
        // the axis children draw them.
        EXPECT_EQ(g.mesh(main[0]).positions.size(), 16u) << c.why;
        EXPECT_EQ(g.material<SimpleLineMaterial>(main[0]).color, grid_color) << c.why;
        const auto axes = g.children<GridAxisChild>(grid);
        ASSERT_EQ(axes.size(), c.expected.size()) << c.why;
        for (std::size_t i = 0; i < axes.size(); ++i) {
            EXPECT_EQ(g.mesh(axes[i]).positions, c.expected[i].first) << c.why << " child " << i;
            EXPECT_EQ(g.material<SimpleLineMaterial>(axes[i]).color, c.expected[i].second) << c.why << " child " << i;
            EXPECT_EQ(g.material<SimpleLineMaterial>(axes[i]).alpha_mode, ostrel::AlphaMode::opaque()) << c.why;
        }
    }
}

TEST(DebugGridSystems, ChangesRebuildOnlyTheirKindAndLeaveNoAssetsBehind) {
    GridApp g;
    spawn_full_grid(g.world());
    spawn_camera(g.world(), {0, 2, 0});
    g.frame();
    // A second frame without changes must not build anything, or the count taken next would not be
    // 6.
    g.frame();
    const auto grid = g.the_grid();
    const auto assets = g.assets();
    EXPECT_EQ(assets, 6u);  // main, vertical axis and sub lines: a mesh and a material each
    const auto sub_before = g.children<SubGridChild>(grid);
    const auto main_before = g.children<GridChild>(grid);

    // A new render-layer set: every kind is rebuilt and carries it (the anchor has no mesh).
    g.world().insert(grid, ostrel::RenderLayers::layer(3));
    g.frame();
    const auto main_after = g.children<GridChild>(grid);
    const auto sub_after = g.children<SubGridChild>(grid);
    ASSERT_EQ(main_after.size(), 2u);
    ASSERT_EQ(sub_after.size(), 1u);
    EXPECT_NE(sub_after, sub_before);
    // The anchor is among these entities too, so the old vertical line's parent has to go with the
    // rest.
    for (const auto e : main_before) EXPECT_FALSE(g.world().contains(e));
    for (const auto e : {main_after[0], main_after[1], sub_after[0]}) {
        if (!g.world().has<ostrel::Mesh3d>(e)) {
            // The anchor draws nothing itself, so the layers have to be on the line below it.
            const auto line = g.world().get<ostrel::Children>(e)->entities[0];
            EXPECT_EQ(*g.world().get<ostrel::RenderLayers>(line), ostrel::RenderLayers::layer(3));
            continue;
        }
        EXPECT_EQ(*g.world().get<ostrel::RenderLayers>(e), ostrel::RenderLayers::layer(3));
    }
    EXPECT_EQ(g.assets(), assets) << "the old children's meshes and materials are gone";

    // A new spacing: the radius follows, count x spacing - spacing.
    g.world().get<Grid>(grid)->spacing = 5.0f;
    g.world().insert(grid, *g.world().get<Grid>(grid));  // written as a system would
    g.frame();
    for (const auto e : g.children<GridChild>(grid)) {
        if (g.world().has<ostrel::Mesh3d>(e)) {
            // 16 x 5 - 5 = 75.
            EXPECT_EQ(g.material<ClippedLineMaterial>(e).radius, 75.0f);
        }
    }
    // The sub lines take their radius from Grid as well, so a change to Grid has to rebuild them
    // although SubGrid stayed the same.
    EXPECT_EQ(g.material<ClippedLineMaterial>(g.children<SubGridChild>(grid)[0]).radius, 75.0f);

    // Only SubGrid changed: the main lines stay as they are.
    const auto main_kept = g.children<GridChild>(grid);
    g.world().insert(grid, SubGrid{4, glm::vec4(1)});
    g.frame();
    EXPECT_EQ(g.children<GridChild>(grid), main_kept);
    // 2 directions x 32 cells x 4 lines x 2 end points = 512.
    EXPECT_EQ(g.mesh(g.children<SubGridChild>(grid)[0]).positions.size(), 8u * 16 * 4);
    // One mesh and one material were replaced by one of each, so the total is still 6.
    EXPECT_EQ(g.assets(), assets);
}

TEST(DebugGridSystems, RemovingAComponentDespawnsItsChildrenInTheNextUpdate) {
    GridApp g;
    spawn_full_grid(g.world());
    spawn_camera(g.world(), {0, 2, 0});
    g.frame();
    const auto grid = g.the_grid();
    const auto main = g.children<GridChild>(grid);

    g.world().remove<SubGrid>(grid);
    g.frame();
    EXPECT_TRUE(g.children<SubGridChild>(grid).empty());
    // The same entities as before: taking SubGrid away does not touch the main lines.
    EXPECT_EQ(g.children<GridChild>(grid), main);
    // The sub lines' mesh and material are gone from the 6; the main lines and the vertical axis
    // line keep two each.
    EXPECT_EQ(g.assets(), 4u);

    g.world().remove<Grid>(grid);
    g.frame();
    // The Children component itself is gone, not merely empty.
    EXPECT_EQ(g.world().get<ostrel::Children>(grid), nullptr);
    // Both the lines and the anchor are in this list.
    for (const auto e : main) EXPECT_FALSE(g.world().contains(e));
    EXPECT_EQ(g.assets(), 0u);
}

TEST(DebugGridSystems, DespawningTheGridHandsBackItsAssets) {
    GridApp g;
    spawn_full_grid(g.world());
    spawn_camera(g.world(), {0, 2, 0});
    g.frame();
    EXPECT_EQ(g.assets(), 6u);
    // Nothing is left to find the children by after this, so the vertical line's assets, two
    // levels down, also have to be released through the despawn.
    g.world().despawn(g.the_grid());
    g.frame();
    EXPECT_EQ(g.assets(), 0u);
}

// A spacing of zero or less would be divided by when the grid follows the camera, and no
// lines give a negative clip radius: such a grid draws nothing and says so once.
TEST(DebugGridSystems, AGridThatCannotBeDrawnDrawsNothingAndSaysWhy) {
    struct Case {
        const char* why;
        float spacing;
        std::uint64_t count;
        const char* line;
    };
    const Case cases[] = {
        {"zero spacing", 0.0f, 16, "Debug grid not drawn: its spacing must be a positive number, not 0"},
        {"negative spacing", -2.5f, 16, "Debug grid not drawn: its spacing must be a positive number, not -2.5"},
        {"spacing not a number", std::numeric_limits<float>::quiet_NaN(), 16,
         "Debug grid not drawn: its spacing must be a positive number, not nan"},
        {"no lines", 10.0f, 0, "Debug grid not drawn: it has no lines (count 0)"},
    };
    // Tracked and untracked grids have separate meshers, so both must refuse, and the message must
    // still appear only once.
    for (const bool tracked : {true, false}) {
        for (const auto& c : cases) {
            GridApp g;
            spawn_camera(g.world(), {33, 2, 47});
            common::PrintedLines printed;
            // SubGrid and GridAxis are present so that every mesher has something it could draw.
            const auto grid = g.world().spawn(
                Grid{ostrel::AlphaMode::blend(), c.count, glm::vec4(1), c.spacing}, SubGrid{9, glm::vec4(1)},
                GridAxis{glm::vec4(1), glm::vec4(1), glm::vec4(1)}, ostrel::Transform::from_xyz(1, 2, 3));
            if (tracked) g.world().insert(grid, TrackedGrid{});
            // More than one frame, to show that the message is not repeated each time the systems
            // run.
            for (int i = 0; i < 3; ++i) g.frame();
            EXPECT_EQ(g.world().get<ostrel::Children>(grid), nullptr) << c.why << (tracked ? " tracked" : "");
            // The whole output is compared, so a second copy or any other line fails the test.
            EXPECT_EQ(printed.lines(), std::vector<std::string>{c.line}) << c.why << (tracked ? " tracked" : "");
            // The camera at (33, 2, 47) would pull a tracked grid with spacing 10 to (30, 0, 40);
            // one that cannot be drawn keeps the place it was spawned at.
            EXPECT_EQ(g.world().get<ostrel::Transform>(grid)->translation, glm::vec3(1, 2, 3)) << c.why;
            EXPECT_EQ(g.assets(), 0u) << c.why;
        }
    }
}

TEST(DebugGridSystems, AGridChangedToOneThatCannotBeDrawnLosesItsLines) {
    GridApp g(true);
    spawn_camera(g.world(), {0, 2, 0});
    g.frame();
    const auto grid = g.the_grid();
    common::PrintedLines printed;
    // A copy is changed and inserted again, so the grid goes from valid to invalid in a single
    // write.
    auto changed = *g.world().get<Grid>(grid);
    changed.spacing = 0.0f;
    g.world().insert(grid, changed);
    g.frame();
    g.frame();
    EXPECT_EQ(g.world().get<ostrel::Children>(grid), nullptr);
    EXPECT_EQ(g.assets(), 0u);
    EXPECT_EQ(printed.count("Debug grid not drawn: its spacing must be a positive number, not 0"), 1u);
}

TEST(DebugGridSystems, ThePluginListsItsSystemsAndSpawnsTheFloorGridOnlyWhenAsked) {
    GridApp without(false);
    without.frame();
    // No storage for Grid counts as no grid, since the pointer can be null if none was ever
    // spawned.
    EXPECT_EQ(without.world().storage<Grid>() ? without.world().storage<Grid>()->size() : 0u, 0u);

    GridApp with(true);
    std::vector<std::string> pre_update, update, startup;
    // This app never runs a frame: the listing shows what the plugin registered, including the
    // startup system that would spawn the floor grid.
    for (const auto& [schedule, systems] : with.app.schedule_listing()) {
        if (schedule == "PreUpdate") pre_update = systems;
        if (schedule == "Update") update = systems;
        if (schedule == "Startup") startup = systems;
    }
    // The names are compared in order: the four meshers come first, then the two updaters that
    // move tracked grids.
    EXPECT_EQ(pre_update, (std::vector<std::string>{"main_grid_mesher_untracked", "main_grid_mesher_tracked",
                                                    "sub_grid_mesher", "grid_axis_mesher",
                                                    "tracked_grid_updater<Camera>", "custom_tracked_grid_updater"}));
    EXPECT_EQ(update.size(), 5u);
    EXPECT_EQ(startup, std::vector<std::string>{"spawn_floor_grid"});
}

}  // namespace
