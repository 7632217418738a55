// A source that changes its size while shown (a monitor given another mode, a window
// resized): the screen takes the new shape, its longer side kept, and its mesh, outline and
// click mapping agree with it; what reads the screen's record afterwards (the field of view,
// "Reset Displays", a saved layout) goes on from the new size.

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "corvell/data/cli_args.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/assets.hpp"
#include "screen_support.hpp"
#include "tessary/controller_ui/scene_entries.hpp"
#include "tessary/data/pointer.hpp"
#include "tessary/data/screen_mesh.hpp"
#include "tessary/data/video_renderer.hpp"
#include "tessary/data/video_renderer_info.hpp"
#include "tessary/ostrel_plugins/pointer_focus.hpp"
#include "tessary/ostrel_plugins/screen_entities.hpp"

namespace {

using namespace tessary;
using corvell::RenderingWindow;
using screen_test::monitor;

ostrel::Image grey(glm::uvec2 size) {
    return ostrel::Image::filled(size, data::screen_texture_format, {0x80, 0x80, 0x80, 0xFF});
}

data::CapturedFrame frame_of(glm::uvec2 size) {
    return {common::ByteBuffer(std::size_t{size.x} * size.y * 4, std::uint8_t{0x40}), size.x, size.y};
}

// The mesh's vertex showing picture position `uv`.
glm::vec3 vertex_at(const ostrel::Mesh& mesh, glm::vec2 uv) {
    const auto it = std::find(mesh.uvs.begin(), mesh.uvs.end(), uv);
    return it == mesh.uvs.end() ? glm::vec3(NAN) : mesh.positions[static_cast<std::size_t>(it - mesh.uvs.begin())];
}

// An app running the texture update over one screen of `source`, sized for `fov`, bent by
// `curvature` and showing a grey picture of `picture` pixels, as a screen is made.
struct OneScreen {
    OneScreen(const RenderingWindow& source, float fov, float curvature, glm::uvec2 picture) {
        app.add_systems(ostrel::Update, ostrel::fn<update_video_texture>);
        data::VideoRendererInfo made;
        made.rendering_window = source;
        const glm::vec2 size = data::screen_size(source, fov);
        made.width = size.x;
        made.height = size.y;
        made.curvature = curvature;
        made.mesh = meshes.add(data::curved_screen_mesh(size.x, size.y, curvature));
        made.image = images.add(grey(picture));
        renderer.image = made.image;
        screen = world.spawn(renderer, made);
    }

    // A frame of `size` arrives and the frame is run.
    void show(glm::uvec2 size) {
        (void)renderer.latest_frame->put(frame_of(size));
        app.update();
    }
    const data::VideoRendererInfo& info() { return *world.get<data::VideoRendererInfo>(screen); }

