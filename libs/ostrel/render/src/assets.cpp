/*
 * Computes the data that meshes, images and the built-in material hand to the renderer: bounding
 * boxes, quad geometry, pixel buffers, colour conversions, shader text and uniform bytes. Nothing
 * here touches a graphics device or keeps state between calls. The standard material's two shaders
 * and its `describe` form one contract: `describe` writes the bytes that both `Material` blocks
 * read, so a change to the layout must be made in all three.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ostrel/render/image.hpp"
#include "ostrel/render/material.hpp"
#include "ostrel/render/mesh.hpp"

namespace ostrel {

// ---- meshes -------------------------------------------------------------------------------

std::optional<Aabb> Mesh::compute_aabb() const {
    if (positions.empty()) return std::nullopt;
    // Starting from a real point, not from zero, keeps the origin out of the box unless the mesh
    // reaches it: (2,0,0) and (4,2,0) give center (3,1,0) and half extents (1,1,0). Indices are
    // not consulted, so positions no triangle uses count too.
    glm::vec3 lo = positions.front(), hi = positions.front();
    for (const auto& p : positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    return Aabb::from_min_max(lo, hi);
}

Mesh Mesh::rectangle(float w, float h) {
    Mesh m;
    const float x = w * 0.5f, y = h * 0.5f;
    m.positions = {{-x, y, 0.0f}, {x, y, 0.0f}, {x, -y, 0.0f}, {-x, -y, 0.0f}};
    m.normals.assign(4, glm::vec3(0.0f, 0.0f, 1.0f));
    m.uvs = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    // Both triangles run counterclockwise seen from +Z, which agrees with the normals; reversing
    // the order would turn the front face towards -Z.
    m.indices = {0, 3, 2, 0, 2, 1};
    return m;
}

// ---- images -------------------------------------------------------------------------------

std::size_t bytes_per_pixel(TextureFormat format) { return format == TextureFormat::R8Unorm ? 1 : 4; }

bool is_srgb(TextureFormat format) {
    return format == TextureFormat::Bgra8UnormSrgb || format == TextureFormat::Rgba8UnormSrgb;
}

Image Image::filled(glm::uvec2 size, TextureFormat format, std::array<std::uint8_t, 4> pixel) {
    Image img;
    img.size = size;
    img.format = format;
    const auto bpp = bytes_per_pixel(format);
    // `byte_len` reads size and format, so both have to be set before this.
    img.data.resize(img.byte_len());
    if (img.data.empty()) return img;
    // One pixel, then the filled part copied onto the rest in doubling blocks: a handful of
    // memcpy calls instead of a loop per pixel (a full-HD picture is two million of them).
    std::copy_n(pixel.begin(), bpp, img.data.begin());
    for (std::size_t done = bpp; done < img.data.size();) {
        // The block never exceeds what is already filled, so source and destination cannot
        // overlap, as memcpy requires. For 12 bytes at 4 per pixel, `done` goes 4, 8, 12, the last
        // copy being cut to what remains.
        const std::size_t n = std::min(done, img.data.size() - done);
        std::memcpy(img.data.data() + done, img.data.data(), n);
        done += n;
    }
    return img;
}

void Image::resize(glm::uvec2 new_size) {
    size = new_size;
    // Empty data stays empty when the new size is not, so `byte_len()` can then exceed
    // `data.size()`. Bytes keep their offsets and rows are not rearranged: going from 4x2 to 2x2
    // turns the old first row into both new rows.
    if (!data.empty() || byte_len() == 0) data.resize(byte_len());
}

// ---- colours ------------------------------------------------------------------------------

float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// Negative input takes the linear branch, so `pow` never gets a negative base; values above 1 are
// not clamped.
float linear_to_srgb(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

// Alpha is coverage, not colour, and passes through unconverted. A byte of 128 becomes about
// 0.216, and 255 becomes 1.
glm::vec4 srgb_u8(std::uint8_t r, std::uint8_t g, std::uint8_t b, float alpha) {
    return {srgb_to_linear(r / 255.0f), srgb_to_linear(g / 255.0f), srgb_to_linear(b / 255.0f), alpha};
}

// ---- the standard material ----------------------------------------------------------------

std::string_view StandardMaterial::fragment_shader() {
    // Unlit surfaces show their colour as is. Lit ones get one directional light with a
    // GGX specular lobe and Lambert diffuse, plus ambient: enough for loaded scenes to read
    // as solid objects, without image-based lighting.
    return R"(
layout(std140) uniform Material {
    vec4 base_color;
    vec4 emissive_unlit;   // xyz emissive, w unlit
    vec4 params;           // metallic, roughness, reflectance, has texture
    vec4 alpha;            // mode (0 opaque, 1 mask, 2 blend), cutoff
};

const float PI = 3.14159265;

void main() {
    vec4 color = base_color;
    if (params.w > 0.5) color *= texture(u_texture, v_uv);
    if (alpha.x > 0.5 && alpha.x < 1.5 && color.a < alpha.y) discard;
    if (alpha.x < 0.5) color.a = 1.0;
    if (emissive_unlit.w > 0.5) {
        frag_color = vec4(color.rgb + emissive_unlit.xyz, color.a);
        return;
    }
    vec3 n = normalize(v_world_normal);
    vec3 v = normalize(camera_position.xyz - v_world_position);
    if (!gl_FrontFacing) n = -n;
    vec3 l = normalize(-light_direction.xyz);
    vec3 h = normalize(l + v);
    float metallic = params.x;
    float rough = max(params.y * params.y, 0.045);
    vec3 f0 = mix(vec3(0.16 * params.z * params.z), color.rgb, metallic);
    float nl = max(dot(n, l), 0.0);
    float nv = max(dot(n, v), 1e-4);
    float nh = max(dot(n, h), 0.0);
    float a2 = rough * rough;
    float d = a2 / (PI * pow(nh * nh * (a2 - 1.0) + 1.0, 2.0));
    float k = rough * 0.5;
    float g = (nv / (nv * (1.0 - k) + k)) * (nl / (nl * (1.0 - k) + k));
    vec3 f = f0 + (1.0 - f0) * pow(1.0 - max(dot(h, v), 0.0), 5.0);
    vec3 specular = d * g * f / max(4.0 * nv * nl, 1e-4);
    vec3 diffuse = (1.0 - f) * (1.0 - metallic) * color.rgb / PI;
    vec3 lit = (diffuse + specular) * light_color.rgb * light_color.w * nl * PI;
    vec3 ambient_light = ambient.rgb * ambient.w * color.rgb;
    frag_color = vec4(lit + ambient_light + emissive_unlit.xyz, color.a);
}
)";
}

std::string_view StandardMaterial::unlit_fragment_shader() {
    // The same colour as the lit shader's unlit branch, bit for bit.
    return R"(
layout(std140) uniform Material {
    vec4 base_color;
    vec4 emissive_unlit;
    vec4 params;
    vec4 alpha;
};

void main() {
    vec4 color = base_color;
    if (params.w > 0.5) color *= texture(u_texture, v_uv);
    if (alpha.x > 0.5 && alpha.x < 1.5 && color.a < alpha.y) discard;
    if (alpha.x < 0.5) color.a = 1.0;
    frag_color = vec4(color.rgb + emissive_unlit.xyz, color.a);
}
)";
}

MaterialDesc StandardMaterial::describe() const {
    MaterialDesc d;
    // Push order is the block's layout: four vec4s, 64 bytes, with no gaps for std140 to add.
    push_std140(d.uniform, base_color);
    push_std140(d.uniform, glm::vec4(emissive, unlit ? 1.0f : 0.0f));
    push_std140(d.uniform, glm::vec4(metallic, perceptual_roughness, reflectance, base_color_texture ? 1.0f : 0.0f));
    // The shaders compare this float against 0.5 and 1.5, so Mask, at 1.0, falls between them.
    const float mode = alpha_mode.kind == AlphaMode::Kind::Opaque ? 0.0f
                       : alpha_mode.kind == AlphaMode::Kind::Mask ? 1.0f
                                                                  : 2.0f;
    push_std140(d.uniform, glm::vec4(mode, alpha_mode.cutoff, 0.0f, 0.0f));
    d.alpha_mode = alpha_mode;
    d.double_sided = double_sided;
    d.texture = base_color_texture;
    d.unlit = unlit;
    return d;
}

}  // namespace ostrel
