#pragma once
// Parameter bundles: a struct of system parameters that a system takes as one. The struct
// lists its fields once, beside them, and the engine derives the rest: the state each
// field keeps between runs, the check that the world has what every field needs, and
// building the struct for a run.
//
//   struct MenuRecords {
//       ResMut<AppSettings> app_settings;
//       OptResMut<GlassState> glass_state;
//       MessageWriter<ClientMessage> client_message;
//       static constexpr auto system_param =
//           ostrel::fields<&MenuRecords::app_settings, &MenuRecords::glass_state, &MenuRecords::client_message>;
//   };
//   void menu(MenuRecords records, Res<Time> time) { ... }
//
// A field whose resource is missing keeps the system from running and is reported by the
// bundle's and the field's names ("MenuRecords::app_settings"). Fields are listed in the
// order declared: the struct is built from them in that order, either as an aggregate (then
// every data member must be listed) or through a constructor taking them in list order, which
// lets a class keep its handles private and list them from inside.

#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ostrel/names.hpp"
#include "ostrel/params.hpp"

namespace ostrel {

template <auto... Members>
struct Fields {};

template <auto... Members>
inline constexpr Fields<Members...> fields{};

namespace detail {

template <class T>
struct IsFields : std::false_type {};
template <auto... Members>
struct IsFields<Fields<Members...>> : std::true_type {};

template <auto Member>
using field_type = std::remove_cv_t<typename MemberPointer<decltype(Member)>::Member>;

// Converts to anything: counts how many initialisers an aggregate takes.
struct AnyField {
    template <class T>
    operator T() const;
};

template <class B, std::size_t... I>
constexpr bool takes_initialisers(std::index_sequence<I...>) {
    return requires { B{(void(I), AnyField{})...}; };
}

}  // namespace detail

template <class B>
concept ParamBundle = requires {
    B::system_param;
}
&&detail::IsFields<std::remove_cv_t<decltype(B::system_param)>>::value;

namespace detail {

template <class B, class Desc>
struct BundleParam;

template <class B, auto... Members>
struct BundleParam<B, Fields<Members...>> {
    static_assert(sizeof...(Members) > 0, "a parameter bundle lists at least one field");
    static_assert((std::is_same_v<typename MemberPointer<decltype(Members)>::Class, B> && ...),
                  "a parameter bundle lists its own data members");
    static_assert(!std::is_aggregate_v<B> || !takes_initialisers<B>(std::make_index_sequence<sizeof...(Members) + 1>{}),
                  "an aggregate parameter bundle lists every data member");

    using State = std::tuple<typename Param<field_type<Members>>::State...>;
    using Indices = std::index_sequence_for<decltype(Members)...>;

    static State init(World& world) { return State(Param<field_type<Members>>::init(world)...); }

    static std::optional<std::string> missing(World& world, State& state) {
        return first_missing(world, state, Indices{});
    }

    static B fetch(World& world, State& state, const SystemMeta& meta, CommandQueue& queue) {
        return build(world, state, meta, queue, Indices{});
    }

private:
    template <std::size_t... I>
    static std::optional<std::string> first_missing(World& world, State& state, std::index_sequence<I...>) {
        std::optional<std::string> out;
        (report_missing_field<I, Members>(world, state, out) || ...);
        return out;
    }

    template <std::size_t I, auto Member>
    static bool report_missing_field(World& world, State& state, std::optional<std::string>& out) {
        if (!Param<field_type<Member>>::missing(world, std::get<I>(state))) return false;
        out = type_name<B>() + "::" + std::string(value_name<Member>);
        return true;
    }

    template <std::size_t... I>
    static B build(World& world, State& state, const SystemMeta& meta, CommandQueue& queue, std::index_sequence<I...>) {
        return B{Param<field_type<Members>>::fetch(world, std::get<I>(state), meta, queue)...};
    }
};

}  // namespace detail

template <ParamBundle B>
struct Param<B> : detail::BundleParam<B, std::remove_cv_t<decltype(B::system_param)>> {};

}  // namespace ostrel
