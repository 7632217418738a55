// The standard codec against hand-written wire bytes: what the framework's side sends and
// expects, down to the padding.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flutter/standard_codec.hpp"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using Bytes = std::vector<std::uint8_t>;

TEST(HalcottStandardCodec, ValuesHaveTheirWireForm) {
    struct Case {
        EncodableValue value;
        Bytes bytes;
    };
    const Case cases[] = {
        {EncodableValue(), {0x00}},  // null
        {true, {0x01}},              // booleans are bare type bytes
        {false, {0x02}},
        {std::int32_t{-2}, {0x03, 0xfe, 0xff, 0xff, 0xff}},       // little-endian two's complement
        {std::int64_t{1} << 32, {0x04, 0, 0, 0, 0, 1, 0, 0, 0}},  // 64-bit ints stay 64-bit
        // A double is padded to a multiple of 8 from the start of the message.
        {1.5, {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0x3f}},
        {"", {0x07, 0x00}},                                             // the empty string still has its size
        {"\xc3\xa9", {0x07, 0x02, 0xc3, 0xa9}},                         // sizes count UTF-8 bytes, not characters
        {std::vector<std::uint8_t>{1, 255}, {0x08, 0x02, 0x01, 0xff}},  // bytes need no padding
        {std::vector<std::int32_t>{-1}, {0x09, 0x01, 0, 0, 0xff, 0xff, 0xff, 0xff}},  // padded to 4
        {std::vector<std::int64_t>{1}, {0x0a, 0x01, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {std::vector<float>{1.0f}, {0x0e, 0x01, 0, 0, 0, 0, 0x80, 0x3f}},
        {std::vector<double>{}, {0x0b, 0x00, 0, 0, 0, 0, 0, 0}},  // padded even with no elements
        {EncodableList{true, "a"}, {0x0c, 0x02, 0x01, 0x07, 0x01, 'a'}},
        // Inside a list the padding still counts from the message start, not the element.
        {EncodableList{1.5}, {0x0c, 0x01, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf8, 0x3f}},
        // Maps keep their entries in wire order; keys may be any value.
        {EncodableMap{{"k", EncodableValue()}, {std::int32_t{1}, EncodableList{}}},
         {0x0d, 0x02, 0x07, 0x01, 'k', 0x00, 0x03, 1, 0, 0, 0, 0x0c, 0x00}},
    };
    const flutter::StandardMessageCodec codec;
    for (const auto& [value, bytes] : cases) {
        EXPECT_EQ(codec.EncodeMessage(value), bytes) << testing::PrintToString(bytes);
        EXPECT_EQ(codec.DecodeMessage(bytes), value) << testing::PrintToString(bytes);
    }
}

TEST(HalcottStandardCodec, SizesGrowTheirPrefixAtTheLimits) {
    struct Case {
        std::size_t length;
        Bytes prefix;
    };
    const Case cases[] = {
        {253, {0x07, 0xfd}},                            // the largest one-byte size
        {254, {0x07, 0xfe, 0xfe, 0x00}},                // 254 itself needs the two-byte form
        {65535, {0x07, 0xfe, 0xff, 0xff}},              // the largest two-byte size
        {65536, {0x07, 0xff, 0x00, 0x00, 0x01, 0x00}},  // then four bytes
    };
    const flutter::StandardMessageCodec codec;
    for (const auto& [length, prefix] : cases) {
        const EncodableValue text(std::string(length, 'x'));
        const Bytes encoded = codec.EncodeMessage(text);
        ASSERT_EQ(encoded.size(), prefix.size() + length);
        EXPECT_EQ(Bytes(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(prefix.size())), prefix)
            << length;
        EXPECT_EQ(codec.DecodeMessage(encoded), text) << length;
    }
}

TEST(HalcottStandardCodec, RejectsWhatIsNotExactlyOneValue) {
    const Bytes cases[] = {
        {},                                          // no value at all
        {0x00, 0x00},                                // a second value after the first
        {0x05, 0x01, '1'},                           // the framework's big integers have no value here
        {0x0f},                                      // a type byte past the last known one
        {0x03, 0x01, 0x02},                          // an int32 cut short
        {0x06, 0, 0, 0},                             // a double cut off inside its padding
        {0x07, 0x05, 'a'},                           // fewer string bytes than its size says
        {0x07, 0xfe, 0x01},                          // a two-byte size cut short
        {0x0b, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0},  // 4G doubles claimed: refused, not allocated
        {0x0c, 0xff, 0xff, 0xff, 0xff, 0x7f},        // 2G list elements claimed in a few bytes
        {0x0d, 0x01, 0x00},                          // a map key without its value
    };
    const flutter::StandardMessageCodec codec;
    for (const auto& bytes : cases) {
        EXPECT_EQ(codec.DecodeMessage(bytes), std::nullopt) << testing::PrintToString(bytes);
    }
}

TEST(HalcottStandardCodec, NestingHasALimit) {
    const auto nested_lists = [](int depth) {
        Bytes bytes;
        for (int level = 0; level < depth; ++level) {
            bytes.push_back(0x0c);  // a list
            bytes.push_back(0x01);  // of one
        }
        bytes.push_back(0x00);
        return bytes;
    };
    const flutter::StandardMessageCodec codec;
    constexpr int kLimit = flutter::StandardMessageCodec::kMaxNesting;
    EXPECT_NE(codec.DecodeMessage(nested_lists(kLimit)), std::nullopt);
    EXPECT_EQ(codec.DecodeMessage(nested_lists(kLimit + 1)), std::nullopt);
}

TEST(HalcottStandardMethodCodec, CallsAreNameThenArguments) {
    const Bytes bytes = {0x07, 0x04, 'p', 'i', 'n', 'g', 0x0c, 0x01, 0x01};
    const flutter::MethodCall call("ping", EncodableList{true});
    const flutter::StandardMethodCodec codec;
    EXPECT_EQ(codec.EncodeMethodCall(call), bytes);
    EXPECT_EQ(codec.DecodeMethodCall(bytes), call);

    const Bytes not_calls[] = {
        {0x07, 0x04, 'p', 'i', 'n', 'g'},              // no arguments, not even null
        {0x00, 0x00},                                  // a name that is no string
        {0x07, 0x04, 'p', 'i', 'n', 'g', 0x00, 0x00},  // something after the arguments
    };
    for (const auto& message : not_calls) {
        EXPECT_EQ(codec.DecodeMethodCall(message), std::nullopt) << testing::PrintToString(message);
    }
}

TEST(HalcottStandardMethodCodec, AnswersAreEnvelopes) {
    const flutter::StandardMethodCodec codec;
    // Success: 0, then the result.
    EXPECT_EQ(codec.EncodeSuccessEnvelope("Windows "),
              (Bytes{0x00, 0x07, 0x08, 'W', 'i', 'n', 'd', 'o', 'w', 's', ' '}));
    // The envelope byte counts towards a double's padding.
    EXPECT_EQ(codec.EncodeSuccessEnvelope(1.0), (Bytes{0x00, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}));
    // Error: 1, then code, message and details.
    EXPECT_EQ(codec.EncodeErrorEnvelope("E", "m", EncodableValue()),
              (Bytes{0x01, 0x07, 0x01, 'E', 0x07, 0x01, 'm', 0x00}));
    // A missing message is null, not an empty string.
    EXPECT_EQ(codec.EncodeErrorEnvelope("E", std::nullopt, std::int32_t{5}),
              (Bytes{0x01, 0x07, 0x01, 'E', 0x00, 0x03, 0x05, 0, 0, 0}));
}

}  // namespace
