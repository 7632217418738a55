#pragma once
// Visibility. `Visibility` is what a program sets; `InheritedVisibility` folds in the
// parents' (a hidden parent hides its children); `ViewVisibility` says whether the entity
// was inside the view of any active camera in the last frame, by frustum culling of its
// bounds. Render layers decide which cameras see an entity at all.

#include <cstdint>

namespace ostrel {

enum class Visibility : std::uint8_t { Inherited, Visible, Hidden };

struct InheritedVisibility {
    bool visible = true;
};

struct ViewVisibility {
    bool visible = false;
};

// Layers as bits; an entity and a camera see each other when they share one. Entities and
// cameras without the component are on layer 0.
struct RenderLayers {
    std::uint32_t mask = 1;
    static RenderLayers layer(unsigned n) { return {std::uint32_t{1} << n}; }
    RenderLayers with(unsigned n) const { return {mask | (std::uint32_t{1} << n)}; }
    bool intersects(RenderLayers other) const { return (mask & other.mask) != 0; }
    friend bool operator==(const RenderLayers&, const RenderLayers&) = default;
};

// Drawn whatever its bounds say (for meshes moved by a shader).
struct NoFrustumCulling {};

}  // namespace ostrel
