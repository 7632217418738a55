#include "trevolt/convert.hpp"

#include <cstring>

namespace trevolt {

namespace {

// The common case, a little-endian server with red, green, blue in bytes 2, 1, 0: one load,
// one shuffle, one store per pixel. The rows never overlap, and saying so (restrict, whole
// words) is what lets the compiler turn the loop into vector code near the speed of a copy.
void convert_row_native(const std::uint8_t* __restrict in, std::uint32_t width, OutputOrder order,
                        std::uint8_t* __restrict out) {
    if (order == OutputOrder::Bgra) {
        for (std::uint32_t i = 0; i < width; ++i) {
            std::uint32_t p;
            std::memcpy(&p, in + 4 * std::size_t{i}, 4);
            p |= 0xFF000000u;
            std::memcpy(out + 4 * std::size_t{i}, &p, 4);
        }
    } else {
        for (std::uint32_t i = 0; i < width; ++i) {
            std::uint32_t p;
            std::memcpy(&p, in + 4 * std::size_t{i}, 4);
            p = ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu) | 0xFF000000u;
            std::memcpy(out + 4 * std::size_t{i}, &p, 4);
        }
    }
}

void convert_row_general(const std::uint8_t* in, std::uint32_t width, SourceLayout layout, OutputOrder order,
                         std::uint8_t* out) {
    for (std::uint32_t i = 0; i < width; ++i) {
        const std::uint8_t* b = in + 4 * i;
        const std::uint32_t p = layout.lsb_first
                                    ? std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                                          std::uint32_t{b[3]} << 24
                                    : std::uint32_t{b[3]} | std::uint32_t{b[2]} << 8 | std::uint32_t{b[1]} << 16 |
                                          std::uint32_t{b[0]} << 24;
        const auto r = static_cast<std::uint8_t>(p >> layout.red_shift);
        const auto g = static_cast<std::uint8_t>(p >> layout.green_shift);
        const auto bl = static_cast<std::uint8_t>(p >> layout.blue_shift);
        std::uint8_t* o = out + 4 * i;
        o[0] = order == OutputOrder::Bgra ? bl : r;
        o[1] = g;
        o[2] = order == OutputOrder::Bgra ? r : bl;
        o[3] = 0xFF;
    }
}

}  // namespace

void convert_pixels(const std::uint8_t* in, std::size_t stride, std::uint32_t width, std::uint32_t height,
                    SourceLayout layout, OutputOrder order, std::uint8_t* out) {
    const bool native = layout == SourceLayout{};
    const std::size_t out_stride = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = in + y * stride;
        std::uint8_t* dst = out + y * out_stride;
        if (native) {
            convert_row_native(row, width, order, dst);
        } else {
            convert_row_general(row, width, layout, order, dst);
        }
    }
}

}  // namespace trevolt
