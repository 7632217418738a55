/*
 * Converts C++ values to and from JSON, and to debug text, through a Codec specialization chosen
 * at compile time from the value's type. Containers recurse into the codecs of their elements and
 * hand the same Parser or Writer down, so a failure at any depth travels up as a plain false. Map
 * keys take a separate path through MapKey, because JSON allows only strings there. A failed read
 * may leave `out` half filled and a failed write leaves its arrays and objects open, so callers
 * must drop the result on false.
 */
#pragma once
// Codec<T>: how one C++ type is read, written and shown in debug text.
//
//   static bool read(Parser&, T& out);      false: the parser holds the error
//   static bool write(Writer&, const T&);   false: the writer holds the error
//   static void debug(std::string&, const T&);
//
// Provided here for bool, the integer and float types, std::string, std::optional,
// std::vector, std::array, std::pair, std::tuple, std::map and std::unordered_map (keys
// that are strings or unit enums), and every type with a description (describe.hpp).
// A type with a form of its own specializes Codec directly.

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "corvell/json/codec_support.hpp"
#include "corvell/json/describe.hpp"
#include "corvell/json/described_codec.hpp"
#include "corvell/json/parser.hpp"
#include "corvell/json/text.hpp"
#include "corvell/json/writer.hpp"

namespace corvell::json {

namespace detail {

// ---- numbers ----------------------------------------------------------------------------

template <class T>
constexpr std::string_view integer_name() {
    // Chosen by size and sign, not by the C++ type's name, so `long` is "i64" where it has 8 bytes
    // and "i32" where it has 4. The name ends up in error messages as the expected type.
    if constexpr (std::is_signed_v<T>) {
        return sizeof(T) == 1 ? "i8" : sizeof(T) == 2 ? "i16" : sizeof(T) == 4 ? "i32" : "i64";
    } else {
        return sizeof(T) == 1 ? "u8" : sizeof(T) == 2 ? "u16" : sizeof(T) == 4 ? "u32" : "u64";
    }
}

// The JSON number at the parser, or the error for anything else.
inline bool read_number(Parser& p, Number& n, std::string_view expecting) {
    // Only looks at the next character without consuming it, with -1 for the end of input. A
    // number must start with a minus or a digit, so `+1` and `.5` are reported as a wrong type and
    // do not reach parse_number.
    const int c = p.skip_whitespace();
    if (c == -1) return p.fail_at_peek("EOF while parsing a value");
    if (c != '-' && (c < '0' || c > '9')) return p.invalid_type(expecting);
    return p.parse_number(n);
}

// The nearest 32-bit value, or nothing for a number that would round to infinity (done by
// hand, the cast being undefined out of range). Such a number is refused rather than
// stored as infinity: a settings file holding one could never be saved again.
inline std::optional<float> narrow_to_f32(double d) {
    constexpr double rounds_to_infinity = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
    // The bound lies halfway between the largest float, 2^128 - 2^104, and 2^128. A tie rounds to
    // the even neighbour, here the one that overflows, hence >= and not >. So 3.4028236e38 is
    // refused.
    if (std::fabs(d) >= rounds_to_infinity) return std::nullopt;
    // Between the largest float and the bound the nearest float is still the largest one:
    // 3.4028235e38 lands here. It is returned by hand because the cast below is not defined for
    // it.
    if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
        return d < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    }
    return static_cast<float>(d);
}

// bool has its own codec, and the character types are kept out so that a char is not silently
// written as a number. signed char and unsigned char stay in, so std::int8_t and std::uint8_t work
// as integers.
template <class T>
concept json_integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                       !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t> &&
                       !std::same_as<T, wchar_t>;

// Left undefined for other key types, so a map keyed by, say, int fails to compile rather than at
// run time.
template <class K>
struct MapKey;

template <>
struct MapKey<std::string> {
    // Takes the text out of `key`; MapCodec uses that string afterwards only as the buffer for the
    // next key.
    static bool read(Parser&, std::string& key, std::string& out) {
        out = std::move(key);
        return true;
    }
    // The view points into k, so it must be used while the map entry is alive and unchanged.
    static std::string_view name(const std::string& k) { return k; }
    static void debug(std::string& out, const std::string& k) { text::append_debug_string(out, k); }
};

template <class K>
requires std::is_enum_v<K> && described<K>
struct MapKey<K> {
    static bool read(Parser& p, std::string& key, K& out) { return Codec<K>::read_key(p, key, out); }
    static std::string_view name(const K& k) { return Codec<K>::name_of(k); }
    // Enum keys appear bare, while string keys go through append_debug_string.
    static void debug(std::string& out, const K& k) { out.append(name(k)); }
};

template <class M>
struct MapCodec {
    using K = typename M::key_type;
    using V = typename M::mapped_type;

