#pragma once
// Materials. A material type supplies a GLSL fragment shader and, per asset, a uniform
// block, an alpha mode, face culling and at most one texture; the engine's vertex stage is
// shared by all of them. `StandardMaterial` is the built-in one; a program adds its own
// with `MaterialPlugin<M>`.
//
// The fragment shader of a material is GLSL 3.30 without the #version line. The engine puts
// in front of it:
//
//   layout(std140) uniform View { mat4 view_proj; mat4 view; vec4 camera_position;
//                                 vec4 light_direction; vec4 light_color; vec4 ambient; };
//   in vec3 v_world_position; in vec3 v_world_normal; in vec2 v_uv;
//   uniform sampler2D u_texture;
//   out vec4 frag_color;
//
// and binds the material's own `uniform Material { ... }` block (std140) to its bytes.
// Colours are linear; the frame is stored sRGB-encoded, so a shader never encodes itself.
//
// A material type may also supply `unlit_fragment_shader()`, drawn for the assets whose
// `describe` says `unlit`: it gets only `in vec2 v_uv`, `u_texture`, `frag_color` and its
// Material block (no View block, no world position or normal), so a surface that is not lit
// pays for no lighting maths and no interpolation of what only lighting reads.

#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "ostrel/app.hpp"
#include "ostrel/query.hpp"
#include "ostrel/render/assets.hpp"
#include "ostrel/render/image.hpp"
#include "ostrel/render/mesh.hpp"
#include "ostrel/render/visibility.hpp"
#include "ostrel/transform.hpp"

namespace ostrel {

// ---- colours ------------------------------------------------------------------------------

float srgb_to_linear(float c);
float linear_to_srgb(float c);
// A colour given as sRGB bytes (as designers write them) in the linear form shaders use.
glm::vec4 srgb_u8(std::uint8_t r, std::uint8_t g, std::uint8_t b, float alpha = 1.0f);

struct AlphaMode {
    enum class Kind : std::uint8_t { Opaque, Mask, Blend };
    Kind kind = Kind::Opaque;
    float cutoff = 0.5f;  // Mask only

    static AlphaMode opaque() { return {}; }
    static AlphaMode mask(float cutoff) { return {Kind::Mask, cutoff}; }
    static AlphaMode blend() { return {Kind::Blend, 0.5f}; }
    friend bool operator==(const AlphaMode&, const AlphaMode&) = default;
};

// What the renderer needs of one material asset.
struct MaterialDesc {
    std::vector<std::byte> uniform;  // the std140 bytes of `uniform Material`
    AlphaMode alpha_mode;
    bool double_sided = false;
    std::optional<Handle<Image>> texture;
    bool unlit = false;  // drawn with the type's unlit shader, when it has one
};

// Appends `value`'s bytes to a uniform block (callers keep std140 alignment: vec4s and
// scalars padded to 16 bytes where the block says so).
template <class T>
void push_std140(std::vector<std::byte>& out, const T& value) {
    const auto at = out.size();
    out.resize(at + sizeof(T));
    std::memcpy(out.data() + at, &value, sizeof(T));
}

template <class M>
concept Material = requires(const M& m) {
    { M::fragment_shader() } -> std::convertible_to<std::string_view>;
    { m.describe() } -> std::same_as<MaterialDesc>;
};

template <class M>
struct MeshMaterial3d {
    Handle<M> handle;
};

// ---- the standard material ----------------------------------------------------------------

struct StandardMaterial {
    glm::vec4 base_color{1.0f};  // linear
    std::optional<Handle<Image>> base_color_texture;
    glm::vec3 emissive{0.0f};
    bool unlit = false;
    bool double_sided = false;  // false: back faces are culled
    AlphaMode alpha_mode;
    float metallic = 0.0f;
    float perceptual_roughness = 0.5f;
    float reflectance = 0.5f;

    static std::string_view fragment_shader();
    static std::string_view unlit_fragment_shader();
    MaterialDesc describe() const;
};

// ---- registration -------------------------------------------------------------------------

// One entity to draw, as the renderer sees it.
struct DrawItem {
    Entity entity;
    Handle<Mesh> mesh;
    glm::mat4 model{1.0f};
    MaterialDesc material;
    std::size_t kind = 0;  // index into MaterialKinds
    RenderLayers layers;
    bool frustum_culled = true;
};

// Every material type the app registered, with its shader and a way to list its draws.
struct MaterialKinds {
    struct Kind {
        std::string name;
        std::string fragment_shader;
        std::string unlit_fragment_shader;  // empty: unlit assets use `fragment_shader` too
        std::function<void(World&, std::size_t kind, std::vector<DrawItem>&)> collect;
    };
    std::vector<Kind> kinds;
};

template <Material M>
struct MaterialPlugin {
    void build(App& app) {
        app.init_resource<Assets<M>>();
        auto& kinds = app.world().init_resource<MaterialKinds>();
        std::string unlit;
        if constexpr (requires { M::unlit_fragment_shader(); }) unlit = std::string(M::unlit_fragment_shader());
        kinds.kinds.push_back(
            {type_name<M>(), std::string(M::fragment_shader()), std::move(unlit),
             [](World& world, std::size_t kind, std::vector<DrawItem>& out) {
                 const auto* assets = world.get_resource<Assets<M>>();
                 if (!assets) return;
                 Query<const Mesh3d, const MeshMaterial3d<M>, const GlobalTransform, const InheritedVisibility,
                       Opt<const RenderLayers>, Opt<const NoFrustumCulling>>
                     q(world, 0, world.change_tick());
                 for (auto [e, mesh, mat, global, inherited, layers, no_cull] : q) {
                     if (!inherited.visible) continue;
                     const M* m = assets->get(mat.handle);
                     if (!m) continue;
                     out.push_back({e, mesh.handle, global.matrix, m->describe(), kind,
                                    layers ? *layers : RenderLayers{}, no_cull == nullptr});
                 }
             }});
    }
};

}  // namespace ostrel
