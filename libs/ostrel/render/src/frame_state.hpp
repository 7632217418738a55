#pragma once
// What the renderer keeps between frames (the GPU copies of meshes and images, the shaders,
// each window's target) and what one frame draws from, shared by the files that make up a
// frame: renderer.cpp (assets, passes, presenting), redraw.cpp (whether a window needs
// drawing at all) and text_pass.cpp (the UI text).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <glm/glm.hpp>

#include "fingerprint.hpp"
#include "ostrel/render/device.hpp"
#include "ostrel/render/render.hpp"
#include "ostrel/window/window.hpp"
#include "ostrel/world.hpp"
#include "text.hpp"

namespace ostrel::detail {

template <class T>
std::span<const std::byte> bytes_of(const std::vector<T>& v) {
    return std::as_bytes(std::span<const T>(v));
}

struct GpuMesh {
    std::uint64_t version = 0;
    std::array<BufferId, 4> buffers{};
    BufferId index = 0;
    std::uint32_t count = 0;
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
};

struct GpuImage {
    std::uint64_t version = 0;
    TextureId texture = 0;
};

struct WindowTarget {
    TargetId id = RenderDevice::kWindowTarget;
    glm::uvec2 size{0};
    // What the window shows now: the fingerprint of the frame last drawn into it (none: one
    // that cannot be told), and the frames since then.
    std::optional<std::uint64_t> shown;
    std::uint32_t frames_since_drawn = 0;
};

struct TextBatch {
    glm::vec4 color;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// Everything on the GPU side, owned by the render schedule.
struct RendererState {
    // Keeps SDL up until the device is gone, whatever order the world drops resources in.
    std::shared_ptr<PlatformWindows> platform;
    std::unique_ptr<RenderDevice> device;
    bool failed = false;
    std::vector<ShaderId> kind_shaders;        // by material kind; 0 when it failed to build
    std::vector<ShaderId> unlit_kind_shaders;  // by material kind; 0 when it has none
    ShaderId gizmo_shader = 0;
    ShaderId text_shader = 0;
    std::map<std::uint32_t, GpuMesh> meshes;
    std::map<std::uint32_t, GpuImage> images;
    std::map<Entity, WindowTarget> targets;
    std::array<BufferId, 2> gizmo_buffers{};  // positions, colours
    std::array<BufferId, 2> text_buffers{};   // positions, uvs
    TextureId atlas = 0;
    std::unique_ptr<GlyphAtlas> glyphs;
};

struct ViewData {
    glm::mat4 view_proj;
    glm::mat4 view;
    glm::vec4 camera_position;
    glm::vec4 light_direction;
    glm::vec4 light_color;
    glm::vec4 ambient;
};

// The view block of a camera's pass: its matrices, its position and the scene's one sun.
ViewData view_data(World& world, const PerspectiveProjection& projection, const GlobalTransform& camera);

struct CameraView {
    Entity entity;
    Camera camera;
    PerspectiveProjection projection;
    GlobalTransform transform;
    RenderLayers layers;
    Entity window;
};

// What every window of a frame draws from.
struct FrameDraws {
    std::vector<DrawItem> items;
    std::vector<CameraView> cameras;
    std::uint32_t gizmo_count = 0;
    std::optional<Entity> ui_window;
    std::vector<RenderOverlays::Entry> overlays;
};

// Lays out the UI text of a window `window_size` big, uploads its quads and adds what it
// draws to `print`; the batches are drawn by `draw_text` after the scene.
std::vector<TextBatch> build_text(World& world, RendererState& state, glm::vec2 window_size, Fingerprint& print);
void draw_text(RenderDevice& dev, RendererState& state, const std::vector<TextBatch>& batches, glm::vec2 size);

// The fingerprint of the window's frame (none when an overlay cannot say what it will draw).
std::optional<std::uint64_t> frame_fingerprint(World& world, const RendererState& state, const FrameDraws& frame,
                                               Entity window, glm::uvec2 size, Fingerprint print);
// Whether the window keeps the frame it shows; counts the frames it kept.
bool frame_unchanged(World& world, PlatformWindows& platform, WindowTarget& target, Entity window,
                     const std::optional<std::uint64_t>& fingerprint);

}  // namespace ostrel::detail
