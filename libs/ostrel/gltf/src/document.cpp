// From tinygltf's model to our plain document: accessors read into meshes, images brought
// to four 8-bit channels, materials into StandardMaterial values.

#define TINYGLTF_NO_STB_IMAGE_WRITE
#include <tiny_gltf.h>

#include <fmt/format.h>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "ostrel/gltf/gltf.hpp"

namespace ostrel {

namespace {

// glTF's accessor component types.
constexpr int k_byte = 5120, k_ubyte = 5121, k_short = 5122, k_ushort = 5123, k_uint = 5125, k_float = 5126;

// One component of one element as a float, with normalized integers scaled to [0, 1] or
// [-1, 1] as the format asks.
float read_component(const unsigned char* p, int type, bool normalized) {
    // Wider values are copied with memcpy because p points into a byte buffer and need not be
    // aligned for the type. The bytes are used in host order, which fits glTF's little-endian data
    // on a little-endian machine.
    switch (type) {
        case k_float: {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        case k_ubyte: return normalized ? static_cast<float>(*p) / 255.0f : static_cast<float>(*p);
        case k_byte: {
            const auto v = static_cast<float>(static_cast<std::int8_t>(*p));
            // A signed byte goes down to -128, and -128 / 127 is about -1.008, so the clamp brings
            // it back to -1. The signed short case below needs it for the same reason.
            return normalized ? std::max(v / 127.0f, -1.0f) : v;
        }
        case k_ushort: {
            std::uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? static_cast<float>(v) / 65535.0f : static_cast<float>(v);
        }
        case k_short: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? std::max(static_cast<float>(v) / 32767.0f, -1.0f) : static_cast<float>(v);
        }
        case k_uint: {
            std::uint32_t v;
            std::memcpy(&v, p, 4);
            return static_cast<float>(v);
        }
        default: return 0.0f;
    }
}

// The elements of an accessor, `width` floats each; empty when the accessor points outside
// its buffer (a broken file must not make us read past the end).
std::vector<float> read_floats(const tinygltf::Model& model, int index, int width, std::string& problem) {
    // Failure is reported through `problem`. Callers test that string and not the vector, because
    // an accessor with zero elements is empty too. Nothing here clears it, so it must be empty on
    // entry.
    if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) {
        problem = "accessor out of range";
        return {};
    }
    const auto& acc = model.accessors[static_cast<std::size_t>(index)];
    // An exact match, such as 3 for VEC3, keeps `width` in step with the real element size in the
    // offset arithmetic below.
    if (tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(acc.type)) != width) {
        problem = "accessor of the wrong shape";
        return {};
    }
    std::vector<float> out(acc.count * static_cast<std::size_t>(width), 0.0f);
    if (acc.bufferView < 0) return out;  // all zeros, as glTF says for sparse-only accessors
    if (static_cast<std::size_t>(acc.bufferView) >= model.bufferViews.size()) {
        problem = "buffer view out of range";
        return {};
    }
    const auto& view = model.bufferViews[static_cast<std::size_t>(acc.bufferView)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
        problem = "buffer out of range";
        return {};
    }
    const auto& buffer = model.buffers[static_cast<std::size_t>(view.buffer)];
    const int comp_size = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(acc.componentType));
    if (comp_size <= 0) {
        problem = "unknown component type";
        return {};
    }
    const std::size_t elem = static_cast<std::size_t>(comp_size) * static_cast<std::size_t>(width);
    // A stride of zero means tightly packed elements. Interleaved float positions and normals
    // would have a stride of 24 while one position takes 12 bytes.
    const std::size_t stride = view.byteStride ? view.byteStride : elem;
    const std::size_t start = view.byteOffset + acc.byteOffset;
    // The last element needs its own bytes but no full stride after them. Four packed float VEC3
    // elements starting at byte 48 end at 48 + 12 * 3 + 12 = 96. With a count of zero, count - 1
    // would wrap around, hence the test.
    if (acc.count > 0) {
        const std::size_t last = start + stride * (acc.count - 1) + elem;
        // The end must lie inside the loaded bytes and also inside the declared view, or the
        // accessor would run into a neighbouring view's data.
        if (last > buffer.data.size() || last > view.byteOffset + view.byteLength) {
            problem = "accessor reaches past its buffer";
            return {};
        }
    }
    for (std::size_t i = 0; i < acc.count; ++i) {
        const unsigned char* p = buffer.data.data() + start + stride * i;
        for (int c = 0; c < width; ++c) {
            // The output is packed whatever the source stride: component 1 of element 2 in a VEC3
            // accessor lands in out[2 * 3 + 1], which is out[7].
            out[i * static_cast<std::size_t>(width) + static_cast<std::size_t>(c)] = read_component(
                p + comp_size * c, acc.componentType, acc.normalized);
        }
    }
    return out;
}

