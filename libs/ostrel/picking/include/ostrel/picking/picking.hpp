#pragma once
// Mesh picking. Each frame the cursor of every window is turned into a ray through each
// camera that draws into that window, and the ray is tested against the triangles of the
// meshes that camera sees. Button presses and releases become triggers aimed at the entity
// under the pointer; observers attached to it (`EntityCommands::observe`) receive them.
//
//   commands.spawn(Mesh3d{quad}, ...).observe([](Trigger<Pointer<Click>> click) { ... });
//
// A click is a press followed by a release over the same entity; it carries the time the
// button was held, measured between the two events, whatever frames they fell into. Cameras are asked from the highest
// order down; the first camera whose ray hits something decides, and the nearest hit along its ray wins.

#include <cstdint>
#include <optional>
#include <span>

#include <glm/glm.hpp>

#include "ostrel/app.hpp"
#include "ostrel/entity.hpp"
#include "ostrel/input_codes.hpp"
#include "ostrel/render/camera.hpp"
#include "ostrel/render/mesh.hpp"
#include "ostrel/system.hpp"
#include "ostrel/time.hpp"
#include "ostrel/window/window.hpp"

namespace ostrel {

// Where a ray met a mesh, in world space.
struct HitData {
    Entity camera;
    float depth = 0.0f;  // distance from the ray's origin on the camera's near plane
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f};  // unit length; the vertex normals' blend when the mesh has them
};

// Where the pointer was, in logical pixels of a window, top-left origin.
struct PointerLocation {
    Entity window;
    glm::vec2 position{0.0f};
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };

// The button went down over the entity.
struct Press {
    PointerButton button = PointerButton::Primary;
    HitData hit;
};
// The button went up over the entity (wherever it went down).
struct Release {
    PointerButton button = PointerButton::Primary;
    HitData hit;
};
// The button went down and up over the same entity; `duration` is the time it was held,
// from the platform's times of the two changes (`MouseButtonInput::timestamp_ms`).
struct Click {
    PointerButton button = PointerButton::Primary;
    HitData hit;
    Duration duration{0};
};

// What observers receive: the event and where the pointer was.
template <class E>
struct Pointer {
    Entity target;
    PointerLocation pointer_location;
    E event;

    const E* operator->() const { return &event; }
};

// Put on a mesh entity to keep rays from seeing it (overlays, helpers); everything else
// with a mesh is pickable.
struct NotPickable {};

// Switch picking off as a whole. `blocked_by_gui` is the GUI's own switch (GuiPlugin sets it
// while the pointer is over a GUI window), kept apart so it never undoes the program's.
struct PickingSettings {
    bool enabled = true;
    bool blocked_by_gui = false;
};

// What the pointer is over now, for systems that prefer to poll.
struct HoverState {
    std::optional<Entity> entity;
    std::optional<HitData> hit;
    std::optional<PointerLocation> location;
};

// The picking systems (PreUpdate), for ordering against them.
inline const SystemSet PickingSystems{"ostrel::picking"};

struct MeshPickingPlugin {
    void build(App& app);
};

// The world ray for a window position (logical pixels) seen through `camera`; nothing while
// the camera has no viewport yet.
std::optional<Ray3d> window_position_to_ray(const Camera& camera, const PerspectiveProjection& projection,
                                            const GlobalTransform& transform, glm::vec2 window_position);

// ---- the ray-cast itself, usable without an app ----------------------------------------------

struct MeshHit {
    float distance = 0.0f;  // along the world ray
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f};
};

// The nearest hit of a world ray on a triangle mesh placed by `model`; both faces count.
// Meshes of lines have no surface and are never hit.
std::optional<MeshHit> ray_cast_mesh(const Ray3d& ray, const Mesh& mesh, const glm::mat4& model);

// Whether the ray passes through the box placed by `model` (a quick test before the
// triangles).
bool ray_hits_aabb(const Ray3d& ray, const Aabb& box, const glm::mat4& model);

}  // namespace ostrel