    static bool read(Parser& p, M& out) {
        // Reading replaces the map's content instead of merging into it.
        out.clear();
        return read_object(p, "a map", [&] {
            bool first = true;
            std::string key_text;
            while (true) {
                // Negative is an error, 0 the end of the object, and a positive result means
                // key_text holds the next key.
                const int k = p.next_key(first, key_text);
                if (k < 0) return false;
                if (k == 0) return true;
                K key{};
                V value{};
                // The key is converted before the colon and the value are read, so an unknown enum
                // key is the error reported even when its value is wrong too.
                if (!MapKey<K>::read(p, key_text, key) || !p.parse_colon() || !Codec<V>::read(p, value)) return false;
                // A name given twice keeps its later value.
                out.insert_or_assign(std::move(key), std::move(value));
            }
        });
    }
    static bool write(Writer& w, const M& m) {
        w.begin_object();
        // Entries come out in the container's own order: sorted for std::map, unspecified for
        // std::unordered_map, where two equal maps may give different text.
        for (const auto& [k, v] : m) {
            w.key(MapKey<K>::name(k));
            if (!Codec<V>::write(w, v)) return false;
        }
        w.end_object();
        return true;
    }
    static void debug(std::string& out, const M& m) {
        out.push_back('{');
        bool first = true;
        for (const auto& [k, v] : m) {
            if (!first) out.append(", ");
            first = false;
            MapKey<K>::debug(out, k);
            out.append(": ");
            Codec<V>::debug(out, v);
        }
        out.push_back('}');
    }
};

template <class T, std::size_t... I>
bool read_tuple_like(Parser& p, T& out, const std::string& expecting, std::index_sequence<I...>) {
    // Reads exactly as many elements as T has and leaves whatever follows the last one to
    // read_array. The && fold goes left to right and stops at the first failure; for an empty
    // tuple it is simply true.
    return read_array(p, expecting, [&] {
        bool first = true;
        std::size_t index = 0;
        auto one = [&](auto& element) {
            const int has = p.next_element(first);
            if (has < 0) return false;
            // `index` is the number of elements read so far: `[1]` for a pair ends here with 1.
            if (has == 0) return p.fail(invalid_length_message(index, expecting));
            ++index;
            return Codec<std::remove_cvref_t<decltype(element)>>::read(p, element);
        };
        return (one(std::get<I>(out)) && ...);
    });
}

template <class T, std::size_t... I>
bool write_tuple_like(Writer& w, const T& v, std::index_sequence<I...>) {
    w.begin_array();
    auto one = [&](const auto& element) {
        // Must come before every element, so that the writer knows a new one begins.
        w.element();
        return Codec<std::remove_cvref_t<decltype(element)>>::write(w, element);
    };
    if (!(one(std::get<I>(v)) && ...)) return false;
    w.end_array();
    return true;
}

template <class T, std::size_t... I>
void debug_tuple_like(std::string& out, const T& v, char open, char close, std::index_sequence<I...>) {
    out.push_back(open);
    std::size_t k = 0;
    auto one = [&](const auto& element) {
        // k is 0 only for the first element, which therefore gets no separator: a pair of 1 and
        // true shows as `(1, true)`.
        if (k++) out.append(", ");
        Codec<std::remove_cvref_t<decltype(element)>>::debug(out, element);
    };
    (one(std::get<I>(v)), ...);
    out.push_back(close);
}

template <class T>
struct TupleCodec {
    static constexpr std::size_t N = std::tuple_size_v<T>;
    // Passed on to both the wrong-type and the wrong-length error.
    static std::string expecting() { return "a tuple of size " + std::to_string(N); }
    static bool read(Parser& p, T& out) { return read_tuple_like(p, out, expecting(), std::make_index_sequence<N>{}); }
    static bool write(Writer& w, const T& v) { return write_tuple_like(w, v, std::make_index_sequence<N>{}); }
    static void debug(std::string& out, const T& v) {
        debug_tuple_like(out, v, '(', ')', std::make_index_sequence<N>{});
    }
};

}  // namespace detail