// Even 32-bit indices go through read_floats first, because that call makes the range and bounds
// checks the exact path relies on.
std::vector<std::uint32_t> read_indices(const tinygltf::Model& model, int index, std::string& problem) {
    const auto floats = read_floats(model, index, 1, problem);
    std::vector<std::uint32_t> out;
    if (!problem.empty()) return out;
    out.reserve(floats.size());
    // Indices up to 2^24 survive the trip through float exactly; u32 indices beyond that are
    // read exactly below instead (read_floats has checked the bounds).
    const auto& acc = model.accessors[static_cast<std::size_t>(index)];
    // A float has 24 significant bits, so 16777217 would come back as 16777216 and name another
    // vertex. Without a buffer view there are no bytes to read, and the zeros from read_floats are
    // used.
    if (acc.componentType == k_uint && acc.bufferView >= 0) {
        const auto& view = model.bufferViews[static_cast<std::size_t>(acc.bufferView)];
        const auto& buffer = model.buffers[static_cast<std::size_t>(view.buffer)];
        const std::size_t stride = view.byteStride ? view.byteStride : 4;
        for (std::size_t i = 0; i < acc.count; ++i) {
            std::uint32_t v;
            std::memcpy(&v, buffer.data.data() + view.byteOffset + acc.byteOffset + stride * i, 4);
            out.push_back(v);
        }
        return out;
    }
    for (float f : floats) out.push_back(static_cast<std::uint32_t>(f));
    return out;
}

