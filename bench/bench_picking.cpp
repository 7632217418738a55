// Hover picking per frame: the picking pass casts the pointer's ray into everything the
// camera may hit, every frame, whether a button changed or not.
//
// BM_HoverPicking/0: four screens only, the baseline.
// BM_HoverPicking/1: the same four screens inside a large glTF scene (a room of 480 000
//   triangles around the camera and 30 furniture-sized boxes of 1 728 triangles each), as an
//   immersive asset puts one there. The camera stands inside the room, so every ray passes
//   its bounding box and the whole room is tested triangle by triangle.
// BM_HoverPicking/2: the same scene with its meshes kept out of the picking set, as the
//   program keeps every mesh that is not a screen.
// The counter "vs_screens" is each case's time over the baseline's, measured in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include <glm/glm.hpp>

#include "ostrel/gltf/gltf.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/picking/picking.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"

namespace {

using namespace ostrel;
namespace fs = std::filesystem;

constexpr float pi = 3.1415927f;

// ---- a large glTF file, written once --------------------------------------------------------

struct Geometry {
    std::vector<glm::vec3> positions;
    std::vector<std::uint32_t> indices;
};

// The six faces of a box, each a grid of n x n cells; facing inwards or outwards alike (the
// picking counts both faces).
void add_box(Geometry& g, glm::vec3 centre, glm::vec3 half, int n) {
    const glm::vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int normal = 0; normal < 3; ++normal) {
        for (const float side : {-1.0f, 1.0f}) {
            const glm::vec3 nrm = axes[normal] * side;
            const glm::vec3 u = axes[(normal + 1) % 3], v = axes[(normal + 2) % 3];
            const auto base = static_cast<std::uint32_t>(g.positions.size());
            for (int j = 0; j <= n; ++j) {
                for (int i = 0; i <= n; ++i) {
                    const float a = 2.0f * static_cast<float>(i) / static_cast<float>(n) - 1.0f;
                    const float b = 2.0f * static_cast<float>(j) / static_cast<float>(n) - 1.0f;
                    g.positions.push_back(centre + half * (nrm + a * u + b * v));
                }
            }
            const auto row = static_cast<std::uint32_t>(n + 1);
            for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(n); ++j) {
                for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(n); ++i) {
                    const std::uint32_t k = base + j * row + i;
                    g.indices.insert(g.indices.end(), {k, k + 1, k + row, k + 1, k + row + 1, k + row});
                }
            }
        }
    }
}

template <class T>
void append_bytes(std::string& out, const std::vector<T>& values) {
    out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// A glTF file with one mesh per geometry, each its own node; the buffer beside it.
std::string write_scene(const fs::path& folder, const std::vector<Geometry>& meshes) {
    std::string bin;
    std::string views, accessors, gltf_meshes, nodes, node_list;
    int view = 0;
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        const auto& g = meshes[m];
        glm::vec3 lo(1e30f), hi(-1e30f);
        for (const auto& p : g.positions) {
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
        const auto pos_offset = bin.size();
        append_bytes(bin, g.positions);
        const auto idx_offset = bin.size();
        append_bytes(bin, g.indices);
        const auto sep = [](std::string& s) {
            if (!s.empty()) s += ",";
        };
        sep(views);
        views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(pos_offset) +
                 ",\"byteLength\":" + std::to_string(g.positions.size() * 12) + "}," +
                 "{\"buffer\":0,\"byteOffset\":" + std::to_string(idx_offset) +
                 ",\"byteLength\":" + std::to_string(g.indices.size() * 4) + "}";
        sep(accessors);
        accessors += "{\"bufferView\":" + std::to_string(view) +
                     ",\"componentType\":5126,\"count\":" + std::to_string(g.positions.size()) +
                     ",\"type\":\"VEC3\",\"min\":[" + std::to_string(lo.x) + "," + std::to_string(lo.y) + "," +
                     std::to_string(lo.z) + "],\"max\":[" + std::to_string(hi.x) + "," + std::to_string(hi.y) + "," +
                     std::to_string(hi.z) + "]}," + "{\"bufferView\":" + std::to_string(view + 1) +
                     ",\"componentType\":5125,\"count\":" + std::to_string(g.indices.size()) + ",\"type\":\"SCALAR\"}";
        sep(gltf_meshes);
        gltf_meshes += "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(view) +
                       "},\"indices\":" + std::to_string(view + 1) + "}]}";
        sep(nodes);
        nodes += "{\"mesh\":" + std::to_string(m) + "}";
        sep(node_list);
        node_list += std::to_string(m);
        view += 2;
    }
    std::ofstream(folder / "scene.bin", std::ios::binary) << bin;
    const auto path = folder / "scene.gltf";
    std::ofstream(path) << "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[" << node_list
                        << "]}],\"nodes\":[" << nodes << "],\"meshes\":[" << gltf_meshes << "],\"accessors\":["
                        << accessors << "],\"bufferViews\":[" << views
                        << "],\"buffers\":[{\"byteLength\":" << bin.size() << ",\"uri\":\"scene.bin\"}]}";
    return path.string();
}

constexpr int room_cells = 200;  // per side of each wall: 6 x 200 x 200 x 2 triangles

// A room of 40 x 12 x 40 units around the origin, and furniture along its walls.
const std::string& scene_file() {
    static const std::string path = [] {
        const auto folder = fs::temp_directory_path() / ("bench-picking-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        std::vector<Geometry> meshes(1);
        add_box(meshes[0], {0, 2, 0}, {20, 6, 20}, room_cells);
        for (int i = 0; i < 30; ++i) {
            Geometry prop;
            const float angle = 2.0f * pi * static_cast<float>(i) / 30.0f;
            add_box(prop, {15.0f * std::cos(angle), -3.0f, 15.0f * std::sin(angle)}, {1.0f, 1.0f, 1.0f}, 12);
            meshes.push_back(std::move(prop));
        }
        return write_scene(folder, meshes);
    }();
    return path;
}

// ---- the picking pass in an app of its own -----------------------------------------------

// A flat screen of w x h units in rows x columns cells, as the program builds them.
Mesh screen_mesh(float w, float h) {
    Mesh mesh;
    const int rows = static_cast<int>(h * 10.0f), columns = static_cast<int>(w);
    for (int r = 0; r <= rows; ++r) {
        for (int k = 0; k <= columns; ++k) {
            const float u = static_cast<float>(k) / static_cast<float>(columns);
            const float v = static_cast<float>(r) / static_cast<float>(rows);
            mesh.positions.emplace_back((u - 0.5f) * w, (v - 0.5f) * h, 0.0f);
            mesh.normals.emplace_back(0.0f, 0.0f, -1.0f);
            mesh.uvs.emplace_back(u, v);
        }
    }
    const auto row = static_cast<std::uint32_t>(columns + 1);
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(rows); ++r) {
        for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(columns); ++k) {
            const std::uint32_t i = r * row + k;
            mesh.indices.insert(mesh.indices.end(), {i, i + row, i + 1, i + 1, i + row, i + row + 1});
        }
    }
    return mesh;
}

