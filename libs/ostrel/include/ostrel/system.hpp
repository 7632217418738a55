#pragma once
// Systems: plain functions whose parameters say what they touch.
//
//   void move_player(Res<Time> time, Query<Transform, With<Player>> players) { ... }
//   app.add_systems(Update, fn<move_player>, system(fn<follow_camera>).after(fn<move_player>));
//
// A plain function is handed over as `fn<f>`, which carries its name (see names.hpp); a
// lambda is named by its type, or by `named("name", lambda)`. A bare function pointer is
// refused where the engine takes a system, a condition, an observer or an ordering: once
// compiled it carries no name, and logs and schedule listings would have none to show.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ostrel/names.hpp"
#include "ostrel/param_bundle.hpp"
#include "ostrel/params.hpp"

namespace ostrel {

// ---- callable introspection ---------------------------------------------------------

template <class... Ts>
struct TypeList {};

template <class F>
struct FnTraits : FnTraits<decltype(&std::decay_t<F>::operator())> {};
template <class R, class... A>
struct FnTraits<R (*)(A...)> {
    using Return = R;
    using Args = TypeList<A...>;
};
template <class R, class... A>
struct FnTraits<R(A...)> : FnTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (*)(A...)> {};
template <class C, class R, class... A>
struct FnTraits<R (C::*)(A...)> : FnTraits<R (*)(A...)> {};
template <auto F>
struct FnTraits<Fn<F>> : FnTraits<decltype(F)> {};

// Identifies a system for ordering: a function by its address, anything else by its type
// (each lambda has its own).
struct SystemId {
    std::uintptr_t value = 0;
    bool by_type = false;
    friend bool operator==(const SystemId&, const SystemId&) = default;
};

template <NamedCallable F>
SystemId system_id_of(const F&) {
    using D = std::decay_t<F>;
    if constexpr (IsFn<D>::value) {
        return {reinterpret_cast<std::uintptr_t>(D::function), false};
    } else {
        return {type_key<D>(), true};
    }
}

namespace detail {
void report_missing(const std::string& what, const std::string& system, const std::string& resource);
}  // namespace detail

template <NamedCallable F>
std::string callable_name(const F&) {
    if constexpr (IsFn<std::decay_t<F>>::value) {
        return std::string(std::decay_t<F>::name);
    } else {
        return type_name<std::decay_t<F>>();
    }
}

// ---- type-erased runnable ---------------------------------------------------------

// Anything the scheduler can run: a system (returns nothing) or a condition (bool).
template <class R>
class Runnable {
public:
    virtual ~Runnable() = default;
    virtual void initialize(World& world) = 0;
    // The first thing the world lacks for a run (a resource, a message type), if any.
    virtual std::optional<std::string> missing(World& world) = 0;
    virtual R run(World& world, CommandQueue& queue) = 0;
    virtual const std::string& name() const = 0;
};

template <class F, class Args>
class FunctionRunnable;

template <class P>
using param_of = std::conditional_t<std::is_same_v<std::remove_cvref_t<P>, World>, World, std::remove_cvref_t<P>>;

template <class F, class... Ps>
class FunctionRunnable<F, TypeList<Ps...>> final : public Runnable<typename FnTraits<F>::Return> {
    using R = typename FnTraits<F>::Return;

public:
    FunctionRunnable(F f, std::string name) : f_(std::move(f)) { meta_.name = std::move(name); }

    void initialize(World& world) override {
        if (!states_) states_.emplace(Param<param_of<Ps>>::init(world)...);
    }

    std::optional<std::string> missing(World& world) override {
        initialize(world);
        return first_missing(world, std::index_sequence_for<Ps...>{});
    }

    R run(World& world, CommandQueue& queue) override {
        initialize(world);
        meta_.this_run = world.increment_change_tick();
        struct Finish {
            SystemMeta& meta;
            ~Finish() { meta.last_run = meta.this_run; }
        } finish{meta_};
        return call(world, queue, std::index_sequence_for<Ps...>{});
    }

    const std::string& name() const override { return meta_.name; }

private:
    template <std::size_t... I>
    std::optional<std::string> first_missing(World& world, std::index_sequence<I...>) {
        std::optional<std::string> out;
        ((out ? void() : void(out = Param<param_of<Ps>>::missing(world, std::get<I>(*states_)))), ...);
        return out;
    }

