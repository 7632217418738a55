/*
 * Turns mouse button messages into pointer triggers aimed at the mesh under the cursor. On each
 * run dispatch_pointer_events first reads the waiting messages, then refreshes HoverState, then
 * goes through the button changes in the order they were read and calls pick for each. pick builds
 * one ray per camera that draws into the window and casts it at the pickable meshes. PickingState
 * lives on between runs, which lets a press read in one frame pair with a release read in a later
 * one.
 */
#include <algorithm>
#include <map>
#include <vector>

#include "common/log.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/picking/picking.hpp"
#include "ostrel/render/render.hpp"

namespace ostrel {

namespace {

struct PressRecord {
    Entity entity;
    std::uint32_t at_ms = 0;  // the press's own time, not its frame's
};

// Which entity each button went down on, kept until the button goes up.
struct PickingState {
    // Where the next read starts. read_from hands back the new position, so a change handled in
    // one run is not handled again in the next.
    std::uint64_t button_cursor = 0;
    // One record per button at most: a second press of the same button replaces the first.
    std::map<PointerButton, PressRecord> pressed;
};

std::optional<PointerButton> pointer_button(MouseButton b) {
    switch (b.kind()) {
        case MouseButtonKind::Left: return PointerButton::Primary;
        case MouseButtonKind::Right: return PointerButton::Secondary;
        case MouseButtonKind::Middle: return PointerButton::Middle;
        // Other buttons have no pointer meaning, and the dispatcher drops their changes.
        default: return std::nullopt;
    }
}

struct Picked {
    Entity entity;
    HitData hit;
};

std::optional<Picked> pick(World& world, Entity window, glm::vec2 position) {
    const auto* meshes = world.get_resource<Assets<Mesh>>();
    if (!meshes) return std::nullopt;

    struct View {
        Entity entity;
        int order;
        Ray3d ray;
        RenderLayers layers;
    };
    std::vector<View> views;
    auto cameras =
        world.query<const Camera, const PerspectiveProjection, const GlobalTransform, Opt<const RenderLayers>>();
    for (auto [e, camera, projection, transform, layers] : cameras) {
        if (!camera.is_active || camera_target_window(world, camera) != window) continue;
        if (auto ray = window_position_to_ray(camera, projection, transform, position)) {
            // A camera without layers gets the default set, the same one given to meshes without
            // layers below, so both sides are compared on equal terms.
            views.push_back({e, camera.order, *ray, layers ? *layers : RenderLayers{}});
        }
    }
    // The camera drawn last is on top, so it is asked first.
    std::stable_sort(views.begin(), views.end(), [](const View& a, const View& b) { return a.order > b.order; });

    auto targets = world.query<const Mesh3d, const GlobalTransform, Opt<const InheritedVisibility>,
                               Opt<const RenderLayers>, Opt<const Aabb>, Without<NotPickable>>();
    // The first camera with a hit ends the search, whatever the depths: a hit 9 units away through
    // a camera of order 1 beats one 2 units away through a camera of order 0.
    for (const auto& view : views) {
        std::optional<Picked> best;
        for (auto [e, mesh3d, transform, inherited, layers, aabb] : targets) {
            // An entity without InheritedVisibility counts as visible.
            if (inherited && !inherited->visible) continue;
            if (!view.layers.intersects(layers ? *layers : RenderLayers{})) continue;
            // The box is optional. A mesh without one goes straight to the triangle test.
            if (aabb && !ray_hits_aabb(view.ray, *aabb, transform.matrix)) continue;
            const Mesh* mesh = meshes->get(mesh3d.handle);
            if (!mesh) continue;
            const auto hit = ray_cast_mesh(view.ray, *mesh, transform.matrix);
            // Distances compare directly because they lie along the same world ray. At equal depth
            // the mesh found first stays.
            if (!hit || (best && best->hit.depth <= hit->distance)) continue;
            best = Picked{e, HitData{view.entity, hit->distance, hit->position, hit->normal}};
        }
        if (best) return best;
    }
    return std::nullopt;
}

// Turns this frame's button changes into pointer triggers, and keeps HoverState current.
void dispatch_pointer_events(World& world) {
    auto& state = world.resource<PickingState>();
    auto& hover = world.resource<HoverState>();
    std::vector<MouseButtonInput> changes;
    // Read before the settings are checked, so changes made while picking is off are used up and
    // not replayed once it is on again.
    state.button_cursor = world.resource<Messages<MouseButtonInput>>().read_from(
        state.button_cursor, [&](const MouseButtonInput& m) { changes.push_back(m); });

    if (const auto& settings = world.resource<PickingSettings>(); !settings.enabled || settings.blocked_by_gui) {
        hover = {};
        // Forgetting open presses means that a press before picking was switched off cannot become
        // a click with a release after it.
        state.pressed.clear();
        return;
    }

    hover = {};
    if (auto* windows = world.storage<Window>()) {
        for (const auto e : windows->entities()) {
            const auto& cursor = world.get<Window>(e)->cursor_position;
            if (!cursor) continue;
            hover.location = PointerLocation{e, *cursor};
            if (auto picked = pick(world, e, *cursor)) {
                hover.entity = picked->entity;
                hover.hit = picked->hit;
            }
            // The first window that holds a cursor decides the hover state. Its location is set
            // even when no mesh lies under the pointer.
            break;
        }
    }

    for (const auto& change : changes) {
        const auto button = pointer_button(change.button);
        const auto* window = world.get<Window>(change.window);
        if (!button || !window || !window->cursor_position) continue;
        const PointerLocation location{change.window, *window->cursor_position};
        const auto picked = pick(world, change.window, location.position);
        if (change.state == ButtonState::Pressed) {
            if (!picked) {
                // A press on empty space drops any older record, so the coming release cannot pair
                // with it.
                state.pressed.erase(*button);
                continue;
            }
            state.pressed[*button] = {picked->entity, change.timestamp_ms};
            world.trigger(Pointer<Press>{picked->entity, location, Press{*button, picked->hit}}, picked->entity);
            continue;
        }
        const auto record = state.pressed.find(*button);
        std::optional<PressRecord> pressed;
        if (record != state.pressed.end()) {
            pressed = record->second;
            // Taken out before the hit is looked at, so a release over empty space ends the press
            // too.
            state.pressed.erase(record);
        }
        if (!picked) continue;
        world.trigger(Pointer<Release>{picked->entity, location, Release{*button, picked->hit}}, picked->entity);
        // Asked again here because an observer of the Release just sent may have despawned the
        // entity.
        if (pressed && pressed->entity == picked->entity && world.contains(picked->entity)) {
            // Timed by the events themselves: at a slow frame rate a quick click may span
            // several frames, and a slow one may fit in one.
            const Duration held = std::chrono::milliseconds(elapsed_ms(pressed->at_ms, change.timestamp_ms));
            world.trigger(Pointer<Click>{picked->entity, location, Click{*button, picked->hit, held}}, picked->entity);
        }
    }
}

}  // namespace

// The system fetches its resources without a null check, so all three are created here. It also
// reads Messages<MouseButtonInput>, which has to be registered elsewhere.
void MeshPickingPlugin::build(App& app) {
    app.init_resource<PickingState>().init_resource<PickingSettings>().init_resource<HoverState>().add_systems(
        PreUpdate, system(fn<dispatch_pointer_events>).in_set(PickingSystems));
}

}  // namespace ostrel
