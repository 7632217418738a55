#pragma once
// The grid's systems. The meshers rebuild a grid's children of one kind (main, sub or axis
// lines) when a component they watch changed, never per frame: they despawn the old
// children of that kind and spawn one new child per line mesh, each with a mesh and a
// material of its own. The updaters move tracked grids in whole cells under the entity they
// follow, which moves the children without rebuilding them. The clean-up systems despawn a
// kind of children when the grid loses the component they belong to, and hand back the
// assets of every line child that is gone.

#include <map>
#include <variant>
#include <vector>

#include <glm/vec3.hpp>

#include "ostrel/commands.hpp"
#include "ostrel/hierarchy.hpp"
#include "ostrel/params.hpp"
#include "ostrel/query.hpp"
#include "ostrel/render/assets.hpp"
#include "ostrel/render/mesh.hpp"
#include "ostrel/render/visibility.hpp"
#include "ostrel/transform.hpp"
#include "tessary/debug_grid/debug_grid.hpp"
#include "tessary/debug_grid/rendering.hpp"

namespace tessary::debug_grid {

using MeshStore = ostrel::Assets<ostrel::Mesh>;
using SimpleLineMaterials = ostrel::Assets<SimpleLineMaterial>;
using ClippedLineMaterials = ostrel::Assets<ClippedLineMaterial>;

// The mesh and material each line child owns, so they can be removed with it: a despawned
// child would otherwise leave both in their stores (and on the GPU) for good.
struct GridLineAssets {
    struct Owned {
        ostrel::Handle<ostrel::Mesh> mesh;
        std::variant<ostrel::Handle<SimpleLineMaterial>, ostrel::Handle<ClippedLineMaterial>> material;
    };
    std::map<ostrel::Entity, Owned> by_child;
};

// ---- meshers ------------------------------------------------------------------------------

using ostrel::Changed;
using ostrel::Opt;
using ostrel::Or;
using ostrel::With;
using ostrel::Without;

void main_grid_mesher_untracked(ostrel::Commands commands,
                                ostrel::Query<const Grid, Opt<const ostrel::RenderLayers>, Opt<const ostrel::Children>,
                                              Or<Changed<Grid>, Changed<ostrel::RenderLayers>>, Without<TrackedGrid>>
                                    grids,
                                ostrel::Query<With<GridChild>> marked, ostrel::ResMut<MeshStore> meshes,
                                ostrel::ResMut<SimpleLineMaterials> materials);

void main_grid_mesher_tracked(
    ostrel::Commands commands,
    ostrel::Query<const Grid, const TrackedGrid, Opt<const GridAxis>, Opt<const ostrel::RenderLayers>,
                  Opt<const ostrel::Children>,
                  Or<Changed<Grid>, Changed<TrackedGrid>, Changed<GridAxis>, Changed<ostrel::RenderLayers>>>
        grids,
    ostrel::Query<With<GridChild>> marked, ostrel::ResMut<MeshStore> meshes,
    ostrel::ResMut<ClippedLineMaterials> materials);

void sub_grid_mesher(
    ostrel::Commands commands,
    ostrel::Query<const Grid, const SubGrid, Opt<const TrackedGrid>, Opt<const ostrel::RenderLayers>,
                  Opt<const ostrel::Children>,
                  Or<Changed<Grid>, Changed<SubGrid>, Changed<TrackedGrid>, Changed<ostrel::RenderLayers>>>
        grids,
    ostrel::Query<With<SubGridChild>> marked, ostrel::ResMut<MeshStore> meshes,
    ostrel::ResMut<SimpleLineMaterials> simple, ostrel::ResMut<ClippedLineMaterials> clipped);

void grid_axis_mesher(
    ostrel::Commands commands,
    ostrel::Query<const Grid, Opt<const GridAxis>, Opt<const ostrel::RenderLayers>, Opt<const ostrel::Children>,
                  Or<Changed<Grid>, Changed<GridAxis>, Changed<ostrel::RenderLayers>>, Without<TrackedGrid>>
        grids,
    ostrel::Query<With<GridAxisChild>> marked, ostrel::ResMut<MeshStore> meshes,
    ostrel::ResMut<SimpleLineMaterials> materials);

// Detaches from their grid and then despawns, in the order of the grid's `children`, every
// child that `marked` matches; the other children stay.
template <class Marker>
void despawn_marked_children(ostrel::Commands& commands, const ostrel::Children& children,
                             const ostrel::Query<With<Marker>>& marked) {
    std::vector<ostrel::Entity> doomed;
    for (const auto child : children) {
        if (marked.contains(child)) doomed.push_back(child);
    }
    if (doomed.empty()) return;
    commands.queue([doomed](ostrel::World& world) {
        for (const auto child : doomed) world.remove_parent(child);
    });
    for (const auto child : doomed) commands.entity(child).despawn();
}

// ---- trackers -----------------------------------------------------------------------------

// Where a grid following `followed` stands: each in-plane coordinate rounded down to a
// whole number of cells, and `offset` along the normal.
glm::vec3 tracked_translation(glm::vec3 followed, float spacing, float offset, GridAlignment alignment);

// Moves the grids without a `tracking` entity under the one entity with `CameraMarker`;
// with no such camera, or several, they stay where they are.
template <class CameraMarker>
void tracked_grid_updater(
    ostrel::Query<ostrel::Transform, const Grid, const TrackedGrid> grids,
    ostrel::Query<const ostrel::GlobalTransform, With<CameraMarker>, Without<TrackedGrid>> cameras) {
    const auto camera = cameras.single();
    if (!camera) return;
    const glm::vec3 followed = camera->translation();
    for (auto [entity, transform, grid, tracked] : grids) {
        if (tracked.tracking || !can_be_drawn(grid)) continue;
        transform->translation = tracked_translation(followed, grid.spacing, tracked.offset, tracked.alignment);
    }
}

// Moves the grids with a `tracking` entity under it; a grid whose entity is gone or has no
// global transform stays where it is.
void custom_tracked_grid_updater(ostrel::Query<ostrel::Transform, const Grid, const TrackedGrid> grids,
                                 ostrel::Query<const ostrel::GlobalTransform> followed);

// ---- clean-up -----------------------------------------------------------------------------

// When entities lose `Component` (or are despawned), despawns their children marked `Marker`.
template <class Component, class Marker>
void despawn_children_upon_removal(ostrel::Commands commands, ostrel::RemovedComponents<Component> removed,
                                   ostrel::Query<const ostrel::Parent, With<Marker>> marked) {
    if (removed.is_empty()) return;
    std::map<ostrel::Entity, std::vector<ostrel::Entity>> by_parent;
    for (auto [child, parent] : marked) by_parent[parent.entity].push_back(child);
    for (const auto entity : removed.read()) {
        const auto it = by_parent.find(entity);
        if (it == by_parent.end()) continue;
        for (const auto child : it->second) commands.entity(child).despawn();
    }
}

// Removes the mesh and material of every line child that lost its marker (in practice: was
// despawned, by a rebuild, a clean-up or with its grid).
void release_grid_line_assets(ostrel::RemovedComponents<GridChild> main, ostrel::RemovedComponents<SubGridChild> sub,
                              ostrel::RemovedComponents<GridAxisChild> axis, ostrel::ResMut<GridLineAssets> owned,
                              ostrel::ResMut<MeshStore> meshes, ostrel::ResMut<SimpleLineMaterials> simple,
                              ostrel::ResMut<ClippedLineMaterials> clipped);

}  // namespace tessary::debug_grid
