/*
 * Checks which entities a camera sees, how a hidden parent affects its children and how viewport
 * points turn into rays. The visibility tests build a small App, let update run the visibility
 * systems and then read the computed components back from the world. The ray test calls
 * viewport_to_world directly with camera and projection values set by hand, so it needs no App.
 */
#include <gtest/gtest.h>

#include "ostrel/ostrel.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"

namespace {

using namespace ostrel;

// Per-view visibility needs no GPU: the camera's target only has to say how large it is.
TEST(Visibility, IsFalseForWhatNoCameraSees) {
    struct Case {
        const char* what;
        glm::vec3 position;
        Visibility visibility;
        RenderLayers layers;
        bool expected;
    };
    // The camera stands at z = 5 and looks towards negative z, so an entity at z = 10 is behind
    // it. The rectangle is 2 wide: centred at x = 2.9, its left edge lies at 1.9.
    const Case cases[] = {
        {"in front", {0, 0, 0}, Visibility::Inherited, {}, true},
        {"behind the camera", {0, 0, 10}, Visibility::Inherited, {}, false},
        {"far to the side", {100, 0, 0}, Visibility::Inherited, {}, false},
        {"partly in view", {2.9f, 0, 0}, Visibility::Inherited, {}, true},  // box edge reaches into the frustum
        {"hidden", {0, 0, 0}, Visibility::Hidden, {}, false},
        {"on another layer", {0, 0, 0}, Visibility::Inherited, RenderLayers::layer(3), false},
    };
    for (const auto& c : cases) {
        App app;
        // Last runs after PostUpdate, where TransformPlugin works out the global transforms, so
        // the chained systems see this frame's positions.
        app.add_plugins(TransformPlugin{})
            .init_resource<Assets<Mesh>>()
            .add_systems(Last, chain(fn<calculate_bounds>, fn<propagate_visibility>, fn<check_visibility>));
        auto& world = app.world();
        Window w;
        w.resolution = {800, 600};
        world.spawn(w, PrimaryWindow{});
        world.spawn(Camera{}, PerspectiveProjection{}, Transform::from_xyz(0, 0, 5));
        const auto mesh = world.resource<Assets<Mesh>>().add(Mesh::rectangle(2, 2));
        const auto e = world.spawn(Mesh3d{mesh}, Transform::from_translation(c.position), c.visibility, c.layers);
        app.update();
        // Stops the test here if the component is missing, because the next line dereferences the
        // pointer that get returns.
        ASSERT_TRUE(world.has<ViewVisibility>(e)) << c.what;
        EXPECT_EQ(world.get<ViewVisibility>(e)->visible, c.expected) << c.what;
    }
}

TEST(Visibility, HiddenParentHidesItsChildren) {
    App app;
    app.add_plugins(TransformPlugin{}).add_systems(Last, fn<propagate_visibility>);
    auto& world = app.world();
    const auto parent = world.spawn(Transform{}, Visibility::Hidden);
    const auto child = world.spawn(Transform{}, Visibility::Inherited);
    const auto shown = world.spawn(Transform{}, Visibility::Visible);  // overrides the parent
    world.set_parent(child, parent);
    world.set_parent(shown, parent);
    app.update();
    EXPECT_FALSE(world.get<InheritedVisibility>(child)->visible);
    EXPECT_TRUE(world.get<InheritedVisibility>(shown)->visible);
    *world.get<Visibility>(parent) = Visibility::Inherited;
    // The child's own setting has not changed, so it can only become visible if this update passes
    // the parent's new state down.
    app.update();
    EXPECT_TRUE(world.get<InheritedVisibility>(child)->visible);
}

TEST(Camera, ViewportPointsBecomeRaysThroughTheScene) {
    Camera camera;
    camera.viewport_size = {800, 600};
    PerspectiveProjection projection;
    projection.aspect_ratio = 800.0f / 600.0f;
    const auto transform = GlobalTransform::from(Transform::from_xyz(0, 0, 5));
    const auto centre = viewport_to_world(camera, projection, transform, {400, 300});
    ASSERT_TRUE(centre.has_value());
    // The point (400, 300) is the middle of an 800 by 600 viewport, so its ray runs straight along
    // the camera's view direction.
    EXPECT_NEAR(centre->direction.z, -1.0f, 1e-5f);
    EXPECT_NEAR(centre->origin.x, 0.0f, 1e-5f);
    const auto top = viewport_to_world(camera, projection, transform, {400, 0});
    ASSERT_TRUE(top.has_value());
    EXPECT_GT(top->direction.y, 0.0f);  // screen rows grow downwards, the world's y upwards
    camera.viewport_size = {0, 0};
    EXPECT_FALSE(viewport_to_world(camera, projection, transform, {0, 0}).has_value());
}

}  // namespace
