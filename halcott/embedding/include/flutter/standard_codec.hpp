#pragma once
// The standard codec's wire form, byte for byte what the framework's side writes and reads.
//
// A value is one type byte followed by its payload. Sizes and counts take one byte below 254,
// else 254 and two bytes, else 255 and four bytes. Numbers are little-endian; doubles and the
// 4- and 8-byte element lists are padded with zeros so that their data starts at a multiple of
// its element size, counted from the first byte of the whole message.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flutter/encodable_value.hpp"
#include "flutter/method_call.hpp"

namespace flutter {

using ByteSpan = std::span<const std::uint8_t>;

// One value per message.
class StandardMessageCodec {
public:
    std::vector<std::uint8_t> EncodeMessage(const EncodableValue& value) const;

    // Nothing when the bytes are not exactly one well-formed value: truncated, of an unknown
    // type, followed by more bytes, or nested deeper than `kMaxNesting`.
    std::optional<EncodableValue> DecodeMessage(ByteSpan message) const;

    // Far beyond what any real call carries; it keeps a hostile message from exhausting the
    // stack of the thread that decodes it.
    static constexpr int kMaxNesting = 512;
};

// Method calls are two values in a row, the name (a string) and the arguments. Answers are an
// envelope: 0 and the result, or 1 and the error's code, message (or null) and details. A call
// the receiver does not implement is answered with no bytes at all.
class StandardMethodCodec {
public:
    std::vector<std::uint8_t> EncodeMethodCall(const MethodCall& call) const;
    std::optional<MethodCall> DecodeMethodCall(ByteSpan message) const;

    std::vector<std::uint8_t> EncodeSuccessEnvelope(const EncodableValue& result) const;
    std::vector<std::uint8_t> EncodeErrorEnvelope(const std::string& code, const std::optional<std::string>& message,
                                                  const EncodableValue& details) const;
};

}  // namespace flutter