    ostrel::App app;
    ostrel::World& world = app.world();
    ostrel::Assets<ostrel::Image>& images = world.init_resource<ostrel::Assets<ostrel::Image>>();
    ostrel::Assets<ostrel::Mesh>& meshes = world.init_resource<ostrel::Assets<ostrel::Mesh>>();
    data::VideoRenderer renderer;
    ostrel::Entity screen;
};

TEST(FollowSourceSize, AScreenTakesTheShapeOfItsResizedSourceKeepingItsLongerSide) {
    struct Case {
        const char* why;
        RenderingWindow source;  // the record the screen was made from
        float fov;
        float curvature;
        glm::uvec2 picture;  // the image's size before the frame
        glm::uvec2 frame;
        glm::vec2 size;  // in world units, after
    };
    RenderingWindow window = monitor(9, 400, 300);
    window.window_type = corvell::rendering_window_type::PickedTarget{true};
    const Case cases[] = {
        {"a monitor given a 5:4 mode", monitor(1), 45, 0, {1920, 1080}, {1280, 1024}, {6, 4.8f}},
        {"a monitor turned to portrait", monitor(1), 45, 0, {1920, 1080}, {1080, 1920}, {3.375f, 6}},
        {"fewer pixels of the same shape: the screen stays", monitor(1), 45, 0, {1920, 1080}, {1280, 720}, {6, 3.375f}},
        {"a bent screen stays as bent", monitor(1), 45, 0.5f, {1920, 1080}, {1280, 1024}, {6, 4.8f}},
        {"bent into half a cylinder", monitor(1), 45, 1, {1920, 1080}, {1024, 1280}, {4.8f, 6}},
        {"at a field of view of 90 the longer side stays 12", monitor(1), 90, 0, {1920, 1080}, {1280, 1024}, {12, 9.6f}},
        // The size class sizes only the grey picture a screen starts with: its first frame
        // is the source's own size, of the record's shape.
        {"a 4K monitor captured at 1080p", monitor(3, 3840, 2160), 45, 0, {1920, 1080}, {3840, 2160}, {6, 3.375f}},
        {"portrait turned to landscape", monitor(4, 1080, 1920), 45, 0, {1080, 1920}, {1920, 1080}, {6, 3.375f}},
        {"a picked window made wider", window, 45, 0, {400, 300}, {800, 300}, {6, 2.25f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        OneScreen one(c.source, c.fov, c.curvature, c.picture);
        const auto made = one.info();
        one.show(c.frame);

        const auto& info = one.info();
        EXPECT_EQ(glm::uvec2(info.rendering_window.width, info.rendering_window.height), c.frame)
            << "the record takes the source's size";
        EXPECT_NEAR(info.width, c.size.x, 1e-5f);
        EXPECT_NEAR(info.height, c.size.y, 1e-5f);
        EXPECT_EQ(info.curvature, c.curvature);
        EXPECT_NEAR(one.world.get<data::VideoRenderer>(one.screen)->aspect_ratio,
                    static_cast<float>(c.frame.x) / static_cast<float>(c.frame.y), 1e-6f);
        EXPECT_EQ(one.images.get(made.image)->size, c.frame);

        // The same mesh asset, rebuilt for the new size with the screen's curvature.
        ASSERT_EQ(info.mesh, made.mesh);
        const auto* mesh = one.meshes.get(info.mesh);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->positions, data::curved_screen_mesh(info.width, info.height, c.curvature).positions);
        // Along its bottom row it is as long as the screen is wide (an arc, for a bent one,
        // measured by its chords), and its side edges are as long as the screen is high.
        float along = 0.0f;
        for (std::size_t k = 1; k < mesh->uvs.size() && mesh->uvs[k].y == 0.0f; ++k) {
            along += glm::distance(mesh->positions[k - 1], mesh->positions[k]);
        }
        EXPECT_NEAR(along, c.size.x, c.size.x * 1e-3f);
        EXPECT_NEAR(glm::distance(vertex_at(*mesh, {0, 0}), vertex_at(*mesh, {0, 1})), c.size.y, 1e-4f);

        // The outline runs along the mesh's corners.
        const auto outline = screen_outline(info.width, info.height, info.curvature, ostrel::Transform{});
        for (const auto& [got, uv] :
             {std::pair{outline.top.front(), glm::vec2(0, 1)}, std::pair{outline.top.back(), glm::vec2(1, 1)},
              std::pair{outline.bottom.front(), glm::vec2(0, 0)}, std::pair{outline.bottom.back(), glm::vec2(1, 0)}}) {
            EXPECT_LT(glm::distance(got, vertex_at(*mesh, uv)), 1e-5f) << uv.x << "," << uv.y;
        }

        // A hit on any point of the mesh maps back to the picture position drawn there, so a
        // click lands on the pixel under the pointer.
        float worst = 0.0f;
        for (std::size_t i = 0; i < mesh->positions.size(); ++i) {
            const auto position = data::picture_position(mesh->positions[i], info.width, info.height, info.curvature);
            ASSERT_TRUE(position.has_value()) << i;
            worst = std::max(worst, glm::distance(*position, mesh->uvs[i]));
        }
        EXPECT_LT(worst, 1e-4f);
    }
}

TEST(FollowSourceSize, FramesOfAStillSourceLeaveTheScreenAlone) {
    // Every frame of a source that keeps its size: no mesh is rebuilt (and uploaded again).
    OneScreen one(monitor(1), 45, 0, {1920, 1080});
    const auto mesh_version = one.meshes.version(one.info().mesh);
    for (int i = 0; i < 3; ++i) one.show({1920, 1080});
    const auto& info = one.info();
    EXPECT_EQ(glm::uvec2(info.rendering_window.width, info.rendering_window.height), glm::uvec2(1920, 1080));
    EXPECT_EQ(std::make_pair(info.width, info.height), std::make_pair(6.0f, 3.375f));
    EXPECT_EQ(one.meshes.version(info.mesh), mesh_version);
}

TEST(FollowSourceSize, TheFieldOfViewResetDisplaysAndASavedLayoutGoOnFromTheNewSize) {
    screen_test::ScreensApp s;
    s.world().resource<corvell::data::CliArgs>().fixed_row_column = std::pair(2, 1);
    s.world().trigger(data::ActivateMonitorTrigger{{monitor(1), monitor(2)}});
    // The first monitor is given a 5:4 mode while shown.
    for (auto [entity, renderer, info] : s.world().query<const data::VideoRenderer, const data::VideoRendererInfo>()) {
        if (info.rendering_window.id == 1) (void)renderer.latest_frame->put(frame_of({1280, 1024}));
    }
    s.app().update();
    const auto first = [&] {
        const auto all = s.screens();
        return *std::find_if(all.begin(), all.end(),
                             [](const auto& screen) { return screen.info.rendering_window.id == 1; });
    };
    EXPECT_EQ(std::make_pair(first().info.width, first().info.height), std::make_pair(6.0f, 4.8f));

    // "Reset Displays" stacks the two in one column: the second below the first's new height.
    s.world().trigger(data::ResetDisplaysTrigger{});
    const auto screens = s.screens();
    ASSERT_EQ(screens.size(), 2u);
    const float lower = std::min(screens[0].transform.translation.y, screens[1].transform.translation.y);
    EXPECT_NEAR(lower, -(4.8f / 2 + 0.05f + 3.375f / 2), 1e-5f) << "rows as tall as their screens";
    EXPECT_EQ(std::make_pair(first().info.width, first().info.height), std::make_pair(6.0f, 4.8f))
        << "a reset keeps the shape";

    // A field of view of 90 doubles the screen in its new shape; a layout saved now stores
    // the new size, which a saved setup matches monitors by.
    auto query = s.world().query<ostrel::Transform, data::VideoRendererInfo>();
    controller_ui::resize_screens(query, 90.0f, s.world().resource<ostrel::Assets<ostrel::Mesh>>());
    EXPECT_NEAR(first().info.width, 12.0f, 1e-5f);
    EXPECT_NEAR(first().info.height, 9.6f, 1e-5f);
    const auto layout = controller_ui::screens_layout(s.world().query<ostrel::Transform, data::VideoRendererInfo>());
    const auto stored = std::find_if(layout.begin(), layout.end(),
                                     [](const auto& screen) { return screen.rendering_window.id == 1; });
    ASSERT_NE(stored, layout.end());
    EXPECT_EQ(std::make_pair(stored->rendering_window.width, stored->rendering_window.height),
              std::make_pair(1280u, 1024u));
}

}  // namespace
