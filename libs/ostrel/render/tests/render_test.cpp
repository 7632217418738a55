#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "common/log.hpp"
#include "frames.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "xvfb.hpp"

// The pixel the window shows at `at` as the X server holds it: not a screenshot, which would
// make the renderer draw (screen_pixels.cpp).
glm::ivec3 on_screen(glm::ivec2 at);

namespace {

using namespace ostrel;
using ostrel::testing::frames_until;

constexpr glm::uvec2 size{320, 240};

// The sRGB transfer written out here again, so the test does not trust the engine's own.
double to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
int to_srgb_byte(double l) {
    const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
    return static_cast<int>(std::lround(s * 255.0));
}

struct Scene {
    fixture::Xvfb x;
    App app;
    Entity window;
    explicit Scene(RenderSettings settings = {}, glm::uvec2 resolution = size) {
        app.add_plugins(WindowPlugin{}, RenderPlugin{settings});
        Window w;
        w.title = "render";
        w.position = WindowPosition::at({0, 0});
        w.resolution = resolution;
        w.decorations = false;
        w.present_mode = PresentMode::AutoNoVsync;
        window = app.world().spawn(w, PrimaryWindow{});
        Camera camera;
        camera.clear_color = ClearColorConfig::custom({0, 0, 0, 1});
        app.world().spawn(camera, PerspectiveProjection{}, Transform::from_xyz(0, 0, 5));
    }
    Screenshots::Captured capture() {
        auto& shots = app.world().resource<Screenshots>();
        shots.captured.clear();
        shots.requested.push_back(window);
        EXPECT_TRUE(frames_until(app, [&] { return shots.captured.count(window) != 0; }));
        return shots.captured[window];
    }
    template <class M>
    Handle<M> add(M material) {
        return app.world().resource<Assets<M>>().add(std::move(material));
    }
    Handle<Mesh> add(Mesh mesh) { return app.world().resource<Assets<Mesh>>().add(std::move(mesh)); }
};

::testing::AssertionResult near_rgb(glm::u8vec4 got, glm::ivec3 expected, int tolerance) {
    const glm::ivec3 g{got.r, got.g, got.b};
    if (glm::all(glm::lessThanEqual(glm::abs(g - expected), glm::ivec3(tolerance))))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << g.r << "," << g.g << "," << g.b << " expected " << expected.r
                                         << "," << expected.g << "," << expected.b;
}

TEST(Render, TexturedQuadShowsImageBytesInTheRightOrderAndEncoding) {
    struct Case {
        const char* what;
        TextureFormat format;
        std::array<std::uint8_t, 4> pixel;
        float tint;
        glm::ivec3 expected;
    };
    const int half = to_srgb_byte(0.5 * to_linear(0xBC / 255.0));
    const Case cases[] = {
        // A captured frame: bytes B, G, R, A; shown unchanged as R=C0, G=80, B=20.
        {"bgra frame", TextureFormat::Bgra8UnormSrgb, {0x20, 0x80, 0xC0, 0xFF}, 1.0f, {0xC0, 0x80, 0x20}},
        // Halving is done on light, not on bytes: 0xBC halves to about 0x89, not 0x5E.
        {"bgra halved", TextureFormat::Bgra8UnormSrgb, {0xBC, 0xBC, 0xBC, 0xFF}, 0.5f, {half, half, half}},
        // Linear bytes are encoded on the way out: 0x80 linear is about 0xBC on screen.
        {"linear rgba", TextureFormat::Rgba8Unorm, {0x80, 0x00, 0x00, 0xFF}, 1.0f, {to_srgb_byte(0x80 / 255.0), 0, 0}},
    };
    for (const auto& c : cases) {
        Scene scene;
        ASSERT_TRUE(scene.x.ok()) << scene.x.error();
        auto image = scene.app.world().resource<Assets<Image>>().add(Image::filled({64, 64}, c.format, c.pixel));
        StandardMaterial m;
        m.base_color = {c.tint, c.tint, c.tint, 1.0f};
        m.base_color_texture = image;
        m.unlit = true;
        scene.app.world().spawn(Mesh3d{scene.add(Mesh::rectangle(2, 2))},
                                MeshMaterial3d<StandardMaterial>{scene.add(m)}, Transform{});
        const auto shot = scene.capture();
        EXPECT_TRUE(near_rgb(shot.pixel({160, 120}), c.expected, 2)) << c.what;
        EXPECT_TRUE(near_rgb(shot.pixel({5, 5}), {0, 0, 0}, 0)) << c.what << ": background";
    }
}

TEST(Render, ACapturedBgraFrameReadsBackWithEveryChannelValueExact) {
    // A frame as the capture delivers it: bytes blue, green, red, alpha, in 16 x 16 blocks
    // whose channels between them take every byte value, each channel a different one.
    constexpr std::uint32_t kBlocks = 16, kTexels = 8, kSide = kBlocks * kTexels;
    const auto colour = [](std::uint32_t block) {
        return glm::ivec3{static_cast<int>((block * 7) & 0xFF), static_cast<int>(255 - block), static_cast<int>(block)};
    };
    Image frame = Image::filled({kSide, kSide}, TextureFormat::Bgra8UnormSrgb, {0, 0, 0, 0xFF});
    for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x) {
            const auto rgb = colour((y / kTexels) * kBlocks + x / kTexels);
            std::uint8_t* px = frame.data.data() + (std::size_t{y} * kSide + x) * 4;
            px[0] = static_cast<std::uint8_t>(rgb.b);
            px[1] = static_cast<std::uint8_t>(rgb.g);
            px[2] = static_cast<std::uint8_t>(rgb.r);
        }
    }
    // A square window that the quad fills exactly: 16 screen pixels to a block.
    constexpr glm::uvec2 window{256, 256};
    Scene scene({}, window);
    ASSERT_TRUE(scene.x.ok()) << scene.x.error();
    const float side = 2.0f * 5.0f * std::tan(PerspectiveProjection{}.fov_y / 2.0f);
    StandardMaterial m;
    m.base_color_texture = scene.app.world().resource<Assets<Image>>().add(std::move(frame));
    m.unlit = true;
    scene.app.world().spawn(Mesh3d{scene.add(Mesh::rectangle(side, side))},
                            MeshMaterial3d<StandardMaterial>{scene.add(m)}, Transform{});
    const auto shot = scene.capture();
    const std::uint32_t step = window.x / kBlocks;
    int wrong = 0;
    for (std::uint32_t by = 0; by < kBlocks; ++by) {
        for (std::uint32_t bx = 0; bx < kBlocks; ++bx) {
            // The middle of the block, where filtering reads only the block's own texels.
            const auto got = shot.pixel({bx * step + step / 2, by * step + step / 2});
            const auto expected = colour(by * kBlocks + bx);
            if (!near_rgb(got, expected, 0)) {
                ADD_FAILURE() << "block " << bx << "," << by << ": " << near_rgb(got, expected, 0).message();
                if (++wrong > 5) return;
            }
        }
    }
}

