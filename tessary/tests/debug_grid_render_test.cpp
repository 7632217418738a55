// The grid's line materials on a real GPU (Mesa under Xvfb): the GLSL shaders compile, and
// the clipped shader gives the pixels that the CPU reference of its maths predicts.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "ostrel/ostrel.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "tessary/debug_grid/plugin.hpp"
#include "xvfb.hpp"

namespace {

using namespace tessary::debug_grid;
using ostrel::Entity;

constexpr glm::uvec2 size{320, 240};

// The sRGB encoding written out again, so the test does not lean on the engine's own.
int to_srgb_byte(float linear) {
    const double l = std::clamp(static_cast<double>(linear), 0.0, 1.0);
    const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
    return static_cast<int>(std::lround(s * 255.0));
}

struct Scene {
    fixture::Xvfb x;
    ostrel::App app;
    Entity window;
    Entity camera;

    explicit Scene(ostrel::Transform eye) {
        app.add_plugins(ostrel::WindowPlugin{}, ostrel::RenderPlugin{}, TrackedDebugGridPlugin<ostrel::Camera>{false});
        ostrel::Window w;
        w.title = "grid shading";
        w.position = ostrel::WindowPosition::at({0, 0});
        w.resolution = size;
        w.decorations = false;
        w.present_mode = ostrel::PresentMode::AutoNoVsync;
        window = app.world().spawn(w, ostrel::PrimaryWindow{});
        ostrel::Camera cam;
        cam.clear_color = ostrel::ClearColorConfig::custom({0, 0, 0, 1});
        camera = app.world().spawn(cam, ostrel::PerspectiveProjection{}, eye);
    }

    void frame() {
        app.update();
        app.run_schedule(ostrel::Render);
    }

    std::optional<ostrel::Screenshots::Captured> capture() {
        auto& shots = app.world().resource<ostrel::Screenshots>();
        shots.captured.clear();
        shots.requested.push_back(window);
        for (int i = 0; i < 400 && !shots.captured.count(window); ++i) frame();
        if (!shots.captured.count(window)) return std::nullopt;
        return shots.captured[window];
    }

