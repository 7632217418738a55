/*
 * Works out which entities the cameras can see. Mesh bounds and the visibility passed down the
 * hierarchy are prepared first, then tested against the frustum and layers of each active camera
 * to give ViewVisibility. The final check reads what the bounds and propagation steps write, so
 * running it before them would use stale values. It also refreshes the viewport size and aspect
 * ratio of the cameras, which the projection matrix and the viewport ray depend on.
 */
#include <array>
#include <map>

#include <glm/gtc/matrix_transform.hpp>

#include "internal.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"

namespace ostrel {

// ---- cameras ------------------------------------------------------------------------------

glm::mat4 PerspectiveProjection::matrix() const {
    // An aspect ratio of zero or less falls back to 1, since glm::perspective divides by it.
    return glm::perspective(fov_y, aspect_ratio > 0.0f ? aspect_ratio : 1.0f, near_plane, far_plane);
}

// Unprojects the pixel onto the near and far planes and joins the two points, so the ray starts on
// the near plane and not at the camera. Gives nothing for an empty viewport or a degenerate
// projection.
std::optional<Ray3d> viewport_to_world(const Camera& camera, const PerspectiveProjection& projection,
                                       const GlobalTransform& transform, glm::vec2 viewport_position) {
    if (camera.viewport_size.x == 0 || camera.viewport_size.y == 0) return std::nullopt;
    const glm::vec2 size(camera.viewport_size);
    // Pixels count down from the top and clip space counts up, hence the flipped y. In a 320 x 240
    // viewport, (0, 0) becomes (-1, 1) and (160, 120) becomes (0, 0).
    const glm::vec2 ndc{viewport_position.x / size.x * 2.0f - 1.0f, 1.0f - viewport_position.y / size.y * 2.0f};
    const glm::mat4 inverse = transform.matrix * glm::inverse(projection.matrix());
    const glm::vec4 near_point = inverse * glm::vec4(ndc, -1.0f, 1.0f);
    const glm::vec4 far_point = inverse * glm::vec4(ndc, 1.0f, 1.0f);
    if (near_point.w == 0.0f || far_point.w == 0.0f) return std::nullopt;
    const glm::vec3 a = glm::vec3(near_point) / near_point.w;
    const glm::vec3 b = glm::vec3(far_point) / far_point.w;
    const glm::vec3 d = b - a;
    // Normalizing a zero vector would give NaN.
    if (glm::length(d) == 0.0f) return std::nullopt;
    return Ray3d{a, glm::normalize(d)};
}

using detail::Frustum;
using detail::target_window;

namespace {

// Bounds by mesh id, with the asset version they were computed from, so entities sharing a mesh
// share one computation. An empty box is a result as well: the mesh has no bounds.
struct BoundsCache {
    std::map<std::uint32_t, std::pair<std::uint64_t, std::optional<Aabb>>> by_mesh;
};

// Visible overrides a hidden parent, while Inherited follows it. An entity without Visibility ends
// the walk, and propagate_visibility starts afresh at its children as roots.
void inherit(World& world, Entity e, bool parent_visible) {
    const auto* v = world.get<Visibility>(e);
    if (!v) return;
    const bool visible = *v == Visibility::Visible || (*v == Visibility::Inherited && parent_visible);
    if (auto* inherited = world.get<InheritedVisibility>(e)) {
        inherited->visible = visible;
    } else {
        world.insert(e, InheritedVisibility{visible});
    }
    // check_visibility queries for ViewVisibility, so an entity lacking it would be passed over
    // there.
    if (!world.has<ViewVisibility>(e)) world.insert(e, ViewVisibility{});
    if (const auto* children = world.get<Children>(e)) {
        const auto list = children->entities;
        for (const auto c : list) inherit(world, c, visible);
    }
}

template <class Marker>
void give_visibility(World& world) {
    auto* s = world.storage<Marker>();
    if (!s) return;
    const auto entities = s->entities();
    for (const auto e : entities) {
        if (!world.has<Visibility>(e)) world.insert(e, Visibility::Inherited);
    }
}

}  // namespace

// Keeps the Aabb of each mesh entity equal to its mesh's bounds. A box set by hand on such an
// entity is replaced.
void calculate_bounds(World& world) {
    auto* meshes = world.get_resource<Assets<Mesh>>();
    auto* with_mesh = world.storage<Mesh3d>();
    if (!meshes || !with_mesh) return;
    auto& cache = world.init_resource<BoundsCache>();
    const auto entities = with_mesh->entities();
    for (const auto e : entities) {
        const auto h = world.get<Mesh3d>(e)->handle;
        const auto version = meshes->version(h);
        // A new slot starts at version 0 with no box, so any other version triggers the
        // computation below.
        auto& slot = cache.by_mesh[h.id];
        if (slot.first != version) {
            const auto* mesh = meshes->get(h);
            slot = {version, mesh ? mesh->compute_aabb() : std::nullopt};
        }
        const auto* current = world.get<Aabb>(e);
        if (slot.second && (!current || !(*current == *slot.second))) world.insert(e, *slot.second);
        // Without a box the entity skips the frustum test in check_visibility, where a stale one
        // could cull it wrongly.
        if (!slot.second && current) world.remove<Aabb>(e);
    }
}

void propagate_visibility(World& world) {
    // Both run before the Visibility storage is read, so that new meshes and UI nodes take part in
    // this same pass.
    give_visibility<Mesh3d>(world);
    give_visibility<Node>(world);
    auto* s = world.storage<Visibility>();
    if (!s) return;
    const auto entities = s->entities();
    for (const auto e : entities) {
        const auto* parent = world.get<Parent>(e);
        if (parent && world.has<Visibility>(parent->entity)) continue;
        inherit(world, e, true);
    }
}

// Collects a view per active camera with a window, then marks an entity as seen if at least one
// view shows it. With no views, nothing is seen.
void check_visibility(World& world) {
    struct View {
        Frustum frustum;
        RenderLayers layers;
    };
    std::vector<View> views;
    auto cameras = world.query<Camera, PerspectiveProjection, const GlobalTransform, Opt<const RenderLayers>>();
    for (auto [e, camera, projection, global, layers] : cameras) {
        const auto window = target_window(world, camera.read());
        const auto* w = window ? world.get<Window>(*window) : nullptr;
        if (w && w->resolution.x > 0 && w->resolution.y > 0) {
            // These are written on every run, and going through change detection would mark each
            // camera as changed every time. Inactive cameras are updated too, and a window of zero
            // size leaves the last values in place.
            camera.bypass_change_detection().viewport_size = w->resolution;
            projection.bypass_change_detection().aspect_ratio = static_cast<float>(w->resolution.x) /
                                                                static_cast<float>(w->resolution.y);
        }
        if (!camera.read().is_active || !w) continue;
        // Read after the aspect ratio is written, so the frustum matches the window's current
        // shape.
        const glm::mat4 view_proj = projection.read().matrix() * glm::inverse(global.matrix);
        views.push_back({Frustum::from(view_proj), layers ? *layers : RenderLayers{}});
    }

    auto items = world.query<ViewVisibility, const InheritedVisibility, Opt<const GlobalTransform>, Opt<const Aabb>,
                             Opt<const RenderLayers>, Opt<const NoFrustumCulling>>();
    for (auto [e, view, inherited, global, aabb, layers, no_cull] : items) {
        bool seen = false;
        if (inherited.visible) {
            for (const auto& v : views) {
                // A missing RenderLayers means the default layers, for cameras and entities alike.
                if (!v.layers.intersects(layers ? *layers : RenderLayers{})) continue;
                // Once the layers match, an entity that has no box or no transform cannot be
                // tested and counts as seen.
                if (no_cull || !aabb || !global || v.frustum.intersects(*aabb, global->matrix)) {
                    seen = true;
                    break;
                }
            }
        }
        // Compared through read first, so that only a real flip counts as a change.
        if (view.read().visible != seen) view->visible = seen;
    }
}

// An explicit target is returned without checking that it has a Window. Next comes a primary
// window, then the sole window; with several and no primary the result is empty.
std::optional<Entity> camera_target_window(World& world, const Camera& camera) {
    if (camera.target.window) return camera.target.window;
    if (auto* primary = world.storage<PrimaryWindow>()) {
        for (const auto e : primary->entities()) {
            if (world.has<Window>(e)) return e;
        }
    }
    if (auto* windows = world.storage<Window>(); windows && windows->size() == 1) return windows->entities()[0];
    return std::nullopt;
}

}  // namespace ostrel