    template <std::size_t... I>
    R call(World& world, CommandQueue& queue, std::index_sequence<I...>) {
        auto params = std::tuple<decltype(Param<param_of<Ps>>::fetch(world, std::get<I>(*states_), meta_, queue))...>(
            Param<param_of<Ps>>::fetch(world, std::get<I>(*states_), meta_, queue)...);
        return std::apply(f_, params);
    }

    F f_;
    SystemMeta meta_;
    std::optional<std::tuple<typename Param<param_of<Ps>>::State...>> states_;
};

template <class F>
auto make_runnable(F f, std::string name) {
    using D = std::decay_t<F>;
    using R = typename FnTraits<D>::Return;
    return std::shared_ptr<Runnable<R>>(
        std::make_shared<FunctionRunnable<D, typename FnTraits<D>::Args>>(std::move(f), std::move(name)));
}

// ---- run conditions ----------------------------------------------------------------

namespace detail {

struct ConditionNode {
    virtual ~ConditionNode() = default;
    virtual bool evaluate(World&, CommandQueue&) = 0;
    virtual void initialize(World&) = 0;
};

struct ConditionLeaf final : ConditionNode {
    explicit ConditionLeaf(std::shared_ptr<Runnable<bool>> r) : runnable(std::move(r)) {}
    bool evaluate(World& w, CommandQueue& q) override {
        // A condition that cannot see what it needs is false.
        if (auto what = runnable->missing(w)) {
            if (!reported) report_missing("condition", runnable->name(), *what);
            reported = true;
            return false;
        }
        reported = false;
        return runnable->run(w, q);
    }
    void initialize(World& w) override { runnable->initialize(w); }
    std::shared_ptr<Runnable<bool>> runnable;
    bool reported = false;
};

template <class Combine>
struct ConditionPair final : ConditionNode {
    ConditionPair(std::shared_ptr<ConditionNode> x, std::shared_ptr<ConditionNode> y)
        : a(std::move(x)), b(std::move(y)) {}
    bool evaluate(World& w, CommandQueue& q) override { return Combine{}(*a, *b, w, q); }
    void initialize(World& w) override {
        a->initialize(w);
        b->initialize(w);
    }
    std::shared_ptr<ConditionNode> a, b;
};

struct AndCombine {
    bool operator()(ConditionNode& a, ConditionNode& b, World& w, CommandQueue& q) const {
        return a.evaluate(w, q) && b.evaluate(w, q);
    }
};
struct OrCombine {
    bool operator()(ConditionNode& a, ConditionNode& b, World& w, CommandQueue& q) const {
        return a.evaluate(w, q) || b.evaluate(w, q);
    }
};

struct ConditionNot final : ConditionNode {
    explicit ConditionNot(std::shared_ptr<ConditionNode> x) : a(std::move(x)) {}
    bool evaluate(World& w, CommandQueue& q) override { return !a->evaluate(w, q); }
    void initialize(World& w) override { a->initialize(w); }
    std::shared_ptr<ConditionNode> a;
};

}  // namespace detail

// A predicate over system parameters that gates a system. Combine with &&, || and !
// (which short-circuit like their boolean namesakes). A plain function is negated with
// `not_(predicate)`: C++ lets no `!` be defined on a function name.
//
// One condition object is one decision per schedule run: systems that share it (a `group`
// or `chain` given it as a whole, or the same object handed to several systems) all see
// the answer it gave where the first of them came, so a condition that consumes what it
// looks at (`on_message`, `resource_changed`) gates them all alike.
class Condition {
public:
    template <NamedCallable F>
    requires(!std::is_same_v<std::decay_t<F>, Condition>) Condition(F f)
        : node_(std::make_shared<detail::ConditionLeaf>(make_runnable(f, callable_name(f)))) {}

    bool evaluate(World& world, CommandQueue& queue) const { return node_->evaluate(world, queue); }
    void initialize(World& world) const { node_->initialize(world); }
    // Copies of one condition share it; tells them apart from other conditions.
    const void* identity() const { return node_.get(); }