// Returns nullopt with the reason in `problem`, which load_gltf turns into a warning. Positions
// are required. Normals and texture coordinates may be absent, but one that is present and
// unreadable rejects the whole primitive.
std::optional<GltfPrimitive> read_primitive(const tinygltf::Model& model, const tinygltf::Primitive& prim,
                                            std::string& problem) {
    Mesh mesh;
    switch (prim.mode) {
        case TINYGLTF_MODE_TRIANGLES: mesh.topology = PrimitiveTopology::TriangleList; break;
        case TINYGLTF_MODE_LINE: mesh.topology = PrimitiveTopology::LineList; break;
        case TINYGLTF_MODE_LINE_STRIP: mesh.topology = PrimitiveTopology::LineStrip; break;
        default: problem = fmt::format("primitive mode {} is not drawn", prim.mode); return std::nullopt;
    }
    const auto position = prim.attributes.find("POSITION");
    if (position == prim.attributes.end()) {
        problem = "primitive without positions";
        return std::nullopt;
    }
    const auto p = read_floats(model, position->second, 3, problem);
    if (!problem.empty()) return std::nullopt;
    for (std::size_t i = 0; i + 2 < p.size(); i += 3) mesh.positions.push_back({p[i], p[i + 1], p[i + 2]});
    if (auto it = prim.attributes.find("NORMAL"); it != prim.attributes.end()) {
        const auto n = read_floats(model, it->second, 3, problem);
        if (!problem.empty()) return std::nullopt;
        for (std::size_t i = 0; i + 2 < n.size(); i += 3) mesh.normals.push_back({n[i], n[i + 1], n[i + 2]});
    }
    if (auto it = prim.attributes.find("TEXCOORD_0"); it != prim.attributes.end()) {
        const auto uv = read_floats(model, it->second, 2, problem);
        if (!problem.empty()) return std::nullopt;
        for (std::size_t i = 0; i + 1 < uv.size(); i += 2) mesh.uvs.push_back({uv[i], uv[i + 1]});
    }
    // Attributes are matched to positions by index, so a list of another length cannot be paired
    // up. It is dropped and the primitive kept: 4 positions with 3 normals give a mesh without
    // normals.
    if (mesh.normals.size() != mesh.positions.size()) mesh.normals.clear();
    if (mesh.uvs.size() != mesh.positions.size()) mesh.uvs.clear();
    // Without an index accessor mesh.indices stays empty. Otherwise each index must name an
    // existing vertex: with 4 positions, 0 to 3 pass and a 4 rejects the primitive.
    if (prim.indices >= 0) {
        mesh.indices = read_indices(model, prim.indices, problem);
        if (!problem.empty()) return std::nullopt;
        if (std::any_of(mesh.indices.begin(), mesh.indices.end(),
                        [&](std::uint32_t i) { return i >= mesh.positions.size(); })) {
            problem = "index past the last vertex";
            return std::nullopt;
        }
    }
    GltfPrimitive out{std::move(mesh), std::nullopt};
    // No material, or one out of range, leaves nullopt, and spawn_gltf_scene then uses its
    // fallback.
    if (prim.material >= 0 && static_cast<std::size_t>(prim.material) < model.materials.size()) {
        out.material = static_cast<std::size_t>(prim.material);
    }
    return out;
}

// Widens one to four decoded channels to four bytes per pixel. The data is width * height * 4
// bytes long on both return paths, so it agrees with the size.
Image read_image(const tinygltf::Image& img) {
    Image out;
    out.label = img.name.empty() ? img.uri : img.name;
    out.format = TextureFormat::Rgba8UnormSrgb;  // base colour textures hold sRGB colours
    // Negative sizes become zero before the cast, which would otherwise turn -1 into 4294967295.
    out.size = {static_cast<unsigned>(std::max(img.width, 0)), static_cast<unsigned>(std::max(img.height, 0))};
    const std::size_t pixels = std::size_t{out.size.x} * out.size.y;
    const int comps = std::clamp(img.component, 1, 4);
    const std::size_t bytes = img.bits == 16 ? 2 : 1;
    // The 0xFF fill doubles as opaque alpha: for RGB input the loop writes channels 0 to 2 and
    // leaves the fourth at 255.
    out.data.assign(pixels * 4, 0xFF);
    if (img.image.size() < pixels * static_cast<std::size_t>(comps) * bytes) {
        out.data.assign(pixels * 4, 0xFF);  // undecodable: white, so the material's colour shows
        return out;
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < comps; ++c) {
            // 16-bit channels keep their high byte (little-endian: the second one).
            const std::size_t at = (i * static_cast<std::size_t>(comps) + static_cast<std::size_t>(c)) * bytes + bytes -
                                   1;
            // With four 16-bit channels, channel 2 of pixel 1 reads byte (1 * 4 + 2) * 2 + 1 = 13;
            // with 8-bit channels it reads byte 6.
            out.data[i * 4 + static_cast<std::size_t>(c)] = img.image[at];
        }
        if (comps < 3) {
            // Grey (and grey with alpha): spread the grey over the colour channels.
            const auto grey = out.data[i * 4];
            // The loop above put the alpha of a two-channel image in slot 1, so it has to move to
            // slot 3 before grey overwrites it. Grey 0x40 with alpha 0x80 becomes 40 40 40 80.
            if (comps == 2) out.data[i * 4 + 3] = out.data[i * 4 + 1];
            out.data[i * 4 + 1] = grey;
            out.data[i * 4 + 2] = grey;
        }
    }
    return out;
}

