#pragma once
// Observers: functions that run when a trigger of their type fires. The trigger comes
// first, ordinary system parameters follow:
//
//   void observe_show_popup(Trigger<ShowPopup> trigger, ResMut<PopupQueue> queue) { ... }
//
// Global observers see every trigger of their type; observers attached to an entity see
// the triggers aimed at it. Commands an observer queues are applied when it returns, so
// triggers it fires run after it.

#include <memory>
#include <string>
#include <utility>

#include "ostrel/system.hpp"

namespace ostrel {

template <class E>
class Trigger {
public:
    Trigger(E* event, Entity target) : event_(event), target_(target) {}
    const E& event() const { return *event_; }
    E& event_mut() { return *event_; }
    const E* operator->() const { return event_; }
    const E& operator*() const { return *event_; }
    // The entity the trigger was aimed at, or a placeholder for an untargeted trigger.
    Entity target() const { return target_; }

private:
    E* event_;
    Entity target_;
};

template <class T>
struct TriggerEvent {
    static_assert(sizeof(T) == 0, "an observer's first parameter must be Trigger<Event>");
};
template <class E>
struct TriggerEvent<Trigger<E>> {
    using type = E;
};

template <class F, class Args>
class FunctionObserver;

template <class F, class First, class... Ps>
class FunctionObserver<F, TypeList<First, Ps...>> final : public ObserverBase {
    using E = typename TriggerEvent<std::remove_cvref_t<First>>::type;

public:
    FunctionObserver(F f, std::string name) : name_(std::move(name)) {
        // The rest of the observer is an ordinary system once the trigger is bound.
        runnable_ = make_runnable(
            [this, f = std::move(f)](Ps... params) mutable {
                return f(Trigger<E>(current_event_, current_target_), std::forward<Ps>(params)...);
            },
            name_);
    }

    TypeKey event_type() const override { return type_key<E>(); }
    const std::string& name() const override { return name_; }

    void run(World& world, void* event, Entity target) override {
        if (auto what = runnable_->missing(world)) {
            if (!reported_) detail::report_missing("observer", name_, *what);
            reported_ = true;
            return;
        }
        reported_ = false;
        current_event_ = static_cast<E*>(event);
        current_target_ = target;
        CommandQueue queue;
        runnable_->run(world, queue);
        world.apply(queue);
    }

private:
    std::string name_;
    std::shared_ptr<Runnable<void>> runnable_;
    E* current_event_ = nullptr;
    Entity current_target_;
    bool reported_ = false;
};

template <NamedCallable F>
std::shared_ptr<ObserverBase> make_observer(F&& f) {
    using D = std::decay_t<F>;
    auto name = callable_name(f);
    return std::make_shared<FunctionObserver<D, typename FnTraits<D>::Args>>(std::forward<F>(f), std::move(name));
}

}  // namespace ostrel
