#include <gtest/gtest.h>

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
        {{16, 8, 0, false}, {0x00, 0x11, 0x22, 0x33}, OutputOrder::Bgra, {0x33, 0x22, 0x11, 0xFF}},  // big-endian server
        {{0, 8, 16, true}, {0x11, 0x22, 0x33, 0x00}, OutputOrder::Rgba, {0x11, 0x22, 0x33, 0xFF}},   // red in the low byte
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out(4);
        trevolt::convert_pixels(c.in.data(), 4, 1, 1, c.layout, c.order, out.data());
        EXPECT_EQ(out, c.out);
    }
}

TEST(ConvertPixels, DropsRowPaddingAndKeepsRowsInOrder) {
    // Two rows of two pixels with four bytes of padding after each row.
    const std::vector<std::uint8_t> in = {1, 2, 3, 0, 4, 5, 6, 0, 9, 9, 9, 9,  //
                                          7, 8, 9, 0, 10, 11, 12, 0, 9, 9, 9, 9};
    std::vector<std::uint8_t> out(16);
    trevolt::convert_pixels(in.data(), 12, 2, 2, {}, OutputOrder::Bgra, out.data());
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
}

}  // namespace
