/*
 * Turns decoded glTF documents into assets and entities, driven by a system that runs in
 * PreUpdate. The system gathers entities whose SceneRoot has no outcome yet, loads each file and
 * hands the document to spawn_gltf_scene, which checks the scene index, adds the assets and then
 * walks the nodes depth first. Inserting SceneInstance or SceneLoadFailed ends the request, so the
 * file is not read again on the next update.
 */
#include <fmt/format.h>
#include <functional>
#include <set>

#include "common/log.hpp"
#include "ostrel/gltf/gltf.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/render.hpp"

namespace ostrel {

namespace {

auto logger() { return common::log::get("ostrel::gltf"); }

// Both lists run parallel to the document's own, so a document index picks the matching handle.
struct AddedAssets {
    std::vector<Handle<Image>> images;
    std::vector<Handle<StandardMaterial>> materials;
    Handle<StandardMaterial> fallback;  // for primitives without a material, as glTF says
};

// Images go first because materials store their handles. Each call adds new assets, so two
// entities asking for the same file do not share them.
AddedAssets add_assets(World& world, const GltfDocument& doc) {
    AddedAssets out;
    auto& images = world.init_resource<Assets<Image>>();
    for (const auto& img : doc.images) {
        // The document is const and stays with the caller, so the pixels are cloned and not moved.
        out.images.push_back(images.add(Image{img.label, img.size, img.format, img.data.clone()}));
    }
    auto& materials = world.init_resource<Assets<StandardMaterial>>();
    for (const auto& m : doc.materials) {
        auto material = m.material;
        if (m.base_color_image && *m.base_color_image < out.images.size()) {
            material.base_color_texture = out.images[*m.base_color_image];
        }
        out.materials.push_back(materials.add(std::move(material)));
    }
    out.fallback = materials.add(StandardMaterial{});
    return out;
}

}  // namespace

std::variant<std::vector<Entity>, GltfError> spawn_gltf_scene(World& world, Entity root, const GltfDocument& doc,
                                                              std::optional<std::size_t> scene) {
    // The caller's choice comes first, then the file's default, then 0. A file without scenes
    // fails the test below even for 0. The check precedes any change, so an error leaves the world
    // untouched.
    const std::size_t index = scene.value_or(doc.default_scene.value_or(0));
    if (index >= doc.scenes.size()) {
        return GltfError{
            GltfErrorKind::NoScene, {}, fmt::format("scene {} asked for, the file has {}", index, doc.scenes.size())};
    }
    const auto assets = add_assets(world, doc);
    auto& meshes = world.init_resource<Assets<Mesh>>();
    std::vector<Handle<Mesh>> mesh_handles;
    // Indexed by mesh, then by primitive, as in the document. Nodes that use the same mesh share
    // these handles.
    std::vector<std::vector<Handle<Mesh>>> primitive_handles;
    for (const auto& m : doc.meshes) {
        auto& list = primitive_handles.emplace_back();
        for (const auto& p : m.primitives) list.push_back(meshes.add(p.mesh));
    }

    // A node listed under itself (a broken file) would recurse for ever; each node is
    // spawned at most once along one path.
    std::set<std::size_t> on_path;
    std::function<Entity(std::size_t, Entity)> spawn_node = [&](std::size_t n, Entity parent) {
        const auto& node = doc.nodes[n];
        const Entity e = world.spawn(node.transform);
        if (!node.name.empty()) world.insert(e, GltfNodeName{node.name});
        world.set_parent(e, parent);
        if (node.mesh) {
            const auto& prims = doc.meshes[*node.mesh].primitives;
            for (std::size_t p = 0; p < prims.size(); ++p) {
                const auto material = prims[p].material && *prims[p].material < assets.materials.size()
                                          ? assets.materials[*prims[p].material]
                                          : assets.fallback;
                const Entity prim = world.spawn(Transform{}, Mesh3d{primitive_handles[*node.mesh][p]},
                                                MeshMaterial3d<StandardMaterial>{material});
                world.set_parent(prim, e);
            }
        }
        on_path.insert(n);
        for (const auto c : node.children) {
            if (!on_path.count(c)) spawn_node(c, e);
        }
        // Only ancestors stay in the set, so a node listed under two parents is spawned under
        // both. If node 0 holds 1 and 1 holds 0 again, the walk spawns 0 and 1 and stops there.
        on_path.erase(n);
        return e;
    };
    std::vector<Entity> roots;
    for (const auto n : doc.scenes[index]) roots.push_back(spawn_node(n, root));
    return roots;
}

namespace {

// Loads every requested scene that is neither standing nor failed yet.
void spawn_requested_scenes(World& world) {
    // Copied out of the query first, because the work below spawns entities and inserts
    // components.
    std::vector<std::pair<Entity, SceneRoot>> requests;
    auto q = world.query<const SceneRoot, Without<SceneInstance>, Without<SceneLoadFailed>>();
    for (auto [e, root] : q) requests.emplace_back(e, root);
    for (auto& [e, root] : requests) {
        auto loaded = load_gltf(root.path);
        if (auto* error = std::get_if<GltfError>(&loaded)) {
            logger()->error("{}", error->message());
            world.insert(e, SceneLoadFailed{std::move(*error)});
            continue;
        }
        const auto& doc = std::get<GltfDocument>(loaded);
        for (const auto& w : doc.warnings) logger()->warn("glTF file {}: {}", root.path, w);
        auto spawned = spawn_gltf_scene(world, e, doc, root.scene);
        if (auto* error = std::get_if<GltfError>(&spawned)) {
            // spawn_gltf_scene knows no file and leaves the path empty, so it is filled in before
            // the message is built.
            error->path = root.path;
            logger()->error("{}", error->message());
            world.insert(e, SceneLoadFailed{std::move(*error)});
            continue;
        }
        // The scene's nodes are placed relative to this entity, so it needs a transform of its
        // own.
        if (!world.has<Transform>(e)) world.insert(e, Transform{});
        world.insert(e, SceneInstance{std::get<std::vector<Entity>>(std::move(spawned))});
        logger()->debug("glTF file {} loaded", root.path);
    }
}

}  // namespace

void GltfPlugin::build(App& app) {
    app.init_resource<Assets<Mesh>>()
        .init_resource<Assets<Image>>()
        .init_resource<Assets<StandardMaterial>>()
        .add_systems(PreUpdate, fn<spawn_requested_scenes>);
}

}  // namespace ostrel