    // The point of the plane y = 0 seen through the centre of a pixel.
    std::optional<glm::vec3> floor_point(glm::vec2 pixel) {
        auto& w = app.world();
        const auto ray = ostrel::viewport_to_world(*w.get<ostrel::Camera>(camera),
                                                   *w.get<ostrel::PerspectiveProjection>(camera),
                                                   *w.get<ostrel::GlobalTransform>(camera), pixel);
        if (!ray || ray->direction.y >= 0.0f) return std::nullopt;
        return ray->origin + ray->direction * (-ray->origin.y / ray->direction.y);
    }
};

// A quad of floor, 200 x 200, facing up.
ostrel::Mesh floor_quad() {
    ostrel::Mesh m;
    m.positions = {{-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}, {100, 0, -100}};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

// What the frame holds where the shader gives `shaded`: blended over black in linear light.
glm::ivec3 expected_pixel(const std::optional<glm::vec4>& shaded) {
    if (!shaded) return {0, 0, 0};
    return {to_srgb_byte(shaded->r * shaded->a), to_srgb_byte(shaded->g * shaded->a),
            to_srgb_byte(shaded->b * shaded->a)};
}

TEST(DebugGridRender, ClippedShaderMatchesItsCpuReference) {
    // Looking down at the floor from 10 up, so the clip circle of radius 20, the fade towards
    // it and the ground beyond are all in view.
    Scene scene(ostrel::Transform::from_xyz(2, 10, 14).looking_at({2, 0, -6}));
    ASSERT_TRUE(scene.x.ok()) << scene.x.error();
    const ClippedLineMaterial material{ostrel::AlphaMode::blend(),
                                       {0.8f, 0.6f, 0.2f, 0.9f},
                                       {1, 0, 0, 1},
                                       {0, 1, 0, 1},
                                       {0, 0, 1, 1},
                                       20.0f,
                                       0.0f,
                                       GridAlignment::Y};
    auto& world = scene.app.world();
    const auto mesh = world.resource<MeshStore>().add(floor_quad());
    const auto handle = world.resource<ClippedLineMaterials>().add(material);
    world.spawn(ostrel::Mesh3d{mesh}, ostrel::MeshMaterial3d<ClippedLineMaterial>{handle}, ostrel::Transform{});
    const auto shot = scene.capture();
    ASSERT_TRUE(shot);
    ASSERT_TRUE(world.resource<ostrel::RenderStatus>().pipelines_ready) << "both grid shaders compile";

    const auto uniform = clipped_line_uniform(material);
    const glm::vec3 eye = world.get<ostrel::GlobalTransform>(scene.camera)->translation();
    const auto reference = [&](glm::vec2 pixel) -> std::optional<glm::ivec3> {
        const auto p = scene.floor_point(pixel);
        if (!p) return std::nullopt;
        return expected_pixel(shade_clipped_line(uniform, *p, eye));
    };
    int compared = 0, drawn = 0, discarded = 0, faded = 0;
    for (unsigned y = 4; y < size.y; y += 8) {
        for (unsigned x = 4; x < size.x; x += 8) {
            const glm::vec2 centre{x + 0.5f, y + 0.5f};
            const auto here = reference(centre);
            if (!here) continue;
            // Skip pixels beside an edge (the clip circle, an axis band): there, where
            // exactly the GPU samples decides the colour.
            bool edge = false;
            for (const glm::vec2 d : {glm::vec2(-1, 0), glm::vec2(1, 0), glm::vec2(0, -1), glm::vec2(0, 1)}) {
                const auto near = reference(centre + d);
                if (!near || glm::any(glm::greaterThan(glm::abs(*near - *here), glm::ivec3(6)))) edge = true;
            }
            if (edge) continue;
            const auto got = shot->pixel({x, y});
            const glm::ivec3 g{got.r, got.g, got.b};
            EXPECT_TRUE(glm::all(glm::lessThanEqual(glm::abs(g - *here), glm::ivec3(3))))
                << "pixel " << x << "," << y << ": got " << g.r << "," << g.g << "," << g.b << " expected " << here->r
                << "," << here->g << "," << here->b;
            ++compared;
            if (*here == glm::ivec3(0)) {
                ++discarded;
            } else if (here->r < to_srgb_byte(0.8f * 0.9f) - 3) {
                ++faded;
            } else {
                ++drawn;
            }
        }
    }
    // The samples cover all three regions: full colour, the fade and beyond the radius.
    EXPECT_GT(drawn, 50);
    EXPECT_GT(faded, 20);
    EXPECT_GT(discarded, 50);
    EXPECT_GT(compared, 600);
}

TEST(DebugGridRender, SimpleLinesShowTheirColour) {
    Scene scene(ostrel::Transform::from_xyz(0, 0, 5));
    ASSERT_TRUE(scene.x.ok()) << scene.x.error();
    auto& world = scene.app.world();
    std::vector<glm::vec3> lines;
    for (int i = -10; i <= 10; ++i) {  // dense horizontal lines, about one every two pixels
        const float y = static_cast<float>(i) * 0.017f;
        lines.insert(lines.end(), {{-1, y, 0}, {1, y, 0}});
    }
    const auto mesh = world.resource<MeshStore>().add(line_mesh(lines));
    const auto handle = world.resource<SimpleLineMaterials>().add(
        SimpleLineMaterial{{0.0f, 0.5f, 1.0f, 1.0f}, ostrel::AlphaMode::opaque()});
    world.spawn(ostrel::Mesh3d{mesh}, ostrel::MeshMaterial3d<SimpleLineMaterial>{handle}, ostrel::Transform{});
    const auto shot = scene.capture();
    ASSERT_TRUE(shot);
    int hits = 0;
    for (unsigned y = 100; y < 140; ++y) {
        const auto p = shot->pixel({160, y});
        if (p.r == 0 && std::abs(p.g - to_srgb_byte(0.5f)) <= 2 && p.b == 255) ++hits;
    }
    EXPECT_GT(hits, 5);
}

}  // namespace
