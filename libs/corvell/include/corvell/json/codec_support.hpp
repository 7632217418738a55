#pragma once
// The pieces every Codec shares: walking a description's tuple, the texts that errors
// name as expected, and the array and object shapes with their error positioning.

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "corvell/json/parser.hpp"

namespace corvell::json {

template <class T>
struct Codec;

namespace detail {

// ---- compile-time walking of descriptions ---------------------------------------------

template <class Tuple, class F>
constexpr bool all_indexed(const Tuple& t, F&& f) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (f(std::get<I>(t), std::integral_constant<std::size_t, I>{}) && ...);
    }
    (std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

// Calls f(integral_constant<I>) for the I equal to `index`; false when none is.
template <std::size_t N, class F>
bool with_index(std::size_t index, F&& f) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        bool result = false;
        const bool found = ((index == I ? (result = f(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
        return found && result;
    }
    (std::make_index_sequence<N>{});
}

// The text a wrong value names as expected: "struct X" or "struct variant E::V".
struct Expecting {
    std::string_view prefix;
    std::string_view type;
    std::string_view variant;

    std::string text() const {
        std::string s(prefix);
        s += type;
        if (!variant.empty()) {
            s += "::";
            s += variant;
        }
        return s;
    }
    std::string with_count(std::size_t n) const {
        return text() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
    }
};

// ---- containers: the shape every array and object reader shares ------------------------

// Reads "[" body "]". The body reads the elements; a failure inside is positioned after
// the array has been closed as far as it can be, which is where the reader stopped.
template <class Body>
bool read_array(Parser& p, std::string_view expecting, Body&& body) {
    const int c = p.skip_whitespace();
    if (c == -1) return p.fail_at_peek("EOF while parsing a value");
    if (c != '[') return p.invalid_type(expecting);
    if (!p.enter_nesting()) return false;
    p.eat();
    bool ok = body();
    p.leave_nesting();
    if (ok) {
        ok = p.close_array();
    } else {
        p.close_after_error([&] { p.close_array(); });
    }
    return ok || p.stamp();
}

template <class Body>
bool read_object(Parser& p, std::string_view expecting, Body&& body) {
    const int c = p.skip_whitespace();
    if (c == -1) return p.fail_at_peek("EOF while parsing a value");
    if (c != '{') return p.invalid_type(expecting);
    if (!p.enter_nesting()) return false;
    p.eat();
    bool ok = body();
    p.leave_nesting();
    if (ok) {
        ok = p.close_object();
    } else {
        p.close_after_error([&] { p.close_object(); });
    }
    return ok || p.stamp();
}

// Reads exactly the listed values from an array whose "[" was taken; fewer is an
// invalid length, more is left for close_array to refuse.
template <class Obj, class Tuple, class ReadOne>
bool read_positional(Parser& p, Obj& obj, const Tuple& items, const std::string& length_text, ReadOne&& read_one) {
    bool first = true;
    std::size_t index = 0;
    (void)obj;
    return all_indexed(items, [&](const auto& item, auto) {
        const int has = p.next_element(first);
        if (has < 0) return false;
        if (has == 0) return p.fail(invalid_length_message(index, length_text));
        ++index;
        return read_one(item);
    });
}

template <class Tuple>
constexpr std::size_t json_field_count(const Tuple& fields) {
    std::size_t n = 0;
    std::apply([&](const auto&... f) { ((n += f.in_json ? 1 : 0), ...); }, fields);
    return n;
}

}  // namespace detail
}  // namespace corvell::json
