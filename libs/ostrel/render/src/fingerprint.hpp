#pragma once
// A running 64-bit FNV-1a hash over the bytes of what a frame draws. Two frames with the same
// fingerprint draw the same pixels, so the second need not be drawn at all.

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace ostrel::detail {

class Fingerprint {
public:
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ ^= p[i];
            hash_ *= 0x100000001b3ULL;
        }
    }
    // A value of plain bytes (numbers, vectors, matrices); no padding may sit inside.
    template <class T>
    Fingerprint& add(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(&value, sizeof value);
        return *this;
    }
    template <class T>
    Fingerprint& add_all(std::span<const T> values) {
        static_assert(std::is_trivially_copyable_v<T>);
        add(values.size());
        bytes(values.data(), values.size_bytes());
        return *this;
    }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

}  // namespace ostrel::detail
