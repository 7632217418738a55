/*
 * Moves or copies a callable into a heap object behind a virtual base, so one signature-typed
 * handle can own and call it.
 */
#pragma once
// A move-only type-erased callable: commands capture move-only values (components that own
// threads or buffers), which std::function cannot hold.

#include <memory>
#include <type_traits>
#include <utility>

namespace ostrel {

template <class Signature>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
public:
    UniqueFunction() = default;

    // Excluding UniqueFunction itself stops a non-const lvalue from choosing this template over
    // the deleted copy constructor.
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, UniqueFunction> && std::is_invocable_r_v<R, F&, Args...>)
        UniqueFunction(F&& f)
        : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

    // Needs a held callable: impl_ is null after default construction or a move, so test with bool
    // first.
    R operator()(Args... args) { return impl_->call(std::forward<Args>(args)...); }
    explicit operator bool() const { return impl_ != nullptr; }

private:
    struct Base {
        virtual ~Base() = default;
        virtual R call(Args... args) = 0;
    };
    template <class F>
    struct Impl final : Base {
        explicit Impl(F&& f) : fn(std::move(f)) {}
        // Instantiated only when an lvalue is passed in, so a move-only F still compiles.
        explicit Impl(const F& f) : fn(f) {}
        R call(Args... args) override { return fn(std::forward<Args>(args)...); }
        F fn;
    };
    std::unique_ptr<Base> impl_;
};

}  // namespace ostrel
