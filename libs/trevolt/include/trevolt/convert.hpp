#pragma once
// Grabbed X pixels to four bytes per pixel, in one pass at the speed of a memory copy.
//
// Every supported layout is a byte shuffle of each 32-bit pixel followed by alpha forced to
// 255, so the work is done 16 or 32 bytes at a time with the processor's byte shuffle
// (SSSE3 or AVX2, chosen at run time by what the processor has), with a portable loop for
// everything else. A frame costs the same in every build type, not only where the compiler
// happens to vectorise a plain loop.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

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
// `stride` bytes in `in`, in `order`, alpha 255. `out` holds width × height × 4 bytes and
// either does not overlap `in` or is `in` itself with `stride` = width × 4 (in place).
void convert_pixels(const std::uint8_t* in, std::size_t stride, std::uint32_t width, std::uint32_t height,
                    SourceLayout layout, OutputOrder order, std::uint8_t* out);

// Red and blue change places in every whole 4-byte pixel of `bytes`, in place; alpha stays,
// and a ragged tail of 1 to 3 bytes is left as it is. For frames asked for in red, green,
// blue, alpha order that are shown through a blue, green, red, alpha image.
void swap_red_blue(std::span<std::uint8_t> bytes);

// The ways the conversion can run. `Portable` runs on any processor.
enum class ConvertKernel : std::uint8_t { Portable, Ssse3, Avx2 };

// "portable", "ssse3", "avx2".
std::string_view text(ConvertKernel kernel);

// The kernels this processor runs, `Portable` first and the fastest last.
std::vector<ConvertKernel> available_kernels();

// The fastest of them: the one `convert_pixels` and `swap_red_blue` use.
ConvertKernel fastest_kernel();

// The same conversions on a chosen kernel, for comparing kernels (tests, benchmarks). A
// kernel this processor lacks runs as `Portable`.
void convert_pixels(ConvertKernel kernel, const std::uint8_t* in, std::size_t stride, std::uint32_t width,
                    std::uint32_t height, SourceLayout layout, OutputOrder order, std::uint8_t* out);
void swap_red_blue(ConvertKernel kernel, std::span<std::uint8_t> bytes);

}  // namespace trevolt
