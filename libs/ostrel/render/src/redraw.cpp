// The redraw decision: a window whose next frame would draw exactly what it shows keeps its
// frame, and nothing is drawn or presented for it.

#include <algorithm>

#include "frame_state.hpp"
#include "ostrel/query.hpp"

namespace ostrel::detail {

// The fingerprint of the window's frame: what every pass draws, with what, from where, and
// what goes over it. None when an overlay cannot say what it will draw.
std::optional<std::uint64_t> frame_fingerprint(World& world, const RendererState& state, const FrameDraws& frame,
                                               Entity window, glm::uvec2 size, Fingerprint print) {
    print.add(size).add(world.resource<ClearColor>().color);
    for (const auto& cam : frame.cameras) {
        if (cam.window != window) continue;
        auto projection = cam.projection;
        projection.aspect_ratio = static_cast<float>(size.x) / static_cast<float>(size.y);
        print.add(cam.entity).add(cam.layers.mask).add(static_cast<int>(cam.camera.clear_color.kind));
        print.add(cam.camera.clear_color.color).add(view_data(world, projection, cam.transform));
    }
    for (const auto& item : frame.items) {
        const auto mesh = state.meshes.find(item.mesh.id);
        print.add(item.entity).add(item.mesh.id).add(mesh == state.meshes.end() ? 0 : mesh->second.version);
        print.add(item.model).add_all(std::span<const std::byte>(item.material.uniform));
        print.add(static_cast<int>(item.material.alpha_mode.kind)).add(item.material.alpha_mode.cutoff);
        print.add(item.material.double_sided).add(item.material.unlit).add(item.kind).add(item.layers.mask);
        print.add(item.frustum_culled);
        const auto texture = item.material.texture ? item.material.texture->id : 0;
        const auto image = state.images.find(texture);
        print.add(texture).add(image == state.images.end() ? 0 : image->second.version);
    }
    print.add_all(std::span<const Gizmos::Vertex>(world.resource<Gizmos>().vertices()));
    for (const auto& overlay : frame.overlays) {
        const auto picture = overlay.picture ? overlay.picture(world, FrameOverlay{window, size}) : std::nullopt;
        if (!picture) return std::nullopt;
        print.add(*picture);
    }
    return print.value();
}

// Whether the window can keep showing what it shows: its frame would draw the same pixels,
// nobody asked for a copy of them, and none were lost. Once in a while it is drawn anyway,
// in case the platform lost pixels without saying so.
bool frame_unchanged(World& world, PlatformWindows& platform, WindowTarget& target, Entity window,
                     const std::optional<std::uint64_t>& fingerprint) {
    constexpr std::uint32_t kRedrawAtLeastEvery = 600;
    const auto& requested = world.resource<Screenshots>().requested;
    const bool screenshot = std::find(requested.begin(), requested.end(), window) != requested.end();
    const bool exposed = platform.take_exposed(window);
    const bool unchanged = fingerprint && target.shown == fingerprint && !screenshot && !exposed &&
                           target.frames_since_drawn < kRedrawAtLeastEvery;
    if (unchanged) {
        ++target.frames_since_drawn;
    } else {
        target.shown = fingerprint;
        target.frames_since_drawn = 0;
    }
    return unchanged;
}

}  // namespace ostrel::detail
