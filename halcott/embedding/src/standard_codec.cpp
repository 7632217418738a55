/*
 * Translates values to and from the standard wire form, and builds method calls and answer
 * envelopes from them. Encoding visits the value's variant and appends to one Writer, recursing
 * for lists and maps. Decoding runs ReadValue over one Reader, whose failure flag is checked once
 * the whole message has been read. A whole message must go through a single Writer or Reader,
 * because padding is counted from its first byte.
 */
#include "flutter/standard_codec.hpp"

#include <bit>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace flutter {
namespace {

// These numbers are the type bytes themselves, cast straight to and from the wire, so changing one
// breaks the exchange with the other side.
enum class WireType : std::uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    // 5 is the framework's hex-text form of integers beyond 64 bits; no value here can hold one.
    kFloat64 = 6,
    kString = 7,
    kUint8List = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
    kFloat32List = 14,
};

// The unsigned integer of the same width as an element, for writing its bits little-endian.
template <typename T>
using BitsOf =
    std::conditional_t<sizeof(T) == 1, std::uint8_t, std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>;

class Writer {
public:
    void Type(WireType type) { bytes_.push_back(static_cast<std::uint8_t>(type)); }

    template <std::unsigned_integral U>
    void Unsigned(U value) {
        for (std::size_t i = 0; i < sizeof(U); ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }

    // Picks the shortest form: 253 is the single byte 253, while 300 (0x012c) becomes 254, 44, 1.
    // The values 254 and 255 cannot stand for themselves, since as a first byte they announce the
    // longer forms.
    void Size(std::size_t size) {
        if (size < 254) {
            bytes_.push_back(static_cast<std::uint8_t>(size));
        } else if (size <= 0xffff) {
            bytes_.push_back(254);
            Unsigned(static_cast<std::uint16_t>(size));
        } else if (size <= 0xffffffff) {
            bytes_.push_back(255);
            Unsigned(static_cast<std::uint32_t>(size));
        } else {
            // The wire form has no way to say it; sending a wrong size would corrupt the stream.
            std::fprintf(stderr, "standard codec: %zu elements do not fit a message\n", size);
            std::abort();
        }
    }

    // For a double alone in a message, the type byte leaves the length at 1, so seven zeros follow
    // and the data starts at 8. Behind an envelope byte the length is 2 and six zeros do.
    void Align(std::size_t alignment) {
        while (bytes_.size() % alignment != 0) {
            bytes_.push_back(0);
        }
    }

    template <typename T>
    void Elements(const std::vector<T>& elements) {
        Size(elements.size());
        // Padding comes after the size and is written even for an empty list: an empty int32 list
        // is 9, 0 and two zeros. Reader::Elements has to skip the same bytes.
        Align(sizeof(T));
        for (const T element : elements) {
            Unsigned(std::bit_cast<BitsOf<T>>(element));
        }
    }

    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Declared early because the list and map overloads below call it for their elements, and it calls
// them in turn.
void WriteValue(Writer& out, const EncodableValue& value);

void Write(Writer& out, std::monostate) { out.Type(WireType::kNull); }
void Write(Writer& out, bool value) { out.Type(value ? WireType::kTrue : WireType::kFalse); }
void Write(Writer& out, std::int32_t value) {
    out.Type(WireType::kInt32);
    out.Unsigned(std::bit_cast<std::uint32_t>(value));
}
void Write(Writer& out, std::int64_t value) {
    out.Type(WireType::kInt64);
    out.Unsigned(std::bit_cast<std::uint64_t>(value));
}
void Write(Writer& out, double value) {
    out.Type(WireType::kFloat64);
    out.Align(8);
    out.Unsigned(std::bit_cast<std::uint64_t>(value));
}
void Write(Writer& out, const std::string& text) {
    out.Type(WireType::kString);
    // The size counts bytes, not characters.
    out.Size(text.size());
    for (const char c : text) {
        out.Unsigned(static_cast<std::uint8_t>(c));
    }
}
void Write(Writer& out, const std::vector<std::uint8_t>& list) {
    out.Type(WireType::kUint8List);
    out.Elements(list);
}
void Write(Writer& out, const std::vector<std::int32_t>& list) {
    out.Type(WireType::kInt32List);
    out.Elements(list);
}
void Write(Writer& out, const std::vector<std::int64_t>& list) {
    out.Type(WireType::kInt64List);
    out.Elements(list);
}
void Write(Writer& out, const std::vector<float>& list) {
    out.Type(WireType::kFloat32List);
    out.Elements(list);
}
void Write(Writer& out, const std::vector<double>& list) {
    out.Type(WireType::kFloat64List);
    out.Elements(list);
}
void Write(Writer& out, const EncodableList& list) {
    out.Type(WireType::kList);
    out.Size(list.size());
    for (const auto& element : list) {
        WriteValue(out, element);
    }
}
void Write(Writer& out, const EncodableMap& map) {
    out.Type(WireType::kMap);
    out.Size(map.size());
    for (const auto& [key, value] : map) {
        WriteValue(out, key);
        WriteValue(out, value);
    }
}

void WriteValue(Writer& out, const EncodableValue& value) {
    // The overload is chosen by the alternative's exact type, so an int32 and an int64 of equal
    // value are written differently.
    std::visit([&out](const auto& alternative) { Write(out, alternative); },
               static_cast<const EncodableVariant&>(value));
}

// Reads with a sticky failure: once anything is missing or wrong every later read yields
// zeros, so the decoder can read straight on and check once at the end. Counts are checked
// against the bytes left before anything is allocated for them.
class Reader {
public:
    explicit Reader(ByteSpan bytes) : bytes_(bytes) {}

    bool failed() const { return failed_; }
    bool AtEnd() const { return position_ == bytes_.size(); }
    std::size_t Remaining() const { return bytes_.size() - position_; }
    void Fail() { failed_ = true; }

    std::uint8_t Byte() { return Unsigned<std::uint8_t>(); }

    template <std::unsigned_integral U>
    U Unsigned() {
        const ByteSpan bytes = Take(sizeof(U));
        U value = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The byte is widened to U before the shift, as shifting an int by 32 or more would be
            // undefined. After a failed Take the span is empty, the loop does not run and the
            // value stays 0.
            value = static_cast<U>(value | static_cast<U>(static_cast<U>(bytes[i]) << (8 * i)));
        }
        return value;
    }

    // Longer forms are accepted for small sizes as well: 254, 5, 0 reads as 5.
    std::size_t Size() {
        const std::uint8_t first = Byte();
        if (first < 254) {
            return first;
        }
        return first == 254 ? Unsigned<std::uint16_t>() : Unsigned<std::uint32_t>();
    }

    // A size or count that claims more items of `item_bytes` each than the message still has.
    bool Exceeds(std::size_t count, std::size_t item_bytes) {
        // Dividing avoids the overflow that `count * item_bytes` could have. With 10 bytes left
        // and 4-byte items, 10 / 4 is 2, so a count of 3 fails.
        if (count > Remaining() / item_bytes) {
            Fail();
        }
        return failed_;
    }

    // At position 2 with alignment 4 this skips 2 bytes. The outer remainder turns a full step
    // into 0 when the position is already aligned. The skipped bytes are not compared with zero.
    void Align(std::size_t alignment) { Take((alignment - position_ % alignment) % alignment); }

    // The one place where the position moves, so the bounds check here covers every read. A failed
    // call consumes nothing, and the span it returns points into the message rather than owning a
    // copy.
    ByteSpan Take(std::size_t count) {
        if (failed_ || count > Remaining()) {
            Fail();
            return {};
        }
        const ByteSpan taken = bytes_.subspan(position_, count);
        position_ += count;
        return taken;
    }

    template <typename T>
    std::vector<T> Elements() {
        const std::size_t count = Size();
        Align(sizeof(T));
        if (Exceeds(count, sizeof(T))) {
            return {};
        }
        std::vector<T> elements;
        elements.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            elements.push_back(std::bit_cast<T>(Unsigned<BitsOf<T>>()));
        }
        return elements;
    }

private:
    ByteSpan bytes_;
    std::size_t position_ = 0;
    bool failed_ = false;
};

