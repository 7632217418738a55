#pragma once
// Visits a variant with one lambda per alternative:
//
//   std::visit(common::overloaded{[](const A&) { ... }, [](const B&) { ... }}, value);

namespace common {

template <class... F>
struct overloaded : F... {
    using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

}  // namespace common