TEST(Render, WrittenImageIsShownInTheNextFrame) {
    Scene scene;
    ASSERT_TRUE(scene.x.ok()) << scene.x.error();
    auto& images = scene.app.world().resource<Assets<Image>>();
    auto image = images.add(Image::filled({4, 4}, TextureFormat::Bgra8UnormSrgb, {0x80, 0x80, 0x80, 0xFF}));
    StandardMaterial m;
    m.base_color_texture = image;
    m.unlit = true;
    scene.app.world().spawn(Mesh3d{scene.add(Mesh::rectangle(2, 2))}, MeshMaterial3d<StandardMaterial>{scene.add(m)},
                            Transform{});
    EXPECT_TRUE(near_rgb(scene.capture().pixel({160, 120}), {0x80, 0x80, 0x80}, 1));
    // A new frame of another size, as a capture thread delivers it.
    auto* img = images.get_mut(image);
    img->resize({8, 8});
    for (std::size_t i = 0; i < img->data.size(); i += 4) {
        img->data[i] = 0xFF;  // blue
        img->data[i + 3] = 0xFF;
    }
    EXPECT_TRUE(near_rgb(scene.capture().pixel({160, 120}), {0, 0, 0xFF}, 1));
}

TEST(Render, AnUnchangedFrameIsNotDrawnAgainAndTheWindowKeepsShowingIt) {
    Scene scene;
    ASSERT_TRUE(scene.x.ok()) << scene.x.error();
    auto& world = scene.app.world();
    auto& images = world.resource<Assets<Image>>();
    auto image = images.add(Image::filled({4, 4}, TextureFormat::Bgra8UnormSrgb, {0x20, 0x40, 0xC0, 0xFF}));
    StandardMaterial m;
    m.base_color_texture = image;
    m.unlit = true;
    const auto screen = world.spawn(Mesh3d{scene.add(Mesh::rectangle(2, 2))},
                                    MeshMaterial3d<StandardMaterial>{scene.add(m)}, Transform{});
    const auto& status = world.resource<RenderStatus>();
    ASSERT_TRUE(frames_until(scene.app, [&] { return status.pipelines_ready; }));
    // The window settles (mapped, exposed once) in its first frames.
    for (int i = 0; i < 3; ++i) ostrel::testing::frame(scene.app);
    const glm::ivec2 middle{160, 120};
    const auto still = [&] {
        const auto before = status.frames_unchanged;
        for (int i = 0; i < 5; ++i) ostrel::testing::frame(scene.app);
        return status.frames_unchanged - before;
    };
    EXPECT_EQ(still(), 5u);
    EXPECT_EQ(on_screen(middle), glm::ivec3(0xC0, 0x40, 0x20));

    struct Change {
        const char* what;
        std::function<void()> make;
        glm::ivec3 shown;
    };
    const Change changes[] = {
        {"the image is written", [&] { images.get_mut(image)->data.assign(64, 0xFF); }, {0xFF, 0xFF, 0xFF}},
        {"the screen moves off the middle", [&] { world.get<Transform>(screen)->translation.x = 3.0f; }, {0, 0, 0}},
        {"a line is drawn",
         [&] {
             world.resource<Gizmos>().line({-3, 0, 0}, {3, 0, 0}, {0, 1, 0, 1});
         },
         {0, 0xFF, 0}},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        c.make();
        const auto before = status.frames_unchanged;
        ostrel::testing::frame(scene.app);
        EXPECT_EQ(status.frames_unchanged, before);  // drawn
        const auto shown = on_screen(middle);
        EXPECT_TRUE(glm::all(glm::lessThanEqual(glm::abs(shown - c.shown), glm::ivec3(1))))
            << shown.r << "," << shown.g << "," << shown.b;
    }
    // Lines are drawn anew each frame: without one, the frame changes again.
    ostrel::testing::frame(scene.app);
    EXPECT_EQ(on_screen(middle), glm::ivec3(0, 0, 0));
    EXPECT_EQ(still(), 5u);
}

