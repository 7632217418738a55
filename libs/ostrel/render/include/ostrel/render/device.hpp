#pragma once
// The seam between the renderer and a graphics API: buffers, textures, shaders, targets
// and draws, nothing more. The renderer decides what to draw; a device only knows how.
// OpenGL 3.3 is the one implementation; another back end implements this interface.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "ostrel/render/image.hpp"
#include "ostrel/render/mesh.hpp"

namespace ostrel {

using BufferId = std::uint32_t;
using TextureId = std::uint32_t;
using ShaderId = std::uint32_t;
using TargetId = std::uint32_t;

enum class BufferUsage : std::uint8_t { Vertex, Index };
enum class Blend : std::uint8_t { None, Alpha };

struct ShaderResult {
    ShaderId id = 0;
    std::string error;  // compiler or linker log when id is 0
};

// Vertex slots: 0 position (vec3), 1 normal (vec3), 2 uv (vec2), 3 colour (vec4).
struct DrawCall {
    ShaderId shader = 0;
    std::array<BufferId, 4> vertex_buffers{};
    BufferId index_buffer = 0;
    std::uint32_t count = 0;
    std::uint32_t first = 0;  // first vertex (or index) drawn
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    glm::mat4 model{1.0f};
    std::span<const std::byte> material;  // bytes of the shader's `Material` block
    TextureId texture = 0;
    Blend blend = Blend::None;
    bool depth_test = true;
    bool depth_write = true;
    bool cull_back_faces = true;
};

class RenderDevice {
public:
    virtual ~RenderDevice() = default;

    virtual BufferId create_buffer(BufferUsage usage, std::span<const std::byte> data) = 0;
    virtual void write_buffer(BufferId id, std::span<const std::byte> data) = 0;
    virtual void destroy_buffer(BufferId id) = 0;

    // Pixels are uploaded in the image's own byte order; the device never converts them.
    virtual TextureId create_texture(TextureFormat format, glm::uvec2 size, std::span<const std::uint8_t> pixels) = 0;
    virtual void write_texture(TextureId id, TextureFormat format, glm::uvec2 size,
                               std::span<const std::uint8_t> pixels) = 0;
    virtual void destroy_texture(TextureId id) = 0;

    // Complete GLSL sources. Blocks named View and Material bind to slots 0 and 1, the
    // sampler u_texture to unit 0, and the mat4 u_model is set per draw.
    virtual ShaderResult create_shader(std::string_view vertex, std::string_view fragment) = 0;

    // The bound window's own framebuffer as a target: drawn into directly, read back and
    // presented without a copy. Every operation that takes a target takes it.
    static constexpr TargetId kWindowTarget = 0;
    // Whether the bound window's framebuffer stores sRGB-encoded colour with depth, as a
    // target from `create_target` does; if not, frames go through one of those.
    virtual bool window_is_target() = 0;
    // An sRGB colour target with depth that frames are drawn into, then presented.
    virtual TargetId create_target(glm::uvec2 size) = 0;
    virtual void destroy_target(TargetId id) = 0;
    // Starts drawing into `target`. Without `depth` the pass keeps no depth at all: its draws
    // neither test nor write it (nothing in it can hide anything else).
    virtual void begin_pass(TargetId target, glm::uvec2 size, std::optional<glm::vec4> clear_color, bool depth,
                            std::span<const std::byte> view_block) = 0;
    virtual void draw(const DrawCall& call) = 0;
    // Binds the target for drawing by code outside the device (a GUI library) with raw GL:
    // the whole target as viewport, and no sRGB conversion, so colours land as given.
    virtual void begin_overlay(TargetId target, glm::uvec2 size) = 0;
    // The target's pixels as stored (sRGB-encoded RGBA8), rows top to bottom.
    virtual std::vector<std::uint8_t> read_target(TargetId target, glm::uvec2 size) = 0;
    // Makes the window the one the next passes and presents go to.
    virtual bool bind_window(void* window) = 0;
    // Copies the target to the window (nothing to copy for `kWindowTarget`) and shows it.
    virtual void present(TargetId target, glm::uvec2 size, void* window, bool vsync) = 0;
    virtual std::string describe() const = 0;
    // The longest side of a texture the device takes.
    virtual std::uint32_t max_texture_size() const = 0;
};

// Creates the OpenGL device on a window; `error` says why when nothing comes back.
std::unique_ptr<RenderDevice> create_gl_device(void* sdl_window, std::string& error);

}  // namespace ostrel
