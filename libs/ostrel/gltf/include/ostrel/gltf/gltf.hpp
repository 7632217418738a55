#pragma once
// glTF scenes. Put `SceneRoot` on an entity and the plugin loads the file (.gltf with its
// buffers and images, or .glb) and spawns the chosen scene under that entity: one child per
// root node, nodes nested as in the file, and one child per mesh primitive carrying
// `Mesh3d` and `MeshMaterial3d<StandardMaterial>`. Images become `Assets<Image>`, materials
// `Assets<StandardMaterial>`.
//
//   commands.spawn(SceneRoot{"/path/room.glb"}, Transform::from_scale(glm::vec3(10.0f)));
//
// A file that is missing or not glTF is logged once (target "ostrel::gltf") and the entity
// gets `SceneLoadFailed` instead of children; the app goes on.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ostrel/app.hpp"
#include "ostrel/entity.hpp"
#include "ostrel/render/image.hpp"
#include "ostrel/render/material.hpp"
#include "ostrel/render/mesh.hpp"
#include "ostrel/transform.hpp"

namespace ostrel {

class World;

// ---- the file's content, independent of any world ------------------------------------------

struct GltfMaterial {
    StandardMaterial material;                    // without its texture handle
    std::optional<std::size_t> base_color_image;  // index into GltfDocument::images
};

struct GltfPrimitive {
    Mesh mesh;
    std::optional<std::size_t> material;  // index into GltfDocument::materials
};

struct GltfMesh {
    std::string name;
    std::vector<GltfPrimitive> primitives;
};

struct GltfNode {
    std::string name;
    Transform transform;
    std::optional<std::size_t> mesh;
    std::vector<std::size_t> children;
};

struct GltfDocument {
    std::vector<Image> images;
    std::vector<GltfMaterial> materials;
    std::vector<GltfMesh> meshes;
    std::vector<GltfNode> nodes;
    std::vector<std::vector<std::size_t>> scenes;  // root nodes per scene
    std::optional<std::size_t> default_scene;
    std::vector<std::string> warnings;  // what was skipped (unsupported primitives, ...)
};

enum class GltfErrorKind : std::uint8_t {
    FileNotFound,  // nothing at the path
    Invalid,       // not glTF, or its buffers and images cannot be read
    NoScene,       // the scene asked for does not exist
};

struct GltfError {
    GltfErrorKind kind = GltfErrorKind::Invalid;
    std::string path;
    std::string detail;

    // One line for the log: "glTF file <path> could not be loaded: <reason>".
    std::string message() const;
};

// Reads and decodes a file; nothing here touches a world.
std::variant<GltfDocument, GltfError> load_gltf(const std::string& path);

// ---- in the world ------------------------------------------------------------------------------

// Ask for a file's scene under this entity. `scene` picks the scene by index; none means
// the file's default scene, else its first.
struct SceneRoot {
    explicit SceneRoot(std::string file, std::optional<std::size_t> scene_index = std::nullopt)
        : path(std::move(file)), scene(scene_index) {}
    std::string path;
    std::optional<std::size_t> scene;
};

// Set once the scene stands under the entity.
struct SceneInstance {
    std::vector<Entity> roots;  // the entities of the scene's root nodes
};

// Set instead when the file could not be used.
struct SceneLoadFailed {
    GltfError error;
};

// A node's name from the file (absent when the file names none).
struct GltfNodeName {
    std::string name;
};

// Spawns `scene` of a loaded document under `root` and adds its assets; returns the root
// nodes' entities, or the error when the scene does not exist.
std::variant<std::vector<Entity>, GltfError> spawn_gltf_scene(World& world, Entity root, const GltfDocument& document,
                                                              std::optional<std::size_t> scene);

struct GltfPlugin {
    void build(App& app);
};

}  // namespace ostrel
