#pragma once
// Names fixed when the program is compiled: of a function handed to the engine as `fn<f>`,
// and of a data member (see param_bundle.hpp). The compiler spells a template's value
// argument in its own pretty function name; that spelling, without its namespaces and
// enclosing classes, is the name. Nothing is looked up at run time, so the executable
// need not export its symbols.
//
//   app.add_systems(Update, fn<popup_timer_system>, system(fn<show_next_popup>).after(fn<popup_timer_system>));
//   static_assert(fn<popup_timer_system>.name == "popup_timer_system");
//
// A function template keeps its arguments, also without namespaces:
// `fn<despawn_children_upon_removal<Grid, GridChild>>` is named
// "despawn_children_upon_removal<Grid, GridChild>".

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ostrel {

namespace detail {

template <std::size_t N>
struct FixedName {
    std::array<char, N> chars{};
    std::size_t size = 0;
    constexpr std::string_view view() const { return {chars.data(), size}; }
};

// The pretty function name of an instantiation on `Value`: GCC writes
// "... [with auto Value = ns::f]", Clang "... [Value = &ns::f]". A `const char*` return keeps
// GCC from adding notes on typedefs after the value.
template <auto Value>
constexpr const char* pretty_name_of() {
    return __PRETTY_FUNCTION__;
}

// The value's own spelling inside a pretty function name.
constexpr std::string_view spelled_value(std::string_view pretty) {
    constexpr std::string_view marker = "Value = ";
    const auto start = pretty.find(marker) + marker.size();
    auto spelled = pretty.substr(start, pretty.rfind(']') - start);
    if (!spelled.empty() && spelled.front() == '&') spelled.remove_prefix(1);
    return spelled;
}

constexpr bool ends_a_qualifier(char c) {
    return c == '<' || c == '>' || c == ',' || c == ' ' || c == '(' || c == ')' || c == '*' || c == '&';
}

// `spelled` without namespaces and enclosing classes, also inside template arguments, and
// with GCC's "> >" closed up: "tessary::f<tessary::A, std::vector<int> >" is "f<A, vector<int>>".
template <std::size_t N>
constexpr FixedName<N> unqualified(std::string_view spelled) {
    constexpr std::string_view clang_anonymous = "(anonymous namespace)";
    FixedName<N> out;
    std::size_t segment = 0;  // where the name being written began
    for (std::size_t i = 0; i < spelled.size();) {
        const auto rest = spelled.substr(i);
        if (rest.starts_with(clang_anonymous)) {
            i += clang_anonymous.size();  // always followed by "::"
        } else if (rest.starts_with("::")) {
            out.size = segment;
            i += 2;
        } else if (rest.starts_with(" >")) {
            i += 1;
        } else {
            out.chars[out.size++] = spelled[i++];
            if (ends_a_qualifier(spelled[i - 1])) segment = out.size;
        }
    }
    return out;
}

template <auto Value>
struct ValueName {
    static constexpr std::string_view spelled = spelled_value(pretty_name_of<Value>());
    static constexpr auto stored = unqualified<spelled.size()>(spelled);
};

template <class T>
struct MemberPointer;
template <class C, class M>
struct MemberPointer<M C::*> {
    using Class = C;
    using Member = M;
};

}  // namespace detail

// The name of a function or data member given as a template argument: its own name
// without namespaces and classes ("popup_timer_system", "app_settings").
template <auto Value>
inline constexpr std::string_view value_name = detail::ValueName<Value>::stored.view();

// A plain function handed to the engine with its name: a system, a run condition or an
// observer. It is the very function (systems are told apart by its address) and calls it.
template <auto F>
struct Fn {
    static_assert(std::is_pointer_v<decltype(F)> && std::is_function_v<std::remove_pointer_t<decltype(F)>>,
                  "fn<f> takes a plain function");
    static constexpr auto function = F;
    static constexpr std::string_view name = value_name<F>;

    template <class... Args>
    decltype(auto) operator()(Args&&... args) const {
        return F(std::forward<Args>(args)...);
    }
};

template <auto F>
inline constexpr Fn<F> fn{};

template <class T>
struct IsFn : std::false_type {};
template <auto F>
struct IsFn<Fn<F>> : std::true_type {};

// What the engine takes as a system, a run condition, an observer or the other side of an
// ordering: a function given as `fn<f>`, or a lambda or other function object (named by its
// type). A bare function pointer is refused: once compiled it carries no name, so logs and
// schedule listings would have none to show.
template <class F>
concept NamedCallable = IsFn<std::decay_t<F>>::value || std::is_class_v<std::remove_cvref_t<F>>;

}  // namespace ostrel