EncodableValue ReadValue(Reader& in, int depth) {
    // The outermost value has depth 0, so depth 512 is still read and 513 fails. The byte read
    // next then yields 0 and the check below returns.
    if (depth > StandardMessageCodec::kMaxNesting) {
        in.Fail();
    }
    const std::uint8_t type = in.Byte();
    // Needed because a failed read gives 0, which would otherwise pass for a null value.
    if (in.failed()) {
        return {};
    }
    switch (static_cast<WireType>(type)) {
        case WireType::kNull: return {};
        case WireType::kTrue: return true;
        case WireType::kFalse: return false;
        case WireType::kInt32: return std::bit_cast<std::int32_t>(in.Unsigned<std::uint32_t>());
        case WireType::kInt64: return std::bit_cast<std::int64_t>(in.Unsigned<std::uint64_t>());
        case WireType::kFloat64: in.Align(8); return std::bit_cast<double>(in.Unsigned<std::uint64_t>());
        case WireType::kString: {
            const ByteSpan text = in.Take(in.Size());
            return std::string(text.begin(), text.end());
        }
        case WireType::kUint8List: return in.Elements<std::uint8_t>();
        case WireType::kInt32List: return in.Elements<std::int32_t>();
        case WireType::kInt64List: return in.Elements<std::int64_t>();
        case WireType::kFloat32List: return in.Elements<float>();
        case WireType::kFloat64List: return in.Elements<double>();
        case WireType::kList: {
            const std::size_t count = in.Size();
            EncodableList list;
            if (in.Exceeds(count, 1)) {  // every element takes at least its type byte
                return {};
            }
            list.reserve(count);
            // Stopping at the first failure avoids filling the list with nulls for the rest of the
            // count.
            for (std::size_t i = 0; i < count && !in.failed(); ++i) {
                list.push_back(ReadValue(in, depth + 1));
            }
            return list;
        }
        case WireType::kMap: {
            const std::size_t count = in.Size();
            EncodableMap map;
            if (in.Exceeds(count, 2)) {  // a key and a value, a type byte each at least
                return {};
            }
            map.reserve(count);
            for (std::size_t i = 0; i < count && !in.failed(); ++i) {
                // Key and value are read in separate statements because the order in which
                // function arguments are evaluated is not fixed; within one call they could be
                // swapped.
                EncodableValue key = ReadValue(in, depth + 1);
                EncodableValue value = ReadValue(in, depth + 1);
                // Entries are appended as they come, so they keep the message's order and a
                // repeated key is not merged.
                map.emplace_back(std::move(key), std::move(value));
            }
            return map;
        }
    }
    // Type byte 5 ends up here too, since it has no case above.
    in.Fail();  // a type byte this codec does not know
    return {};
}

}  // namespace