// ---- the codecs -----------------------------------------------------------------------

template <class T>
requires described<T>
struct Codec<T> : detail::DescribedCodec<T, std::remove_cvref_t<decltype(description<T>)>> {
};

template <>
struct Codec<bool> {
    static bool read(Parser& p, bool& out) {
        const int c = p.skip_whitespace();
        if (c == -1) return p.fail_at_peek("EOF while parsing a value");
        if (c != 't' && c != 'f') return p.invalid_type("a boolean");
        // The first letter has already decided between the two words, so it is consumed and only
        // the rest is compared. `out` is set before that check, so `tru` fails with `out` already
        // true.
        p.eat();
        out = c == 't';
        return p.parse_literal(out ? "rue" : "alse");
    }
    static bool write(Writer& w, bool v) {
        w.boolean(v);
        return true;
    }
    static void debug(std::string& out, bool v) { out.append(v ? "true" : "false"); }
};

template <detail::json_integer T>
struct Codec<T> {
    static constexpr std::string_view name = detail::integer_name<T>();

    static bool read(Parser& p, T& out) {
        Number n;
        if (!detail::read_number(p, n, name)) return false;
        using L = std::numeric_limits<T>;
        // An accepted value returns from inside the switch; the refusals record their message and
        // break, to meet at the stamp below.
        switch (n.kind) {
            case Number::Kind::Unsigned:
                // Compared as 64-bit before the cast, which would otherwise wrap: 300 for a
                // std::uint8_t fails against 255 instead of becoming 44.
                if (n.u <= static_cast<std::uint64_t>(L::max())) {
                    out = static_cast<T>(n.u);
                    return true;
                }
                p.fail(invalid_value_message(describe_unsigned(n.u), name));
                break;
            case Number::Kind::Signed:
                // For an unsigned T the branch is not compiled and any Signed number is refused.
                // For std::int8_t, -128 passes and -129 does not.
                if constexpr (std::is_signed_v<T>) {
                    if (n.i >= static_cast<std::int64_t>(L::min())) {
                        out = static_cast<T>(n.i);
                        return true;
                    }
                }
                p.fail(invalid_value_message(describe_signed(n.i), name));
                break;
            case Number::Kind::Float:
                // Integer fields take integers only: 2.0 and 1e1 are refused.
                p.fail(invalid_type_message(describe_float(n.f), name));
                break;
        }
        return p.stamp();
    }
    static bool write(Writer& w, T v) {
        // Two calls, because an unsigned 64-bit value above the signed maximum would not survive
        // the signed one.
        if constexpr (std::is_signed_v<T>) {
            w.integer(v);
        } else {
            w.unsigned_integer(v);
        }
        return true;
    }
    // std::to_string promotes the 8-bit types to int, so 65 is shown as `65` and not as a letter.
    static void debug(std::string& out, T v) { out.append(std::to_string(v)); }
};

template <>
struct Codec<double> {
    static bool read(Parser& p, double& out) {
        Number n;
        if (!detail::read_number(p, n, "f64")) return false;
        // Whole numbers are accepted too, but above 2^53 they may be rounded: 9007199254740993
        // becomes 9007199254740992.
        out = n.kind == Number::Kind::Unsigned ? static_cast<double>(n.u)
              : n.kind == Number::Kind::Signed ? static_cast<double>(n.i)
                                               : n.f;
        return true;
    }
    // Can fail, unlike the integers: with NonFinite::Fail the writer refuses NaN and infinity.
    static bool write(Writer& w, double v) { return w.f64(v); }
    static void debug(std::string& out, double v) { text::append_debug_f64(out, v); }
};

template <>
struct Codec<float> {
    static bool read(Parser& p, float& out) {
        Number n;
        if (!detail::read_number(p, n, "f32")) return false;
        // Any JSON number, whole ones included, narrowed to the nearest 32-bit value; one
        // beyond the 32-bit range is out of range, as one beyond 64 bits is for a double.
        const double d = n.kind == Number::Kind::Unsigned ? static_cast<double>(n.u)
                         : n.kind == Number::Kind::Signed ? static_cast<double>(n.i)
                                                          : n.f;
        const auto narrowed = detail::narrow_to_f32(d);
        if (!narrowed) return p.fail_here("number out of range");
        out = *narrowed;
        return true;
    }
    static bool write(Writer& w, float v) { return w.f32(v); }
    static void debug(std::string& out, float v) { text::append_debug_f32(out, v); }
};

