/*
 * Tests the glTF plugin from file to world to pixels. A small quad scene is built as text with its
 * buffer and image embedded, written to a temporary directory and requested through SceneRoot. One
 * test checks the resulting hierarchy, assets and transforms, one feeds in unusable requests and
 * checks the error, the single log line and the missing children, and one renders the quad on a
 * virtual display and reads back pixels.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/log.hpp"
#include "frames.hpp"
#include "ostrel/gltf/gltf.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "xvfb.hpp"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

// A 2 x 2 PNG, every pixel opaque red.
constexpr const char* red_png =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGP4z8DwH4QZYAwAR8oH+WdZbrcAAAAASUVORK5CYII=";

// Three bytes become four characters, six bits each, with '=' standing in for bytes past the end.
// A single byte 0x01 gives n = 0x010000, then table entries 0 and 16, so the result is "AQ==".
std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? table[n & 63] : '=';
    }
    return out;
}

// Appends the raw bytes of each value in host order. The type is named at the call so that plain
// integers in the list are stored as floats or 16-bit values.
template <class T>
void append(std::vector<std::uint8_t>& out, std::initializer_list<T> values) {
    for (const T v : values) {
        const auto at = out.size();
        out.resize(at + sizeof(T));
        std::memcpy(out.data() + at, &v, sizeof(T));
    }
}

// A textured, unlit 2 x 2 quad facing +Z under a parent node moved by (0, 0, 1): positions
// (48 bytes), normals (48), uvs (32) and six u16 indices (12) in one embedded buffer.
std::string quad_gltf(int scene = 0) {
    // The order and sizes of these four blocks must match the bufferViews below: they start at
    // bytes 0, 48, 96 and 128 and end at 140. `scene` becomes the file's default scene.
    std::vector<std::uint8_t> buffer;
    append<float>(buffer, {-1, 1, 0, 1, 1, 0, 1, -1, 0, -1, -1, 0});
    append<float>(buffer, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    append<float>(buffer, {0, 0, 1, 0, 1, 1, 0, 1});
    // The corners run top left, top right, bottom right, bottom left. Both triangles, 0 3 2 and 0
    // 2 1, are counter-clockwise seen from +Z, in agreement with the normals.
    append<std::uint16_t>(buffer, {0, 3, 2, 0, 2, 1});
    // The text is a fmt format string, so literal JSON braces are doubled and single ones mark the
    // arguments.
    return fmt::format(R"({{
  "asset": {{"version": "2.0"}},
  "scene": {scene},
  "scenes": [{{"nodes": [0]}}],
  "nodes": [
    {{"name": "holder", "translation": [0, 0, 1], "children": [1]}},
    {{"name": "quad", "mesh": 0}}
  ],
  "meshes": [{{"name": "quad", "primitives": [{{
    "attributes": {{"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}}, "indices": 3, "material": 0}}]}}],
  "materials": [{{"pbrMetallicRoughness": {{"baseColorTexture": {{"index": 0}}}},
                  "extensions": {{"KHR_materials_unlit": {{}}}}}}],
  "extensionsUsed": ["KHR_materials_unlit"],
  "textures": [{{"source": 0}}],
  "images": [{{"uri": "data:image/png;base64,{png}"}}],
  "accessors": [
    {{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [-1, -1, 0], "max": [1, 1, 0]}},
    {{"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3"}},
    {{"bufferView": 2, "componentType": 5126, "count": 4, "type": "VEC2"}},
    {{"bufferView": 3, "componentType": 5123, "count": 6, "type": "SCALAR"}}
  ],
  "bufferViews": [
    {{"buffer": 0, "byteOffset": 0, "byteLength": 48}},
    {{"buffer": 0, "byteOffset": 48, "byteLength": 48}},
    {{"buffer": 0, "byteOffset": 96, "byteLength": 32}},
    {{"buffer": 0, "byteOffset": 128, "byteLength": 12}}
  ],
  "buffers": [{{"byteLength": {length}, "uri": "data:application/octet-stream;base64,{data}"}}]
}})",
                       fmt::arg("scene", scene), fmt::arg("png", red_png), fmt::arg("length", buffer.size()),
                       fmt::arg("data", base64(buffer)));
}

// Process id and test name keep tests that run at the same time out of each other's directory. It
// must be created inside a running test, since current_test_info() is null elsewhere.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("ostrel_gltf_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(path);
    }
    ~TempDir() {
        // With the error_code overload a failed removal is ignored; an exception leaving a
        // destructor would end the process.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string write(const std::string& name, const std::string& content) const {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the path is handed out.
        std::ofstream(path / name, std::ios::binary) << content;
        return (path / name).string();
    }
};

// Returns a copy, empty when the entity has no Children component, so callers can compare sizes
// without a null check.
std::vector<Entity> children_of(World& world, Entity e) {
    const auto* c = world.get<Children>(e);
    return c ? c->entities : std::vector<Entity>{};
}

TEST(Gltf, QuadFileBecomesRootHolderQuadPrimitive) {
    TempDir dir;
    const auto path = dir.write("quad.gltf", quad_gltf());
    App app;
    app.add_plugins(TransformPlugin{}, GltfPlugin{});
    app.init_resource<Assets<Mesh>>().init_resource<Assets<Image>>().init_resource<Assets<StandardMaterial>>();
    auto& world = app.world();
    const auto root = world.spawn(SceneRoot{path}, Transform::from_scale(glm::vec3(10.0f)));
    // One update is enough: the system loads the file and spawns the whole scene within the same
    // run.
    app.update();

    ASSERT_TRUE(world.has<SceneInstance>(root));
    const auto holders = children_of(world, root);
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(world.get<GltfNodeName>(holders[0])->name, "holder");
    EXPECT_EQ(world.get<Transform>(holders[0])->translation, glm::vec3(0, 0, 1));
    const auto quads = children_of(world, holders[0]);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(world.get<GltfNodeName>(quads[0])->name, "quad");
    const auto prims = children_of(world, quads[0]);
    ASSERT_EQ(prims.size(), 1u);

    const auto* mesh = world.resource<Assets<Mesh>>().get(world.get<Mesh3d>(prims[0])->handle);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->positions.size(), 4u);
    EXPECT_EQ(mesh->normals.size(), 4u);
    EXPECT_EQ(mesh->uvs.size(), 4u);
    // The same order as written by quad_gltf, so the 16-bit indices came through unchanged.
    EXPECT_EQ(mesh->indices, (std::vector<std::uint32_t>{0, 3, 2, 0, 2, 1}));
    const auto* material = world.resource<Assets<StandardMaterial>>().get(
        world.get<MeshMaterial3d<StandardMaterial>>(prims[0])->handle);
    ASSERT_NE(material, nullptr);
    EXPECT_TRUE(material->unlit);
    ASSERT_TRUE(material->base_color_texture);
    const auto* image = world.resource<Assets<Image>>().get(*material->base_color_texture);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size, glm::uvec2(2, 2));
    // Bytes 0, 1 and 3 are red, green and alpha of the first pixel: opaque red after widening to
    // four channels.
    EXPECT_EQ(image->data[0], 0xFF);
    EXPECT_EQ(image->data[1], 0x00);
    EXPECT_EQ(image->data[3], 0xFF);

    // The transforms propagate down the new hierarchy: the quad's centre ends at z = 10.
    app.update();
    // The holder's offset of 1 along z is multiplied by the root's scale of 10; the quad node and
    // the primitive add nothing.
    EXPECT_NEAR(world.get<GlobalTransform>(prims[0])->translation().z, 10.0f, 1e-5f);
}

TEST(Gltf, UnusableFilesLogOneLineAndLeaveTheEntityEmpty) {
    TempDir dir;
    struct Case {
        const char* why;
        std::string path;
        GltfErrorKind kind;
    };
    // The first four cases fail in load_gltf. The last file is valid and fails later, in
    // spawn_gltf_scene, so both error paths of the system are covered.
    const Case cases[] = {
        {"nothing at the path", (dir.path / "missing.gltf").string(), GltfErrorKind::FileNotFound},
        {"not JSON at all", dir.write("broken.gltf", "{ this is not json"), GltfErrorKind::Invalid},
        {"a binary header with nothing behind it", dir.write("short.glb", "glTF\x02"), GltfErrorKind::Invalid},
        {"a buffer that is not there", dir.write("nobuffer.gltf", R"({"asset":{"version":"2.0"},
            "buffers":[{"byteLength":12,"uri":"absent.bin"}]})"),
         GltfErrorKind::Invalid},
        {"a scene index past the list", dir.write("scene.gltf", quad_gltf(0)), GltfErrorKind::NoScene},
    };
    for (const auto& c : cases) {
        App app;
        app.add_plugins(TransformPlugin{}, GltfPlugin{});
        // Capturing starts before the first update, where the failure is logged, and is new for
        // each case so that counts do not add up.
        common::log::Capture log;
        auto& world = app.world();
        SceneRoot request{c.path};
        // The file has one scene, so index 3 is past the list although its default scene 0 exists.
        if (c.kind == GltfErrorKind::NoScene) request.scene = 3;
        const auto root = world.spawn(request);
        app.update();
        app.update();  // still running, and the failure is not retried
        EXPECT_FALSE(world.has<SceneInstance>(root)) << c.why;
        EXPECT_TRUE(children_of(world, root).empty()) << c.why;
        const auto* failed = world.get<SceneLoadFailed>(root);
        ASSERT_NE(failed, nullptr) << c.why;
        EXPECT_EQ(failed->error.kind, c.kind) << c.why;
        // Exactly one line after two updates shows that SceneLoadFailed stops the retry. Searching
        // for the path also checks that the system filled it in for the missing scene.
        const auto lines = log.lines();
        const auto logged = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find("glTF file " + c.path + " could not be loaded") != std::string::npos;
        });
        EXPECT_EQ(logged, 1) << c.why;
    }
}

TEST(Gltf, LoadedQuadRendersItsTexture) {
    // Declared before the app and so destroyed after it, which keeps the display up while the
    // window closes.
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    TempDir dir;
    const auto path = dir.write("quad.gltf", quad_gltf());
    App app;
    app.add_plugins(WindowPlugin{}, RenderPlugin{}, GltfPlugin{});
    Window w;
    w.title = "gltf";
    w.position = WindowPosition::at({0, 0});
    w.resolution = {320, 240};
    w.decorations = false;
    w.present_mode = PresentMode::AutoNoVsync;
    const auto window = app.world().spawn(w, PrimaryWindow{});
    Camera camera;
    // A black background differs from the red quad in the red channel, which is what the corner
    // check relies on.
    camera.clear_color = ClearColorConfig::custom({0, 0, 0, 1});
    // The holder puts the quad at z = 1, so it is 5 units in front of the camera and centred on
    // its axis.
    app.world().spawn(camera, PerspectiveProjection{}, Transform::from_xyz(0, 0, 6));
    app.world().spawn(SceneRoot{path}, Transform{});

    auto& shots = app.world().resource<Screenshots>();
    // The screenshot is requested only once the pipelines are ready, so the captured frame can
    // contain the quad.
    ASSERT_TRUE(
        ostrel::testing::frames_until(app, [&] { return app.world().resource<RenderStatus>().pipelines_ready; }));
    shots.requested.push_back(window);
    ASSERT_TRUE(ostrel::testing::frames_until(app, [&] { return shots.captured.count(window) != 0; }));
    // The middle of the 320 x 240 window falls on the quad. The material is unlit and the scene
    // has no light, so the texture's red is expected exactly.
    const auto centre = shots.captured[window].pixel({160, 120});
    EXPECT_EQ(centre.r, 0xFF);
    EXPECT_EQ(centre.g, 0x00);
    EXPECT_EQ(centre.b, 0x00);
    const auto corner = shots.captured[window].pixel({5, 5});
    EXPECT_EQ(corner.r, 0x00) << "background around the quad";
}

}  // namespace