    friend Condition operator&&(const Condition& a, const Condition& b) {
        return Condition(Node{}, std::make_shared<detail::ConditionPair<detail::AndCombine>>(a.node_, b.node_));
    }
    friend Condition operator||(const Condition& a, const Condition& b) {
        return Condition(Node{}, std::make_shared<detail::ConditionPair<detail::OrCombine>>(a.node_, b.node_));
    }
    friend Condition operator!(const Condition& a) {
        return Condition(Node{}, std::make_shared<detail::ConditionNot>(a.node_));
    }

private:
    struct Node {};
    Condition(Node, std::shared_ptr<detail::ConditionNode> node) : node_(std::move(node)) {}
    std::shared_ptr<detail::ConditionNode> node_;
};

// The negation of a plain predicate (or of any condition): `run_if(not_(should_block_input))`.
inline Condition not_(const Condition& c) { return !c; }

template <class T>
Condition resource_exists() {
    return Condition([](World& w) { return w.contains_resource<T>(); });
}
template <class T>
Condition resource_added() {
    return Condition([](OptRes<T> r) { return r.is_added(); });
}
template <class T>
Condition resource_changed() {
    return Condition([](OptRes<T> r) { return r.is_changed(); });
}
// True when a message of T arrived since the condition last looked.
template <class T>
Condition on_message() {
    return Condition([](MessageReader<T> r) {
        const bool any = !r.is_empty();
        r.clear();
        return any;
    });
}

// ---- configuration -------------------------------------------------------------------

// A named group that systems can join and be ordered against.
struct SystemSet {
    std::string name;
    friend bool operator==(const SystemSet&, const SystemSet&) = default;
};

// A system named by an ordering: who it is, and its name for the message when it is in no
// schedule at all.
struct SystemRef {
    SystemId id;
    std::string name;

    template <NamedCallable F>
    static SystemRef of(const F& f) {
        return {system_id_of(f), callable_name(f)};
    }
};

struct SystemConfig {
    std::shared_ptr<Runnable<void>> system;
    SystemId id;
    std::vector<SystemRef> after_ids, before_ids;
    std::vector<std::string> sets, after_sets, before_sets;
    std::vector<Condition> conditions;

    // Ordering against a system of another schedule has no effect (schedules run one after
    // the other); naming a system that is in no schedule stops the app when it first runs.
    template <NamedCallable F>
    SystemConfig& after(const F& other) {
        after_ids.push_back(SystemRef::of(other));
        return *this;
    }
    SystemConfig& after(const SystemSet& set) {
        after_sets.push_back(set.name);
        return *this;
    }
    template <NamedCallable F>
    SystemConfig& before(const F& other) {
        before_ids.push_back(SystemRef::of(other));
        return *this;
    }
    SystemConfig& before(const SystemSet& set) {
        before_sets.push_back(set.name);
        return *this;
    }
    SystemConfig& in_set(const SystemSet& set) {
        sets.push_back(set.name);
        return *this;
    }
    SystemConfig& run_if(Condition c) {
        conditions.push_back(std::move(c));
        return *this;
    }
};

template <NamedCallable F>
SystemConfig system(F f) {
    auto id = system_id_of(f);
    auto name = callable_name(f);
    return SystemConfig{make_runnable(std::move(f), std::move(name)), id, {}, {}, {}, {}, {}, {}};
}

// Like `system`, with a name for logs and schedule listings in place of a lambda's type.
template <NamedCallable F>
SystemConfig named(std::string name, F f) {
    auto id = system_id_of(f);
    return SystemConfig{make_runnable(std::move(f), std::move(name)), id, {}, {}, {}, {}, {}, {}};
}

// Several systems configured together: `chain` runs them in the order given, `group` puts no
// order between them. A run condition or an ordering given to the whole applies to each
// member, and the condition is one decision for all of them (see Condition).
struct SystemGroup {
    std::vector<SystemConfig> configs;

    SystemGroup& run_if(const Condition& c) {
        for (auto& s : configs) s.run_if(c);
        return *this;
    }
    SystemGroup& in_set(const SystemSet& set) {
        for (auto& s : configs) s.in_set(set);
        return *this;
    }
    template <NamedCallable F>
    SystemGroup& after(const F& other) {
        for (auto& s : configs) s.after(other);
        return *this;
    }
    template <NamedCallable F>
    SystemGroup& before(const F& other) {
        for (auto& s : configs) s.before(other);
        return *this;
    }
};

inline SystemConfig into_config(SystemConfig c) { return c; }
template <NamedCallable F>
SystemConfig into_config(F f) {
    return system(std::move(f));
}

template <class... Fs>
SystemGroup group(Fs&&... items) {
    return SystemGroup{{into_config(std::forward<Fs>(items))...}};
}

template <class... Fs>
SystemGroup chain(Fs&&... items) {
    SystemGroup group{{into_config(std::forward<Fs>(items))...}};
    for (std::size_t i = 1; i < group.configs.size(); ++i) {
        const auto& previous = group.configs[i - 1];
        group.configs[i].after_ids.push_back({previous.id, previous.system->name()});
    }
    return group;
}

}  // namespace ostrel
