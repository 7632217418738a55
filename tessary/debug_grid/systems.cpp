/*
 * Turns grid components into child entities that hold the lines, moves grids after what they
 * follow, and frees the lines' meshes and materials. Each mesher takes the grids its change filter
 * lets through, drops its own marked children and builds new ones, so a change is answered by a
 * rebuild, not an edit. Every line child gets a mesh and a material of its own, recorded in
 * `GridLineAssets` under its entity. `release_grid_line_assets` frees them by that record once the
 * child's marker is reported removed.
 */
#include "tessary/debug_grid/systems.hpp"

#include <cmath>
#include <optional>
#include <utility>

#include "common/print.hpp"
#include "ostrel/render/camera.hpp"
#include "ostrel/render/material.hpp"

namespace tessary::debug_grid {

namespace {

using ostrel::Entity;
using ostrel::Handle;
using ostrel::RenderLayers;
using ostrel::Transform;

// Sub lines are built 0.001 below the plane and their child is lifted by as much, so they
// lie in the plane while staying under the main lines where both are drawn.
constexpr float sub_child_lift = 0.001f;

// Queues the note of which assets `child` owns, taken when the child comes into being.
template <class M>
void record_owned(ostrel::Commands& commands, Entity child, Handle<ostrel::Mesh> mesh, Handle<M> material) {
    // The write waits in the command queue because the map lives in the world, which the spawning
    // code does not hold. Without the resource, nothing is recorded.
    commands.queue([child, mesh, material](ostrel::World& world) {
        if (auto* owned = world.get_resource<GridLineAssets>()) owned->by_child[child] = {mesh, material};
    });
}

// A child of `parent` drawing `mesh` with `material`, carrying the grid's render layers.
template <class Marker, class M>
Entity spawn_line_child(ostrel::Commands& commands, Entity parent, Handle<ostrel::Mesh> mesh, Handle<M> material,
                        Transform local, const RenderLayers* layers, bool fixed_in_world = false) {
    auto child = commands.spawn();
    child.set_parent(parent).insert(Marker{}, ostrel::Mesh3d{mesh}, ostrel::NotShadowCaster{}, local,
                                    ostrel::Visibility::Inherited, ostrel::MeshMaterial3d<M>{material});
    if (fixed_in_world) child.insert(ostrel::GlobalTransform{});
    // The child carries its own layers, set once here, which is why each mesher also reacts to a
    // changed `RenderLayers`.
    if (layers) child.insert(*layers);
    // The assets must belong to this child alone: they are removed with it, and a second child
    // sharing them would lose its lines.
    record_owned(commands, child.id(), mesh, material);
    return child.id();
}

// The grid's centre line along its normal, when `GridAxis` colours that axis. It hangs from
// an anchor without a local transform, so the moves of the grid do not reach it and it stays
// on the world's axis.
void spawn_normal_axis_line(ostrel::Commands& commands, Entity grid_entity, const Grid& grid,
                            const TrackedGrid& tracked, glm::vec4 color, const RenderLayers* layers, MeshStore& meshes,
                            ClippedLineMaterials& materials) {
    const auto mesh = meshes.add(line_mesh(axis_lines(half_extent(grid), std::span(&tracked.alignment, 1))));
    auto anchor = commands.spawn();
    // The anchor is marked `GridChild` so that it falls under the same clean-up as the main lines'
    // child. It draws nothing and gets no entry in the asset record.
    anchor.set_parent(grid_entity).insert(GridChild{}, ostrel::GlobalTransform{}, ostrel::Visibility::Inherited);
    // One colour in all four slots leaves the shader's axis mixing without effect. The whole line
    // has one in-plane distance to the camera, so it fades evenly along its length.
    const auto material = materials.add(ClippedLineMaterial{grid.alpha_mode, color, color, color, color,
                                                            half_extent(grid) - grid.spacing, tracked.offset,
                                                            tracked.alignment});
    spawn_line_child<GridChild>(commands, anchor.id(), mesh, material, Transform{}, layers, true);
}

}  // namespace

// ---- meshers ------------------------------------------------------------------------------

void main_grid_mesher_untracked(ostrel::Commands commands,
                                ostrel::Query<const Grid, Opt<const RenderLayers>, Opt<const ostrel::Children>,
                                              Or<Changed<Grid>, Changed<RenderLayers>>, Without<TrackedGrid>>
                                    grids,
                                ostrel::Query<With<GridChild>> marked, ostrel::ResMut<MeshStore> meshes,
                                ostrel::ResMut<SimpleLineMaterials> materials) {
    for (auto [entity, grid, layers, children] : grids) {
        // The old children go before the check, so a grid changed into one that cannot be drawn
        // loses its lines and does not keep stale ones.
        if (children) despawn_marked_children(commands, *children, marked);
        // Printed once per change rather than once per frame, as an unchanged grid does not get
        // through the query.
        if (auto problem = grid_problem(grid)) {
            common::print_line(*problem);
            continue;
        }
        const auto mesh = meshes->add(line_mesh(main_grid_lines(grid, GridAlignment::Y)));
        const auto material = materials->add(SimpleLineMaterial{grid.color, grid.alpha_mode});
        spawn_line_child<GridChild>(commands, entity, mesh, material, Transform{}, layers);
    }
}

void main_grid_mesher_tracked(
    ostrel::Commands commands,
    ostrel::Query<const Grid, const TrackedGrid, Opt<const GridAxis>, Opt<const RenderLayers>,
                  Opt<const ostrel::Children>,
                  Or<Changed<Grid>, Changed<TrackedGrid>, Changed<GridAxis>, Changed<RenderLayers>>>
        grids,
    ostrel::Query<With<GridChild>> marked, ostrel::ResMut<MeshStore> meshes,
    ostrel::ResMut<ClippedLineMaterials> materials) {
    for (auto [entity, grid, tracked, axis, layers, children] : grids) {
        if (children) despawn_marked_children(commands, *children, marked);
        if (auto problem = grid_problem(grid)) {
            common::print_line(*problem);
            continue;
        }
        const auto mesh = meshes->add(line_mesh(tracked_main_grid_lines(grid, tracked.alignment)));
        // An axis without a colour takes the grid's, so the centre lines, which are always in this
        // mesh, then have the colour of the other main lines.
        const auto axis_color = [&](GridAlignment a) {
            const auto c = axis ? axis->color_of(a) : std::nullopt;
            return c.value_or(grid.color);
        };
        // The radius leaves out the outermost cell: the grid jumps a whole cell at a time
        // under the camera, and its edge must never come into view.
        const auto material = materials->add(ClippedLineMaterial{
            grid.alpha_mode, grid.color, axis_color(GridAlignment::X), axis_color(GridAlignment::Y),
            axis_color(GridAlignment::Z), half_extent(grid) - grid.spacing, tracked.offset, tracked.alignment});
        spawn_line_child<GridChild>(commands, entity, mesh, material, Transform{}, layers);
        // The normal has no such fallback: without a colour of its own, no line is drawn along it.
        if (const auto normal_color = axis ? axis->color_of(tracked.alignment) : std::nullopt) {
            spawn_normal_axis_line(commands, entity, grid, tracked, *normal_color, layers, *meshes, *materials);
        }
    }
}

void sub_grid_mesher(ostrel::Commands commands,
                     ostrel::Query<const Grid, const SubGrid, Opt<const TrackedGrid>, Opt<const RenderLayers>,
                                   Opt<const ostrel::Children>,
                                   Or<Changed<Grid>, Changed<SubGrid>, Changed<TrackedGrid>, Changed<RenderLayers>>>
                         grids,
                     ostrel::Query<With<SubGridChild>> marked, ostrel::ResMut<MeshStore> meshes,
                     ostrel::ResMut<SimpleLineMaterials> simple, ostrel::ResMut<ClippedLineMaterials> clipped) {
    for (auto [entity, grid, sub, tracked, layers, children] : grids) {
        if (children) despawn_marked_children(commands, *children, marked);
        if (!can_be_drawn(grid)) continue;  // the main-line mesher says why
        const auto alignment = tracked ? tracked->alignment : GridAlignment::Y;
        const float size = half_extent(grid);
        const auto mesh = meshes->add(
            line_mesh(sub_grid_lines(grid, sub.line_count, sub_spacing(grid, sub), size, alignment)));
        // The lift follows the same alignment as the mesh; along another axis it would shift the
        // lines sideways and leave them under the plane.
        const auto local = Transform::from_translation(unit_vector(alignment) * sub_child_lift);
        if (tracked) {
            // The sub colour fills the axis slots too, since sub lines cross the axes and would
            // take on axis colours near each crossing.
            const auto material = clipped->add(ClippedLineMaterial{grid.alpha_mode, sub.color, sub.color, sub.color,
                                                                   sub.color, size - grid.spacing, tracked->offset,
                                                                   alignment});
            spawn_line_child<SubGridChild>(commands, entity, mesh, material, local, layers);
        } else {
            const auto material = simple->add(SimpleLineMaterial{sub.color, grid.alpha_mode});
            spawn_line_child<SubGridChild>(commands, entity, mesh, material, local, layers);
        }
    }
}

void grid_axis_mesher(
    ostrel::Commands commands,
    ostrel::Query<const Grid, Opt<const GridAxis>, Opt<const RenderLayers>, Opt<const ostrel::Children>,
                  Or<Changed<Grid>, Changed<GridAxis>, Changed<RenderLayers>>, Without<TrackedGrid>>
        grids,
    ostrel::Query<With<GridAxisChild>> marked, ostrel::ResMut<MeshStore> meshes,
    ostrel::ResMut<SimpleLineMaterials> materials) {
    constexpr GridAlignment all_axes[] = {GridAlignment::X, GridAlignment::Y, GridAlignment::Z};
    for (auto [entity, grid, axis, layers, children] : grids) {
        if (children) despawn_marked_children(commands, *children, marked);
        if (!can_be_drawn(grid)) continue;  // the main-line mesher says why
        const float size = half_extent(grid);
        // An axis without a colour of its own is drawn in the grid's colour, except Y, which
        // a floor grid only shows when asked to.
        std::vector<GridAlignment> uncoloured;
        std::vector<std::pair<GridAlignment, glm::vec4>> coloured;
        for (const auto a : all_axes) {
            if (const auto c = axis ? axis->color_of(a) : std::nullopt) {
                coloured.emplace_back(a, *c);
            } else if (a != GridAlignment::Y) {
                uncoloured.push_back(a);
            }
        }
        // Coloured axes are kept apart because `SimpleLineMaterial` has one colour for a whole
        // mesh. With no `GridAxis`, X and Z share one child with two segments; with only X
        // coloured, X and Z get a child each.
        for (const auto& [a, color] : coloured) {
            const auto mesh = meshes->add(line_mesh(axis_lines(size, std::span(&a, 1))));
            const auto material = materials->add(SimpleLineMaterial{color, grid.alpha_mode});
            spawn_line_child<GridAxisChild>(commands, entity, mesh, material, Transform{}, layers);
        }
        if (!uncoloured.empty()) {
            const auto mesh = meshes->add(line_mesh(axis_lines(size, uncoloured)));
            const auto material = materials->add(SimpleLineMaterial{grid.color, grid.alpha_mode});
            spawn_line_child<GridAxisChild>(commands, entity, mesh, material, Transform{}, layers);
        }
    }
}

// ---- trackers -----------------------------------------------------------------------------

glm::vec3 tracked_translation(glm::vec3 followed, float spacing, float offset, GridAlignment alignment) {
    // The index relies on X, Y and Z being 0, 1 and 2. Clearing the followed height leaves the
    // offset alone to place the plane, so the grid does not rise and sink with what it follows.
    followed[static_cast<int>(alignment)] *= 0.0f;
    // Spacing must not be 0. With spacing 10, offset -10 and normal Y, a followed point at (37, 4,
    // -3) gives (30, -10, -10). Floor rounds down on both sides of 0, so the point is less than
    // one cell past the centre on each in-plane axis, which is the cell the clip radius leaves
    // out.
    return glm::floor(followed / spacing) * spacing + offset * unit_vector(alignment);
}

void custom_tracked_grid_updater(ostrel::Query<Transform, const Grid, const TrackedGrid> grids,
                                 ostrel::Query<const ostrel::GlobalTransform> followed) {
    for (auto [entity, transform, grid, tracked] : grids) {
        // Grids that name no entity are left alone here; the plugin's other tracker,
        // `tracked_grid_updater`, is built on the camera marker.
        if (!tracked.tracking || !can_be_drawn(grid)) continue;
        const auto target = followed.get(*tracked.tracking);
        // The entity may be gone or have no `GlobalTransform`; the grid then stays where it last
        // was.
        if (!target) continue;
        // Only the translation is written, and no mesher filters on `Transform`, so following
        // costs no rebuild.
        transform->translation = tracked_translation(target->translation(), grid.spacing, tracked.offset,
                                                     tracked.alignment);
    }
}

// ---- clean-up -----------------------------------------------------------------------------

void release_grid_line_assets(ostrel::RemovedComponents<GridChild> main, ostrel::RemovedComponents<SubGridChild> sub,
                              ostrel::RemovedComponents<GridAxisChild> axis, ostrel::ResMut<GridLineAssets> owned,
                              ostrel::ResMut<MeshStore> meshes, ostrel::ResMut<SimpleLineMaterials> simple,
                              ostrel::ResMut<ClippedLineMaterials> clipped) {
    if (main.is_empty() && sub.is_empty() && axis.is_empty()) return;
    // Runs once per removed marker. A child met twice is freed once, since the first call erases
    // its entry and the second finds none.
    auto release = [&](Entity child) {
        const auto it = owned.read().by_child.find(child);
        if (it == owned.read().by_child.end()) return;  // an anchor, or not one of ours
        // Both assets are removed before the entry is erased, as `it` is not valid afterwards.
        meshes->remove(it->second.mesh);
        std::visit(
            [&](auto handle) {
                if constexpr (std::is_same_v<decltype(handle), Handle<SimpleLineMaterial>>) {
                    simple->remove(handle);
                } else {
                    clipped->remove(handle);
                }
            },
            it->second.material);
        owned->by_child.erase(it);
    };
    for (const auto child : main.read()) release(child);
    for (const auto child : sub.read()) release(child);
    for (const auto child : axis.read()) release(child);
}

}  // namespace tessary::debug_grid