template <>
struct Codec<std::string> {
    static bool read(Parser& p, std::string& out) {
        const int c = p.skip_whitespace();
        if (c == -1) return p.fail_at_peek("EOF while parsing a value");
        if (c != '"') return p.invalid_type("a string");
        // parse_string starts after the opening quote, so the quote has to be consumed here.
        p.eat();
        return p.parse_string(out);
    }
    static bool write(Writer& w, const std::string& v) { return w.string(v); }
    static void debug(std::string& out, const std::string& v) { text::append_debug_string(out, v); }
};

template <class T>
struct Codec<std::optional<T>> {
    static bool read(Parser& p, std::optional<T>& out) {
        // No JSON value but null starts with n, so one character decides. A nested optional cannot
        // keep its levels: an outer value holding an empty inner one is written as null and reads
        // back as an empty outer one.
        if (p.skip_whitespace() == 'n') {
            p.eat();
            out.reset();
            return p.parse_literal("ull");
        }
        // emplace() discards any old value and reads into a fresh T, so nothing of the old one
        // shows through. If the read fails, the optional still holds that partly read T.
        return Codec<T>::read(p, out.emplace());
    }
    static bool write(Writer& w, const std::optional<T>& v) {
        if (!v) {
            w.null();
            return true;
        }
        return Codec<T>::write(w, *v);
    }
    static void debug(std::string& out, const std::optional<T>& v) {
        if (!v) {
            out.append("None");
            return;
        }
        // Debug text does keep the levels of a nested optional apart: `Some(None)` is not `None`.
        out.append("Some(");
        Codec<T>::debug(out, *v);
        out.push_back(')');
    }
};

template <class T, class A>
struct Codec<std::vector<T, A>> {
    static bool read(Parser& p, std::vector<T, A>& out) {
        out.clear();
        return detail::read_array(p, "a sequence", [&] {
            bool first = true;
            while (true) {
                const int has = p.next_element(first);
                // 0 is the end of the array and means success; a negative result is an error.
                if (has <= 0) return has == 0;
                // The element is added first and read in place, which needs a default constructor
                // and leaves a partly read last element behind on failure.
                if (!Codec<T>::read(p, out.emplace_back())) return false;
            }
        });
    }
    static bool write(Writer& w, const std::vector<T, A>& v) {
        w.begin_array();
        for (const auto& e : v) {
            w.element();
            if (!Codec<T>::write(w, e)) return false;
        }
        w.end_array();
        return true;
    }
    static void debug(std::string& out, const std::vector<T, A>& v) {
        out.push_back('[');
        bool first = true;
        for (const auto& e : v) {
            if (!first) out.append(", ");
            first = false;
            Codec<T>::debug(out, e);
        }
        out.push_back(']');
    }
};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
    static std::string expecting() { return "an array of length " + std::to_string(N); }
    // The length must match: `[1, 2]` for an array of 3 fails with a count of 2. The JSON form is
    // the same as a tuple's; only the error wording and the debug brackets differ.
    static bool read(Parser& p, std::array<T, N>& out) {
        return detail::read_tuple_like(p, out, expecting(), std::make_index_sequence<N>{});
    }
    static bool write(Writer& w, const std::array<T, N>& v) {
        return detail::write_tuple_like(w, v, std::make_index_sequence<N>{});
    }
    static void debug(std::string& out, const std::array<T, N>& v) {
        detail::debug_tuple_like(out, v, '[', ']', std::make_index_sequence<N>{});
    }
};

template <class A, class B>
struct Codec<std::pair<A, B>> : detail::TupleCodec<std::pair<A, B>> {};
template <class... T>
struct Codec<std::tuple<T...>> : detail::TupleCodec<std::tuple<T...>> {};

// Comparator and allocator are left open so that maps with their own also match. With a custom
// comparator, keys it treats as equal count as the same name, and the later value wins.
template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>> : detail::MapCodec<std::map<K, V, C, A>> {};
template <class K, class V, class H, class E, class A>
struct Codec<std::unordered_map<K, V, H, E, A>> : detail::MapCodec<std::unordered_map<K, V, H, E, A>> {};

}  // namespace corvell::json