std::vector<std::uint8_t> StandardMessageCodec::EncodeMessage(const EncodableValue& value) const {
    Writer out;
    WriteValue(out, value);
    return out.Take();
}

std::optional<EncodableValue> StandardMessageCodec::DecodeMessage(ByteSpan message) const {
    Reader in(message);
    EncodableValue value = ReadValue(in, 0);
    // Both tests are needed: a failure may leave the position anywhere, and a good value may be
    // followed by stray bytes.
    if (in.failed() || !in.AtEnd()) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::uint8_t> StandardMethodCodec::EncodeMethodCall(const MethodCall& call) const {
    Writer out;
    // A plain string gives the same bytes as a string value: "ping" with null arguments is 7, 4,
    // the four letters and 0.
    Write(out, call.method_name());
    WriteValue(out, call.arguments());
    return out.Take();
}

std::optional<MethodCall> StandardMethodCodec::DecodeMethodCall(ByteSpan message) const {
    Reader in(message);
    EncodableValue name = ReadValue(in, 0);
    EncodableValue arguments = ReadValue(in, 0);
    auto* method_name = std::get_if<std::string>(&name);
    // The checks can wait until both values are read, because reading on after a failure is
    // harmless. A well-formed first value that is not a string is refused as well.
    if (in.failed() || !in.AtEnd() || method_name == nullptr) {
        return std::nullopt;
    }
    return MethodCall(std::move(*method_name), std::move(arguments));
}

std::vector<std::uint8_t> StandardMethodCodec::EncodeSuccessEnvelope(const EncodableValue& result) const {
    Writer out;
    // The envelope byte goes through the same Writer so that padding counts it: a double result is
    // 0, 6, six zeros and eight data bytes, 16 in all.
    out.Unsigned(std::uint8_t{0});
    WriteValue(out, result);
    return out.Take();
}

std::vector<std::uint8_t> StandardMethodCodec::EncodeErrorEnvelope(const std::string& code,
                                                                   const std::optional<std::string>& message,
                                                                   const EncodableValue& details) const {
    Writer out;
    out.Unsigned(std::uint8_t{1});
    Write(out, code);
    if (message) {
        Write(out, *message);
    } else {
        // An absent message is written as null to keep its place, since the three parts are told
        // apart only by order. An empty string stays distinct from it.
        Write(out, std::monostate{});
    }
    WriteValue(out, details);
    return out.Take();
}

}  // namespace flutter