// A factor list of unexpected length leaves the StandardMaterial default in place. The texture is
// recorded as an image index because handles exist only once add_assets has put the images into a
// world.
GltfMaterial read_material(const tinygltf::Model& model, const tinygltf::Material& m) {
    GltfMaterial out;
    const auto& pbr = m.pbrMetallicRoughness;
    auto& s = out.material;
    if (pbr.baseColorFactor.size() == 4) {
        s.base_color = {static_cast<float>(pbr.baseColorFactor[0]), static_cast<float>(pbr.baseColorFactor[1]),
                        static_cast<float>(pbr.baseColorFactor[2]), static_cast<float>(pbr.baseColorFactor[3])};
    }
    if (m.emissiveFactor.size() == 3) {
        s.emissive = {static_cast<float>(m.emissiveFactor[0]), static_cast<float>(m.emissiveFactor[1]),
                      static_cast<float>(m.emissiveFactor[2])};
    }
    s.metallic = static_cast<float>(pbr.metallicFactor);
    s.perceptual_roughness = static_cast<float>(pbr.roughnessFactor);
    s.double_sided = m.doubleSided;
    // Other modes, OPAQUE included, keep the material's default alpha mode.
    if (m.alphaMode == "BLEND") {
        s.alpha_mode = AlphaMode::blend();
    } else if (m.alphaMode == "MASK") {
        s.alpha_mode = AlphaMode::mask(static_cast<float>(m.alphaCutoff));
    }
    s.unlit = m.extensions.count("KHR_materials_unlit") != 0;
    const int tex = pbr.baseColorTexture.index;
    // The material names a texture and the texture names an image, hence two lookups. If either
    // index is out of range the material stays untextured and the file still loads.
    if (tex >= 0 && static_cast<std::size_t>(tex) < model.textures.size()) {
        const int source = model.textures[static_cast<std::size_t>(tex)].source;
        if (source >= 0 && static_cast<std::size_t>(source) < model.images.size()) {
            out.base_color_image = static_cast<std::size_t>(source);
        }
    }
    return out;
}

// A matrix wins over separate translation, rotation and scale. Without one, a part that is absent
// keeps the default from Transform.
Transform read_transform(const tinygltf::Node& n) {
    if (n.matrix.size() == 16) {
        glm::mat4 m;
        for (int c = 0; c < 4; ++c) {
            // glTF and glm both store matrices by column, so the translation, elements 12 to 14,
            // ends up in m[3].
            for (int r = 0; r < 4; ++r) m[c][r] = static_cast<float>(n.matrix[static_cast<std::size_t>(c * 4 + r)]);
        }
        return Transform::from_matrix(m);
    }
    Transform t;
    if (n.translation.size() == 3) {
        t.translation = {static_cast<float>(n.translation[0]), static_cast<float>(n.translation[1]),
                         static_cast<float>(n.translation[2])};
    }
    if (n.rotation.size() == 4) {
        // glTF writes x, y, z, w; glm's constructor takes w first.
        t.rotation = glm::quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                               static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2]));
    }
    if (n.scale.size() == 3) {
        t.scale = {static_cast<float>(n.scale[0]), static_cast<float>(n.scale[1]), static_cast<float>(n.scale[2])};
    }
    return t;
}

// Goes by the first four bytes and not the extension, so a binary file named .gltf still reaches
// the binary loader. A file that is too short or cannot be opened counts as text, and the text
// loader reports the failure.
bool is_binary(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char magic[4] = {};
    const auto n = std::fread(magic, 1, 4, f);
    std::fclose(f);
    return n == 4 && std::memcmp(magic, "glTF", 4) == 0;
}

}  // namespace