struct PickingScene {
    App app;

    explicit PickingScene(int scene) {
        app.add_message<MouseButtonInput>().init_resource<Assets<Mesh>>().add_plugins(MeshPickingPlugin{});
        auto& world = app.world();
        Window window;
        window.resolution = {1920, 1080};
        window.cursor_position = glm::vec2(960.0f, 540.0f);
        world.spawn(window, PrimaryWindow{});
        Camera camera;
        camera.viewport_size = {1920, 1080};
        PerspectiveProjection projection;
        projection.aspect_ratio = 16.0f / 9.0f;
        world.spawn(camera, projection, Transform::from_xyz(2.0f, -1.0f, 8.0f));
        // Four 1920 x 1080 screens in a 2 x 2 grid, turned to face the camera.
        const auto mesh = world.resource<Assets<Mesh>>().add(screen_mesh(6.0f, 3.375f));
        const glm::quat half_turn(-4.371139e-8f, 1.0f, 0.0f, 0.0f);
        for (const glm::vec2 at :
             {glm::vec2(0, 0), glm::vec2(6.1f, 0), glm::vec2(0, -3.425f), glm::vec2(6.1f, -3.425f)}) {
            world.spawn(Mesh3d{mesh}, Transform{glm::vec3(at, 0.0f), half_turn, glm::vec3(1.0f)});
        }
        if (scene > 0) {
            auto document = load_gltf(scene_file());
            const auto root = world.spawn(Transform{});
            (void)spawn_gltf_scene(world, root, std::get<GltfDocument>(document), std::nullopt);
        }
        propagate_transforms(world);
        // The bounds the renderer would give each mesh, and, for the last case, the scene's
        // meshes out of the picking set.
        std::vector<std::pair<Entity, Aabb>> bounds;
        std::vector<Entity> scenery;
        auto meshes = world.query<const Mesh3d>();
        for (auto [e, m] : meshes) {
            if (auto box = world.resource<Assets<Mesh>>().get(m.handle)->compute_aabb()) bounds.emplace_back(e, *box);
            if (m.handle != mesh) scenery.push_back(e);
        }
        for (const auto& [e, box] : bounds) world.insert(e, box);
        if (scene > 1) {
            for (const auto e : scenery) world.insert(e, NotPickable{});
        }
        app.run_schedule(PreUpdate);
        if (!world.resource<HoverState>().entity) std::abort();  // the ray must meet a screen
    }
};

double seconds_per_frame(PickingScene& s, int frames) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) s.app.run_schedule(PreUpdate);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
}

void BM_HoverPicking(benchmark::State& state) {
    PickingScene baseline(0);
    PickingScene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) scene.app.run_schedule(PreUpdate);
    state.counters["vs_screens"] = seconds_per_frame(scene, 50) / seconds_per_frame(baseline, 50);
}
BENCHMARK(BM_HoverPicking)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
