#pragma once
// The values a method channel carries: exactly the kinds the standard codec has a wire form for.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace flutter {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;

// Entries in wire order rather than a sorted map: the codec then gives back exactly the bytes it
// was given, and keys may be any value, including kinds without a natural order (doubles, lists).
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;

// The order of alternatives is free; the wire type of each is chosen by the codec, not by index.
using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                                      std::vector<std::uint8_t>, std::vector<std::int32_t>, std::vector<std::int64_t>,
                                      std::vector<float>, std::vector<double>, EncodableList, EncodableMap>;

class EncodableValue : public EncodableVariant {
public:
    using EncodableVariant::EncodableVariant;

    EncodableValue() = default;
    // Without this a string literal would have to be spelled std::string to become a string.
    EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}  // NOLINT: implicit on purpose

    bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }

    bool operator==(const EncodableValue& other) const {
        return static_cast<const EncodableVariant&>(*this) == static_cast<const EncodableVariant&>(other);
    }
};

}  // namespace flutter