// A screen mesh bent into a half cylinder: its arc is 2 units long, so its ends sit at
// x = +-2/pi, closer to the middle than a flat screen's edges at +-1.
Mesh half_cylinder(float w, float h) {
    Mesh m;
    const int columns = 32;
    const float theta = 3.1415927f, r = w / theta;
    for (int row = 0; row <= 1; ++row) {
        for (int k = 0; k <= columns; ++k) {
            const float phi = (static_cast<float>(k) / columns - 0.5f) * theta;
            m.positions.push_back(
                {r * std::sin(phi), (static_cast<float>(row) - 0.5f) * h, -r * (1.0f - std::cos(phi))});
            m.normals.push_back({std::sin(phi), 0.0f, -std::cos(phi)});
            m.uvs.push_back({static_cast<float>(k) / columns, static_cast<float>(row)});
        }
    }
    for (std::uint32_t k = 0; k < columns; ++k) {
        const std::uint32_t n = columns + 1;
        m.indices.insert(m.indices.end(), {k, k + n, k + 1, k + 1, k + n, k + n + 1});
    }
    return m;
}

void draw_line(ResMut<Gizmos> gizmos) { gizmos->line({-3, -1, 0}, {3, -1, 0}, {1, 0, 0, 1}); }

TEST(Render, CurvedMeshLineAndTextShowWhereExpected) {
    Scene scene;
    ASSERT_TRUE(scene.x.ok()) << scene.x.error();
    StandardMaterial green;
    green.base_color = {0, 1, 0, 1};
    green.unlit = true;
    green.double_sided = true;  // the screen mesh faces -Z; the camera looks at its back
    auto& world = scene.app.world();
    world.spawn(Mesh3d{scene.add(half_cylinder(2, 1))}, MeshMaterial3d<StandardMaterial>{scene.add(green)},
                Transform{});
    scene.app.add_systems(Update, fn<draw_line>);
    Node corner;
    corner.left = Val::px(10);
    corner.top = Val::px(10);
    const auto label = world.spawn(corner, Text{"Hello", 24.0f, {1, 1, 1, 1}, Justify::Left});
    const auto shot = scene.capture();

    // About 58 pixels per unit at the origin's depth.
    EXPECT_TRUE(near_rgb(shot.pixel({160, 120}), {0, 255, 0}, 0));  // middle of the arc
    EXPECT_TRUE(near_rgb(shot.pixel({185, 120}), {0, 255, 0}, 0));  // still on it
    EXPECT_TRUE(near_rgb(shot.pixel({205, 120}), {0, 0, 0}, 0));    // where a flat screen would be
    EXPECT_TRUE(near_rgb(shot.pixel({160, 90}), {0, 0, 0}, 0));     // above it
    const unsigned rows[] = {176u, 177u, 178u, 179u, 180u};
    const bool line_seen = std::any_of(std::begin(rows), std::end(rows), [&](unsigned y) {
        return shot.pixel({60, y}).r > 200;
    });
    EXPECT_TRUE(line_seen) << "the red line at y = -1";

    const auto* node = world.get<ComputedNode>(label);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->position, glm::vec2(10, 10));
    auto lit_in = [&](glm::uvec2 lo, glm::uvec2 hi) {
        int n = 0;
        for (unsigned y = lo.y; y < hi.y; ++y) {
            for (unsigned xx = lo.x; xx < hi.x; ++xx) n += shot.pixel({xx, y}).r > 128 ? 1 : 0;
        }
        return n;
    };
    EXPECT_GT(lit_in({10, 10}, glm::uvec2(glm::vec2(10) + node->size)), 20);  // glyph pixels inside the box
    EXPECT_EQ(lit_in({200, 10}, {310, 40}), 0);
}

