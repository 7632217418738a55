#pragma once
// The renderer: meshes with materials seen by cameras, immediate lines and UI text, drawn
// each frame in the Render schedule into the windows of ostrel_window.
//
//   app.add_plugins(WindowPlugin{}, RenderPlugin{});
//
// Assets live in `Assets<Mesh>`, `Assets<Image>` and `Assets<M>` per material type. The
// per-frame bookkeeping (bounds, inherited and per-view visibility) runs in Last, so a
// system in Update reads whether an entity was in view in the last frame.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/app.hpp"
#include "ostrel/render/assets.hpp"
#include "ostrel/render/camera.hpp"
#include "ostrel/render/gizmos.hpp"
#include "ostrel/render/image.hpp"
#include "ostrel/render/material.hpp"
#include "ostrel/render/mesh.hpp"
#include "ostrel/render/text.hpp"
#include "ostrel/render/visibility.hpp"

namespace ostrel {

enum class Backend : std::uint8_t { Dx12, Vulkan, Metal, OpenGl };
enum class PowerPreference : std::uint8_t { None, LowPower, HighPerformance };

struct Dx12Compiler {
    enum class Kind : std::uint8_t { Fxc, Dxc };
    Kind kind = Kind::Fxc;
    std::string dxc_path;  // Dxc only
};

// What the app asks of the graphics device. Only OpenGL exists on this platform; asking
// for another back end renders with OpenGL and says so once.
struct RenderSettings {
    Backend backend = Backend::OpenGl;
    PowerPreference power_preference = PowerPreference::HighPerformance;
    Dx12Compiler dx12_shader_compiler;
};

const char* backend_name(Backend backend);

// Written by the renderer. `pipelines_ready` turns true once every material's shader is
// compiled and a frame was presented with them.
struct RenderStatus {
    bool pipelines_ready = false;
    std::string device;  // e.g. "OpenGL 4.5 (Core Profile) Mesa 22.3.6 on llvmpipe"
    // Windows whose frames are drawn offscreen and copied over, because their own
    // framebuffer cannot store sRGB with depth; the others are drawn into directly.
    std::size_t offscreen_windows = 0;
    // Frames in which no window was drawn: each would have drawn the pixels it already shows.
    std::uint64_t frames_unchanged = 0;
    // The longest side of an image the device can show: until the device has started, the
    // least that OpenGL 4.1 and later promise (and every desktop driver of this decade
    // gives), then the device's own figure.
    std::uint32_t max_texture_size = 16384;
};

// Ask for a copy of a window's next frame; it arrives in `captured` once drawn.
struct Screenshots {
    struct Captured {
        glm::uvec2 size{0};
        std::vector<std::uint8_t> rgba;  // sRGB-encoded bytes, rows top to bottom
        glm::u8vec4 pixel(glm::uvec2 at) const {
            const auto i = (std::size_t{at.y} * size.x + at.x) * 4;
            return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
        }
    };
    std::vector<Entity> requested;
    std::map<Entity, Captured> captured;
};

// Drawing of others into a window's frame, after the renderer's own and before the frame is
// shown: the scene, the gizmo lines and the UI text are in it; the screenshot and the swap
// come after, so what an overlay draws is in both, in the same frame. Overlays draw in the
// order added, the last on top. Each runs with the renderer's OpenGL context current and the
// window's frame bound (viewport: the whole frame). Colours land as given, as sRGB-encoded
// bytes blended as stored, which is what a GUI library drawing into a window expects.
struct FrameOverlay {
    Entity window;
    glm::uvec2 size{0};  // physical pixels
};

struct RenderOverlays {
    using Draw = std::function<void(World&, const FrameOverlay&)>;
    // A fingerprint of what `draw` would draw into the frame: the same value, the same
    // pixels. None (or no function): it cannot tell, and the frame is drawn every time.
    using Picture = std::function<std::optional<std::uint64_t>(World&, const FrameOverlay&)>;
    struct Entry {
        std::string name;
        Draw draw;
        Picture picture;
    };
    std::vector<Entry> entries;

    void add(std::string name, Draw draw, Picture picture = {}) {
        entries.push_back({std::move(name), std::move(draw), std::move(picture)});
    }
};

struct RenderPlugin {
    RenderSettings settings;
    void build(App& app);
};

// The per-frame visibility work, usable without a renderer (tests, headless tools).
void calculate_bounds(World& world);
void propagate_visibility(World& world);
void check_visibility(World& world);

}  // namespace ostrel
