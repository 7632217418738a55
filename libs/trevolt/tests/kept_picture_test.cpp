#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "trevolt/kept_picture.hpp"

namespace {

// A 1366 x 768 picture: 4 196 352 bytes, so its last block of comparison is a ragged one.
std::vector<std::uint8_t> picture() {
    std::vector<std::uint8_t> bytes(std::size_t{1366} * 768 * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    return bytes;
}

TEST(KeptPicture, SaysEqualOnlyForTheSameBytesAndKeepsEachNewPictureWhole) {
    const auto base = picture();
    const std::size_t end = base.size();
    struct Case {
        const char* why;
        std::function<void(std::vector<std::uint8_t>&)> change;
        bool same;
    };
    const Case cases[] = {
        {"the same bytes again: a still source", [](auto&) {}, true},
        {"the first byte", [](auto& p) { ++p[0]; }, false},
        {"the last byte, in the ragged last block", [&](auto& p) { ++p[end - 1]; }, false},
        {"the last byte of the first block", [](auto& p) { ++p[16 * 1024 - 1]; }, false},
        {"the first byte of the second block", [](auto& p) { ++p[16 * 1024]; }, false},
        // Only what follows the first difference is copied: the later one must be in it too.
        {"an early and a late byte", [&](auto& p) { ++p[100], ++p[end - 5]; }, false},
        {"one pixel fewer (a resized source)", [](auto& p) { p.resize(p.size() - 4); }, false},
        {"one pixel more",
         [](auto& p) {
             p.insert(p.end(), {1, 2, 3, 4});
         },
         false},
        {"a source gone black", [](auto& p) { std::fill(p.begin(), p.end(), 0); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        trevolt::KeptPicture kept;
        EXPECT_FALSE(kept.same_as_kept(base));  // nothing kept yet: the first frame always goes
        auto next = base;
        c.change(next);
        EXPECT_EQ(kept.same_as_kept(next), c.same);
        // The new picture is the one kept now, every byte of it.
        EXPECT_TRUE(kept.same_as_kept(next));
        EXPECT_EQ(kept.same_as_kept(base), c.same);
        EXPECT_TRUE(kept.same_as_kept(base));
    }
}

}  // namespace