// The box around every pixel brighter than the background inside `lo`..`hi`.
struct Ink {
    glm::uvec2 lo{~0u}, hi{0u};
    bool any() const { return hi.x >= lo.x; }
};
Ink ink_in(const Screenshots::Captured& shot, glm::uvec2 lo, glm::uvec2 hi) {
    Ink ink;
    for (unsigned y = lo.y; y < hi.y; ++y) {
        for (unsigned x = lo.x; x < hi.x; ++x) {
            if (shot.pixel({x, y}).r < 128) continue;
            ink.lo = glm::min(ink.lo, glm::uvec2(x, y));
            ink.hi = glm::max(ink.hi, glm::uvec2(x, y));
        }
    }
    return ink;
}

TEST(Render, TextNodesArePlacedFromAnyEdgeOfTheWindow) {
    constexpr glm::uvec2 window{1280, 720};
    Scene scene({}, window);
    ASSERT_TRUE(scene.x.ok()) << scene.x.error();
    auto& world = scene.app.world();
    Node info_node;  // the system-information corner
    info_node.right = Val::px(10);
    info_node.top = Val::px(10);
    Node popup_node;  // where popups show
    popup_node.left = Val::px(50);
    popup_node.bottom = Val::px(50);
    Node banner_node;  // both side edges and no width: stretched between them
    banner_node.left = Val::px(100);
    banner_node.right = Val::percent(50);
    banner_node.top = Val::px(300);
    const auto info = world.spawn(info_node, Text{"FPS: 60", 24.0f, {1, 1, 1, 1}, Justify::Left});
    const auto popup = world.spawn(popup_node, Text{"Invalid width", 24.0f, {1, 1, 1, 1}, Justify::Left});
    const auto banner = world.spawn(banner_node, Text{"Banner", 24.0f, {1, 1, 1, 1}, Justify::Right});
    const auto shot = scene.capture();
    ASSERT_EQ(shot.size, window);

    const auto& info_box = *world.get<ComputedNode>(info);
    EXPECT_EQ(info_box.position.x + info_box.size.x, 1270.0f);
    EXPECT_EQ(info_box.position.y, 10.0f);
    const auto& popup_box = *world.get<ComputedNode>(popup);
    EXPECT_EQ(popup_box.position.x, 50.0f);
    EXPECT_EQ(popup_box.position.y + popup_box.size.y, 670.0f);
    const auto& banner_box = *world.get<ComputedNode>(banner);
    EXPECT_EQ(banner_box.position.x, 100.0f);
    EXPECT_EQ(banner_box.size.x, 540.0f);  // 1280 - 100 - 640

    // The glyphs themselves sit inside those boxes, hard against the edges they hang from.
    const auto corner = ink_in(shot, {1000, 0}, {1280, 80});
    ASSERT_TRUE(corner.any()) << "text in the top-right corner";
    EXPECT_LE(corner.hi.x, 1270u);
    EXPECT_GE(corner.hi.x, 1262u);
    EXPECT_GE(corner.lo.y, 10u);
    EXPECT_LE(corner.lo.y, 20u);
    const auto bottom_left = ink_in(shot, {0, 600}, {400, 720});
    ASSERT_TRUE(bottom_left.any()) << "text near the bottom-left corner";
    EXPECT_GE(bottom_left.lo.x, 50u);
    EXPECT_LE(bottom_left.lo.x, 56u);
    EXPECT_LE(bottom_left.hi.y, 670u);
    EXPECT_GE(bottom_left.hi.y, 655u);
    const auto stretched = ink_in(shot, {100, 290}, {1280, 340});
    ASSERT_TRUE(stretched.any()) << "the stretched banner";
    EXPECT_LE(stretched.hi.x, 640u);  // right-justified in its box, which ends at 640
    EXPECT_GE(stretched.hi.x, 630u);
    EXPECT_FALSE(ink_in(shot, {0, 0}, {1000, 280}).any()) << "nothing where no node is";
}