std::string GltfError::message() const {
    const char* reason = "";
    switch (kind) {
        case GltfErrorKind::FileNotFound: reason = "no such file"; break;
        case GltfErrorKind::Invalid: reason = "not a readable glTF file"; break;
        case GltfErrorKind::NoScene: reason = "no such scene"; break;
    }
    return detail.empty() ? fmt::format("glTF file {} could not be loaded: {}", path, reason)
                          : fmt::format("glTF file {} could not be loaded: {} ({})", path, reason, detail);
}

// Images, materials, meshes, nodes and scenes are converted in file order with no entry left out,
// so an index from the file is valid in the document too. Primitives may be skipped, since nothing
// refers to them by index.
std::variant<GltfDocument, GltfError> load_gltf(const std::string& path) {
    std::error_code ec;
    // The error_code overload reports trouble without throwing. A directory is not a regular file,
    // so it too counts as not found.
    if (!std::filesystem::is_regular_file(path, ec)) return GltfError{GltfErrorKind::FileNotFound, path, {}};

    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string err, warn;
    const bool ok = is_binary(path) ? loader.LoadBinaryFromFile(&model, &err, &warn, path)
                                    : loader.LoadASCIIFromFile(&model, &err, &warn, path);
    if (!ok) {
        // tinygltf's messages end in newlines and may span several; one log line is kept.
        std::replace(err.begin(), err.end(), '\n', ' ');
        while (!err.empty() && err.back() == ' ') err.pop_back();
        return GltfError{GltfErrorKind::Invalid, path, err};
    }

    GltfDocument doc;
    if (!warn.empty()) doc.warnings.push_back(warn);
    for (const auto& img : model.images) doc.images.push_back(read_image(img));
    for (const auto& m : model.materials) doc.materials.push_back(read_material(model, m));
    for (std::size_t mi = 0; mi < model.meshes.size(); ++mi) {
        const auto& m = model.meshes[mi];
        GltfMesh mesh{m.name, {}};
        for (std::size_t pi = 0; pi < m.primitives.size(); ++pi) {
            // Fresh for each primitive, because text left over from one would make read_primitive
            // reject the next.
            std::string problem;
            if (auto prim = read_primitive(model, m.primitives[pi], problem)) {
                mesh.primitives.push_back(std::move(*prim));
            } else {
                doc.warnings.push_back(fmt::format("mesh {} primitive {} skipped: {}", mi, pi, problem));
            }
        }
        // Kept even when all its primitives were skipped, as nodes refer to meshes by position.
        doc.meshes.push_back(std::move(mesh));
    }
    for (const auto& n : model.nodes) {
        GltfNode node{n.name, read_transform(n), std::nullopt, {}};
        if (n.mesh >= 0 && static_cast<std::size_t>(n.mesh) < model.meshes.size())
            node.mesh = static_cast<std::size_t>(n.mesh);
        // Out-of-range children are dropped here, and root nodes below, so spawn_gltf_scene can
        // index `nodes` unchecked. Cycles pass through and are handled there.
        for (int c : n.children) {
            if (c >= 0 && static_cast<std::size_t>(c) < model.nodes.size())
                node.children.push_back(static_cast<std::size_t>(c));
        }
        doc.nodes.push_back(std::move(node));
    }
    for (const auto& s : model.scenes) {
        std::vector<std::size_t> roots;
        for (int n : s.nodes) {
            if (n >= 0 && static_cast<std::size_t>(n) < model.nodes.size())
                roots.push_back(static_cast<std::size_t>(n));
        }
        doc.scenes.push_back(std::move(roots));
    }
    // Stays empty when the file names no default scene or one past the list; the spawner then
    // tries scene 0.
    if (model.defaultScene >= 0 && static_cast<std::size_t>(model.defaultScene) < doc.scenes.size()) {
        doc.default_scene = static_cast<std::size_t>(model.defaultScene);
    }
    return doc;
}

}  // namespace ostrel
