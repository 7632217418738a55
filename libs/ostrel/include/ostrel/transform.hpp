#pragma once
// Position, rotation and scale of entities. `Transform` is relative to the parent;
// `GlobalTransform` is the resulting world matrix, worked out once per frame (in
// PostUpdate, and once after start-up) by walking the hierarchy from its roots.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace ostrel {

class App;
class World;

struct Transform {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // glm order: w, x, y, z
    glm::vec3 scale{1.0f};

    static Transform from_xyz(float x, float y, float z) { return from_translation({x, y, z}); }
    static Transform from_translation(glm::vec3 t) { return Transform{t, {1.0f, 0.0f, 0.0f, 0.0f}, glm::vec3(1.0f)}; }
    static Transform from_rotation(glm::quat r) { return Transform{glm::vec3(0.0f), r, glm::vec3(1.0f)}; }
    static Transform from_scale(glm::vec3 s) { return Transform{glm::vec3(0.0f), {1.0f, 0.0f, 0.0f, 0.0f}, s}; }
    static Transform from_matrix(const glm::mat4& m);

    Transform with_translation(glm::vec3 t) const { return {t, rotation, scale}; }
    Transform with_rotation(glm::quat r) const { return {translation, r, scale}; }
    Transform with_scale(glm::vec3 s) const { return {translation, rotation, s}; }

    glm::mat4 compute_matrix() const;

    // Local axes in the parent's space; forward is -z, as cameras look.
    glm::vec3 forward() const { return rotation * glm::vec3(0.0f, 0.0f, -1.0f); }
    glm::vec3 back() const { return -forward(); }
    glm::vec3 right() const { return rotation * glm::vec3(1.0f, 0.0f, 0.0f); }
    glm::vec3 left() const { return -right(); }
    glm::vec3 up() const { return rotation * glm::vec3(0.0f, 1.0f, 0.0f); }
    glm::vec3 down() const { return -up(); }

    // Turns so that forward points at `target` and up is as close to `up` as it can be.
    void look_at(glm::vec3 target, glm::vec3 up = {0.0f, 1.0f, 0.0f});
    Transform looking_at(glm::vec3 target, glm::vec3 up = {0.0f, 1.0f, 0.0f}) const {
        auto t = *this;
        t.look_at(target, up);
        return t;
    }

    void rotate(glm::quat r) { rotation = glm::normalize(r * rotation); }
    void rotate_local(glm::quat r) { rotation = glm::normalize(rotation * r); }
    void rotate_around(glm::vec3 point, glm::quat r) {
        translation = point + r * (translation - point);
        rotate(r);
    }

    glm::vec3 transform_point(glm::vec3 p) const { return translation + rotation * (scale * p); }
    Transform mul_transform(const Transform& child) const {
        return {transform_point(child.translation), rotation * child.rotation, scale * child.scale};
    }

    friend bool operator==(const Transform&, const Transform&) = default;
};

struct GlobalTransform {
    glm::mat4 matrix{1.0f};

    static GlobalTransform from(const Transform& t) { return {t.compute_matrix()}; }
    glm::vec3 translation() const { return glm::vec3(matrix[3]); }
    Transform compute_transform() const { return Transform::from_matrix(matrix); }
    glm::quat rotation() const { return compute_transform().rotation; }
    glm::vec3 transform_point(glm::vec3 p) const { return glm::vec3(matrix * glm::vec4(p, 1.0f)); }
    glm::vec3 forward() const { return glm::normalize(glm::vec3(matrix * glm::vec4(0.0f, 0.0f, -1.0f, 0.0f))); }
    glm::vec3 right() const { return glm::normalize(glm::vec3(matrix * glm::vec4(1.0f, 0.0f, 0.0f, 0.0f))); }
    glm::vec3 up() const { return glm::normalize(glm::vec3(matrix * glm::vec4(0.0f, 1.0f, 0.0f, 0.0f))); }
    GlobalTransform mul_transform(const Transform& child) const { return {matrix * child.compute_matrix()}; }

    friend bool operator==(const GlobalTransform&, const GlobalTransform&) = default;
};

// Gives every entity with a Transform a GlobalTransform and keeps it current.
void propagate_transforms(World& world);

struct TransformPlugin {
    void build(App& app);
};

}  // namespace ostrel