// White text over a white picture cannot be read unless something lies between them: a
// node's backing fills its box, padding included, under the text.
TEST(Render, ABackingFillsTheNodesBoxUnderItsText) {
    Scene scene;
    ASSERT_TRUE(scene.x.ok()) << scene.x.error();
    StandardMaterial white;
    white.base_color = {1, 1, 1, 1};
    white.unlit = true;
    auto& world = scene.app.world();
    world.spawn(Mesh3d{scene.add(Mesh::rectangle(20, 20))}, MeshMaterial3d<StandardMaterial>{scene.add(white)},
                Transform{});
    Node node;
    node.left = Val::px(20);
    node.top = Val::px(20);
    node.padding = Val::px(6);
    const auto label = world.spawn(node, Text{"Readable", 20.0f, {1, 1, 1, 1}, Justify::Left},
                                   BackgroundColor{{0, 0, 0, 0.6f}});
    const auto shot = scene.capture();

    const auto& box = *world.get<ComputedNode>(label);
    EXPECT_EQ(box.position, glm::vec2(20, 20));
    const int backed = to_srgb_byte(0.4);  // 40 % of white shows through
    EXPECT_TRUE(near_rgb(shot.pixel({23, 23}), {backed, backed, backed}, 2)) << "in the padding";
    EXPECT_TRUE(near_rgb(shot.pixel({10, 10}), {255, 255, 255}, 0)) << "outside the box";
    const auto right = static_cast<unsigned>(box.position.x + box.size.x);
    EXPECT_TRUE(near_rgb(shot.pixel({right + 2, 25}), {255, 255, 255}, 0)) << "past its right edge";
    // The text itself, white on the darkened box, stays inside the padding.
    unsigned lit = 0;
    for (unsigned y = 26; y + 6 < 20 + static_cast<unsigned>(box.size.y); ++y) {
        for (unsigned x = 26; x + 6 < right; ++x) lit += shot.pixel({x, y}).r > 240 ? 1u : 0u;
    }
    EXPECT_GT(lit, 30u);
}

// A custom material: one colour from its uniform block, on line-list meshes.
struct LineColorMaterial {
    glm::vec4 color{1.0f};
    static std::string_view fragment_shader() {
        return "layout(std140) uniform Material { vec4 color; };\n"
               "void main() { frag_color = color; }\n";
    }
    MaterialDesc describe() const {
        MaterialDesc d;
        push_std140(d.uniform, color);
        d.alpha_mode = AlphaMode::blend();
        return d;
    }
};

TEST(Render, CustomMaterialBlendsLinesOverTheScene) {
    Scene scene;
    ASSERT_TRUE(scene.x.ok()) << scene.x.error();
    scene.app.add_plugins(MaterialPlugin<LineColorMaterial>{});
    Mesh lines;
    lines.topology = PrimitiveTopology::LineList;
    for (int i = -10; i <= 10; ++i) {  // a dense set of horizontal lines, one per two pixels
        const float y = static_cast<float>(i) * 0.017f;
        lines.positions.insert(lines.positions.end(), {{-1, y, 0}, {1, y, 0}});
    }
    auto& world = scene.app.world();
    const auto handle = scene.add(LineColorMaterial{{1, 1, 1, 0.5f}});
    world.spawn(Mesh3d{scene.add(std::move(lines))}, MeshMaterial3d<LineColorMaterial>{handle}, Transform{});
    const auto shot = scene.capture();
    const int expected = to_srgb_byte(0.5);  // half white over black, blended in linear light
    int hits = 0;
    for (unsigned y = 100; y < 140; ++y)
        hits += near_rgb(shot.pixel({160, y}), {expected, expected, expected}, 2) ? 1 : 0;
    EXPECT_GT(hits, 5);
    EXPECT_TRUE(world.resource<RenderStatus>().pipelines_ready);
}

