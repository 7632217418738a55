#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "trevolt/convert.hpp"

namespace {

using trevolt::OutputOrder;
using trevolt::SourceLayout;

TEST(ConvertPixels, KeepsTheByteOrderOfEachFormatAndForcesAlpha) {
    // One pixel as X stores it: red 0x11, green 0x22, blue 0x33, and a stray top byte.
    struct Case {
        SourceLayout layout;
        std::vector<std::uint8_t> in;
        OutputOrder order;
        std::vector<std::uint8_t> out;
    };
    const Case cases[] = {
        {{}, {0x33, 0x22, 0x11, 0x00}, OutputOrder::Bgra, {0x33, 0x22, 0x11, 0xFF}},  // pixel format 3
        {{}, {0x33, 0x22, 0x11, 0x00}, OutputOrder::Rgba, {0x11, 0x22, 0x33, 0xFF}},  // every other format
        {{}, {0x33, 0x22, 0x11, 0x7F}, OutputOrder::Rgba, {0x11, 0x22, 0x33, 0xFF}},  // a 32-bit window's alpha
        {{16, 8, 0, false},
         {0x00, 0x11, 0x22, 0x33},
         OutputOrder::Bgra,
         {0x33, 0x22, 0x11, 0xFF}},  // big-endian server
        {{0, 8, 16, true},
         {0x11, 0x22, 0x33, 0x00},
         OutputOrder::Rgba,
         {0x11, 0x22, 0x33, 0xFF}},  // red in the low byte
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out(4);
        trevolt::convert_pixels(c.in.data(), 4, 1, 1, c.layout, c.order, out.data());
        EXPECT_EQ(out, c.out);
    }
}

TEST(ConvertPixels, DropsRowPaddingAndKeepsRowsInOrder) {
    // Two rows of two pixels with four bytes of padding after each row.
    const std::vector<std::uint8_t> in = {1, 2, 3, 0, 4,  5,  6,  0, 9, 9, 9, 9,  //
                                          7, 8, 9, 0, 10, 11, 12, 0, 9, 9, 9, 9};
    std::vector<std::uint8_t> out(16);
    trevolt::convert_pixels(in.data(), 12, 2, 2, {}, OutputOrder::Bgra, out.data());
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
}

// ---- every kernel against a reference ---------------------------------------------------------

// The conversion spelled out channel by channel, as plainly as it can be written.
std::vector<std::uint8_t> reference(const std::uint8_t* in, std::size_t stride, std::uint32_t width,
                                    std::uint32_t height, SourceLayout layout, OutputOrder order) {
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* b = in + y * stride + x * 4;
            std::uint32_t p = 0;
            for (int k = 0; k < 4; ++k) p |= std::uint32_t{b[layout.lsb_first ? k : 3 - k]} << (8 * k);
            const std::uint8_t r = (p >> layout.red_shift) & 0xFF, g = (p >> layout.green_shift) & 0xFF,
                               bl = (p >> layout.blue_shift) & 0xFF;
            if (order == OutputOrder::Bgra) {
                out.insert(out.end(), {bl, g, r, 0xFF});
            } else {
                out.insert(out.end(), {r, g, bl, 0xFF});
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(random());
    return v;
}

std::string describe(trevolt::ConvertKernel kernel, std::uint32_t width, std::uint32_t height, std::size_t pad,
                     std::size_t offset) {
    return std::string(trevolt::text(kernel)) + " " + std::to_string(width) + "x" + std::to_string(height) + " pad " +
           std::to_string(pad) + " offset " + std::to_string(offset);
}

TEST(ConvertPixels, EveryKernelMatchesTheReferenceOnAnyShapeAndAlignment) {
    const auto kernels = trevolt::available_kernels();
    ASSERT_EQ(kernels.front(), trevolt::ConvertKernel::Portable);  // the fall-back always runs
    EXPECT_EQ(trevolt::fastest_kernel(), kernels.back());
    const SourceLayout layouts[] = {
        {},                 // the usual little-endian server
        {16, 8, 0, false},  // big-endian server
        {0, 8, 16, true},   // red in the low byte
        {8, 16, 24, true},  // channels in the top three bytes
        {4, 12, 20, true},  // channels off byte boundaries: converted channel by channel
    };
    // Widths on both sides of every vector step (4, 8, 16, 32 pixels); row padding of none, a
    // pixel, a ragged 3 bytes and a cache line and more; buffers starting off any alignment.
    const std::uint32_t widths[] = {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 65, 127};
    const std::uint32_t heights[] = {1, 2, 5};
    const std::size_t pads[] = {0, 3, 4, 68};
    const std::size_t offsets[] = {0, 1, 3, 17};
    constexpr std::size_t kGuard = 64;
    // One source for every case (the largest needs under 3 KB): making it per case would cost
    // more than the conversions checked.
    const auto source = noise(4096, 131);
    for (const auto kernel : kernels) {
        for (const auto& layout : layouts) {
            for (const auto order : {OutputOrder::Bgra, OutputOrder::Rgba}) {
                for (const auto width : widths) {
                    for (const auto height : heights) {
                        for (const auto pad : pads) {
                            for (const auto offset : offsets) {
                                const std::size_t stride = std::size_t{width} * 4 + pad;
                                const std::size_t out_bytes = std::size_t{width} * height * 4;
                                ASSERT_LE(offset + stride * height, source.size());
                                const std::uint8_t* in = source.data();
                                // Guard bytes around the output catch a store past either end.
                                std::vector<std::uint8_t> out(kGuard + offset + out_bytes + kGuard, 0xEE);
                                trevolt::convert_pixels(kernel, in + offset, stride, width, height, layout, order,
                                                        out.data() + kGuard + offset);
                                const auto expected = reference(in + offset, stride, width, height, layout, order);
                                const auto begin = out.begin() + static_cast<std::ptrdiff_t>(kGuard + offset);
                                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), begin))
                                    << describe(kernel, width, height, pad, offset);
                                ASSERT_TRUE(std::all_of(out.begin(), begin, [](auto b) { return b == 0xEE; }) &&
                                            std::all_of(begin + static_cast<std::ptrdiff_t>(out_bytes), out.end(),
                                                        [](auto b) { return b == 0xEE; }))
                                    << describe(kernel, width, height, pad, offset) << ": wrote outside the frame";
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(ConvertPixels, InPlaceConversionMatchesTheReference) {
    for (const auto kernel : trevolt::available_kernels()) {
        for (const std::uint32_t width : {5u, 33u, 100u}) {
            const std::uint32_t height = 3;
            auto pixels = noise(std::size_t{width} * height * 4, width);
            const auto expected = reference(pixels.data(), width * 4, width, height, {}, OutputOrder::Rgba);
            trevolt::convert_pixels(kernel, pixels.data(), width * 4, width, height, {}, OutputOrder::Rgba,
                                    pixels.data());
            EXPECT_EQ(pixels, expected) << describe(kernel, width, height, 0, 0);
        }
    }
}

TEST(SwapRedBlue, SwapsWholePixelsInPlaceAndLeavesAlphaAndARaggedTail) {
    for (const auto kernel : trevolt::available_kernels()) {
        // Lengths around each vector step, ragged ones included, at several alignments.
        for (std::size_t length = 0; length <= 140; ++length) {
            for (const std::size_t offset : {0u, 1u, 2u, 3u}) {
                auto buffer = noise(offset + length, static_cast<std::uint32_t>(length));
                auto expected = buffer;
                for (std::size_t i = offset; i + 4 <= offset + length; i += 4) std::swap(expected[i], expected[i + 2]);
                trevolt::swap_red_blue(kernel, std::span(buffer).subspan(offset));
                ASSERT_EQ(buffer, expected) << trevolt::text(kernel) << " length " << length << " offset " << offset;
            }
        }
    }
}

}  // namespace
