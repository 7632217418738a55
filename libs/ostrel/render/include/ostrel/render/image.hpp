#pragma once
// Images: pixels in memory that the renderer mirrors into textures. An image is uploaded
// when it is created and again only after it was written (`Assets::get_mut`).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_buffer.hpp"

#include <glm/vec2.hpp>

namespace ostrel {

enum class TextureFormat : std::uint8_t {
    Bgra8UnormSrgb,  // captured desktop frames come in this byte order
    Rgba8UnormSrgb,
    Bgra8Unorm,
    Rgba8Unorm,
    R8Unorm,
};

std::size_t bytes_per_pixel(TextureFormat format);
bool is_srgb(TextureFormat format);

struct Image {
    std::string label;
    glm::uvec2 size{0};
    TextureFormat format = TextureFormat::Rgba8UnormSrgb;
    // Rows top to bottom, no padding. A captured frame's bytes come in as they were grabbed
    // (a shared-memory segment), and go up to the texture from there.
    common::ByteBuffer data;

    // Every pixel set to `pixel` (its first bytes_per_pixel bytes).
    static Image filled(glm::uvec2 size, TextureFormat format, std::array<std::uint8_t, 4> pixel);

    // Sets the size; the pixel data grows with zero bytes or is cut to the new length.
    void resize(glm::uvec2 new_size);
    std::size_t byte_len() const { return std::size_t{size.x} * size.y * bytes_per_pixel(format); }
};

}  // namespace ostrel