// The standard material drawn by its lit shader alone, as every unlit surface was drawn
// before unlit ones got a shader of their own.
struct LitPathMaterial {
    StandardMaterial standard;
    static std::string_view fragment_shader() { return StandardMaterial::fragment_shader(); }
    MaterialDesc describe() const { return standard.describe(); }
};

TEST(Render, UnlitSurfacesLookTheSameDrawnWithoutLightingAndStraightIntoTheWindow) {
    // Two halves of one captured frame, side by side: the left through the unlit shader, the
    // right through the lit shader's unlit branch, with a sun that must change neither.
    constexpr glm::uvec2 window{256, 128};
    Scene scene({}, window);
    ASSERT_TRUE(scene.x.ok()) << scene.x.error();
    scene.app.add_plugins(MaterialPlugin<LitPathMaterial>{});
    auto& world = scene.app.world();
    world.spawn(DirectionalLight{}, Transform::from_xyz(1, 2, 3).looking_at({0, 0, 0}, {0, 1, 0}));
    Image frame = Image::filled({64, 64}, TextureFormat::Bgra8UnormSrgb, {0, 0, 0, 0xFF});
    for (std::size_t i = 0; i < frame.data.size(); i += 4) {
        const auto v = static_cast<std::uint8_t>(i / 4);
        frame.data[i] = v;
        frame.data[i + 1] = static_cast<std::uint8_t>(v * 3);
        frame.data[i + 2] = static_cast<std::uint8_t>(255 - v);
    }
    StandardMaterial m;
    m.base_color_texture = world.resource<Assets<Image>>().add(std::move(frame));
    m.unlit = true;
    m.double_sided = true;
    m.base_color = {0.9f, 0.8f, 1.0f, 1.0f};
    const float height = 2.0f * 5.0f * std::tan(PerspectiveProjection{}.fov_y / 2.0f);
    const auto quad = scene.add(Mesh::rectangle(height, height));
    world.spawn(Mesh3d{quad}, MeshMaterial3d<StandardMaterial>{scene.add(m)}, Transform::from_xyz(-height / 2, 0, 0));
    world.spawn(Mesh3d{quad}, MeshMaterial3d<LitPathMaterial>{scene.add(LitPathMaterial{m})},
                Transform::from_xyz(height / 2, 0, 0));
    const auto shot = scene.capture();
    int differ = 0;
    for (unsigned y = 0; y < window.y; ++y) {
        for (unsigned x = 0; x < window.x / 2; ++x) {
            const auto a = shot.pixel({x, y}), b = shot.pixel({x + window.x / 2, y});
            differ += a != b;
        }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_NE(shot.pixel({64, 64}), shot.pixel({64, 70}));  // the picture, not a flat colour
    // Xvfb's visuals store sRGB with depth: the frame was drawn in the window itself, and the
    // screenshot read it from there.
    EXPECT_EQ(world.resource<RenderStatus>().offscreen_windows, 0u);
}

TEST(Render, AskingForAnotherBackEndRendersWithOpenGlAndSaysSoOnce) {
    common::log::Capture log;
    RenderSettings settings;
    settings.backend = Backend::Dx12;
    settings.power_preference = PowerPreference::HighPerformance;
    settings.dx12_shader_compiler = {Dx12Compiler::Kind::Dxc, "./dxcompiler.dll"};
    Scene scene(settings);
    ASSERT_TRUE(scene.x.ok()) << scene.x.error();
    auto& status = scene.app.world().resource<RenderStatus>();
    EXPECT_FALSE(status.pipelines_ready);
    ASSERT_TRUE(frames_until(scene.app, [&] { return status.pipelines_ready; }));
    EXPECT_NE(status.device.find("OpenGL"), std::string::npos);
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& l) {
                      return l.find("DirectX 12 back end is not available on this platform: rendering with OpenGL") !=
                             std::string::npos;
                  }),
              1);
}

}  // namespace
