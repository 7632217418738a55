#pragma once
// Grabbed X pixels to four bytes per pixel, in one pass.

#include <cstddef>
#include <cstdint>
#include <span>

namespace trevolt {

// How a grabbed 32-bit pixel is laid out: where each 8-bit channel sits in the pixel value,
// and whether the value is stored least significant byte first.
struct SourceLayout {
    std::uint32_t red_shift = 16;
    std::uint32_t green_shift = 8;
    std::uint32_t blue_shift = 0;
    bool lsb_first = true;
    friend bool operator==(const SourceLayout&, const SourceLayout&) = default;
};

enum class OutputOrder : std::uint8_t { Bgra, Rgba };

// Writes `width` × `height` pixels to `out` (rows packed, 4 bytes a pixel) from rows of
// `stride` bytes in `in`, in `order`, alpha 255. `out` holds width × height × 4 bytes.
void convert_pixels(const std::uint8_t* in, std::size_t stride, std::uint32_t width, std::uint32_t height,
                    SourceLayout layout, OutputOrder order, std::uint8_t* out);

}  // namespace trevolt
