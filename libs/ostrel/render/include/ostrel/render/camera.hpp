#pragma once
// Cameras and lights. A camera renders into a window (the primary one unless told
// otherwise) from where its GlobalTransform puts it, looking along its -Z.

#include <cstdint>
#include <optional>

#include <glm/glm.hpp>

#include "ostrel/entity.hpp"
#include "ostrel/transform.hpp"

namespace ostrel {

struct ClearColorConfig {
    enum class Kind : std::uint8_t { Default, Custom, None };
    Kind kind = Kind::Default;
    glm::vec4 color{0.0f};  // linear, Custom only

    static ClearColorConfig default_color() { return {}; }
    static ClearColorConfig custom(glm::vec4 c) { return {Kind::Custom, c}; }
    static ClearColorConfig none() { return {Kind::None, {}}; }
};

// The colour cameras clear to by default (linear).
struct ClearColor {
    glm::vec4 color{0.017f, 0.017f, 0.02f, 1.0f};
};

struct RenderTarget {
    std::optional<Entity> window;  // empty: the primary window
};

struct Camera {
    int order = 0;  // cameras drawing into one window run from low to high order
    bool is_active = true;
    ClearColorConfig clear_color;
    RenderTarget target;
    bool hdr = false;  // accepted for compatibility; frames are 8-bit sRGB here

    // Kept current by the renderer: the size of the target in pixels.
    glm::uvec2 viewport_size{0};
};

struct PerspectiveProjection {
    float fov_y = 0.7853982f;   // radians, 45 degrees
    float aspect_ratio = 1.0f;  // fitted to the target each frame
    float near_plane = 0.1f;
    float far_plane = 1000.0f;

    glm::mat4 matrix() const;
};

struct Ray3d {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, -1.0f};  // unit length
};

// The ray from the camera through a point of its viewport (pixels, top-left origin);
// nothing while the camera has no viewport size yet.
std::optional<Ray3d> viewport_to_world(const Camera& camera, const PerspectiveProjection& projection,
                                       const GlobalTransform& transform, glm::vec2 viewport_position);

// Sunlight from the entity's -Z direction.
struct DirectionalLight {
    glm::vec3 color{1.0f};
    float intensity = 1.0f;
};

// Marks an entity that never casts a shadow (debug lines, helpers). The renderer draws no
// shadows yet, so today the marker only records the intent; a shadow pass skips these.
struct NotShadowCaster {};

struct AmbientLight {
    glm::vec3 color{1.0f};
    float brightness = 0.1f;
};

class World;

// Which window a camera draws into: its own target, else the primary window (the only window,
// when none is marked primary).
std::optional<Entity> camera_target_window(World& world, const Camera& camera);

}  // namespace ostrel
