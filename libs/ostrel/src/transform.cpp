/*
 * Converts between matrices and separate translation, rotation and scale, and works out global
 * transforms from local ones. propagate_transforms makes sure that each entity with a Transform
 * has a GlobalTransform, then walks down from the roots, multiplying matrices on the way. The
 * plugin does this after startup and in each PostUpdate.
 */
#include "ostrel/transform.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "ostrel/app.hpp"

namespace ostrel {

Transform Transform::from_matrix(const glm::mat4& m) {
    Transform t;
    t.translation = glm::vec3(m[3]);
    // The length of each axis column is its scale. The columns are divided by it to leave a pure
    // rotation, so no axis may be scaled to zero.
    t.scale = {glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2]))};
    const glm::mat3 r{glm::vec3(m[0]) / t.scale.x, glm::vec3(m[1]) / t.scale.y, glm::vec3(m[2]) / t.scale.z};
    t.rotation = glm::normalize(glm::quat_cast(r));
    return t;
}

glm::mat4 Transform::compute_matrix() const {
    glm::mat4 m = glm::mat4_cast(rotation);
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = glm::vec4(translation, 1.0f);
    return m;
}

void Transform::look_at(glm::vec3 target, glm::vec3 up_hint) {
    const glm::vec3 back_dir = translation - target;
    if (glm::length(back_dir) < 1e-6f) return;
    // The local z axis points away from the target, so the object faces it along negative z.
    const glm::vec3 z = glm::normalize(back_dir);
    glm::vec3 x = glm::cross(up_hint, z);
    // An up hint parallel to the view gives no sideways axis, so another one stands in. Looking
    // straight down with up (0, 1, 0), z is (0, 1, 0) and the x axis is used instead.
    if (glm::length(x) < 1e-6f) x = glm::cross(glm::abs(z.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0), z);
    x = glm::normalize(x);
    const glm::vec3 y = glm::cross(z, x);
    rotation = glm::normalize(glm::quat_cast(glm::mat3(x, y, z)));
}

namespace {

void propagate(World& world, Entity e, const glm::mat4& parent) {
    const auto* local = world.get<Transform>(e);
    if (!local) return;  // the chain of transforms ends here
    const glm::mat4 matrix = parent * local->compute_matrix();
    auto* global = world.get<GlobalTransform>(e);
    // Write only real changes, so Changed<GlobalTransform> means something moved.
    if (global->matrix != matrix) {
        global->matrix = matrix;
        world.ticks<GlobalTransform>(e)->changed = world.change_tick();
    }
    if (const auto* children = world.get<Children>(e)) {
        for (const auto child : children->entities) propagate(world, child, matrix);
    }
}

}  // namespace

void propagate_transforms(World& world) {
    auto* locals = world.storage<Transform>();
    if (!locals) return;
    // propagate dereferences the GlobalTransform without a check, so every entity gets one before
    // the walk starts.
    std::vector<Entity> missing;
    for (const auto e : locals->entities()) {
        if (!world.has<GlobalTransform>(e)) missing.push_back(e);
    }
    for (const auto e : missing) world.insert(e, GlobalTransform{});
    const auto roots = locals->entities();
    for (const auto e : roots) {
        const auto* parent = world.get<Parent>(e);
        // Skips entities that are reached through their parent. A parent without a Transform does
        // not count, so its child starts from the identity matrix.
        if (parent && world.has<Transform>(parent->entity)) continue;
        propagate(world, e, glm::mat4(1.0f));
    }
}

void TransformPlugin::build(App& app) {
    app.add_systems(PostStartup, fn<propagate_transforms>).add_systems(PostUpdate, fn<propagate_transforms>);
}

}  // namespace ostrel
