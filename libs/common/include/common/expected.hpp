#pragma once
// A value or the error that prevented it: the result of every operation that can fail in a
// way the caller is expected to handle.
//
//     common::Expected<XrealOneModel, ProductLookupError> model = xreal_one_model(product_id);
//     if (!model) return GlassesError{glasses_error::NotFound{}};
//
//     common::Expected<void, SimulateError> sent = simulate(kind);   // success or an error
//
// Kept small on purpose: callers test it, take the value or the error, and go on. Each
// library brings only its own error type, with the text that describes it.

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace common {

template <class T, class E>
class [[nodiscard]] Expected {
public:
    Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    // Lets a std::unique_ptr<Derived>, a string literal or one alternative of a variant
    // become the value directly, as long as it could not be taken for the error.
    template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, T> && !std::is_same_v<std::remove_cvref_t<U>, E> &&
             !std::is_same_v<std::remove_cvref_t<U>, Expected> && std::is_constructible_v<T, U&&> &&
             !std::is_constructible_v<E, U&&>) Expected(U&& value)
        : state_(std::in_place_index<0>, std::forward<U>(value)) {}

    bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // Only when ok().
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }

    // Only when !ok().
    E& error() & { return std::get<1>(state_); }
    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, E> state_;
};

// Success, or the error of an operation that yields nothing.
template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    Expected(E error) : error_(std::move(error)) {}

    bool ok() const noexcept { return !error_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    // Only when !ok().
    E& error() & { return *error_; }
    const E& error() const& { return *error_; }
    E&& error() && { return std::move(*error_); }

private:
    std::optional<E> error_;
};

}  // namespace common
