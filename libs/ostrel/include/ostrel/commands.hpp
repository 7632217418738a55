#pragma once
// Deferred changes to the world. Systems queue them; the schedule applies them in queue
// order when it ends (and before a system ordered explicitly after the one that queued
// them). Observers' commands are applied as soon as the observer returns.

#include <functional>
#include <memory>
#include <utility>

#include "ostrel/names.hpp"
#include "ostrel/world.hpp"

namespace ostrel {

class World;

template <NamedCallable F>
std::shared_ptr<ObserverBase> make_observer(F&& f);

class EntityCommands;

class Commands {
public:
    Commands(World& world, CommandQueue& queue) : world_(&world), queue_(&queue) {}

    // The id is valid at once; the components arrive when the commands are applied.
    template <class... Cs>
    EntityCommands spawn(Cs&&... components);
    EntityCommands entity(Entity e);

    template <class T>
    void insert_resource(T value) {
        push([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
    }
    template <class T>
    void init_resource() {
        push([](World& w) { w.init_resource<T>(); });
    }
    template <class T>
    void remove_resource() {
        push([](World& w) { w.remove_resource<T>(); });
    }
    template <class T>
    void write_message(T message) {
        push([m = std::move(message)](World& w) mutable { w.write_message(std::move(m)); });
    }

    // Fires E to its global observers once the commands before it have been applied.
    template <class E>
    void trigger(E event) {
        push([ev = std::move(event)](World& w) mutable { w.trigger(std::move(ev)); });
    }
    // Fires E to its global observers and to those attached to `target`.
    template <class E>
    void trigger_targets(E event, Entity target) {
        push([ev = std::move(event), target](World& w) mutable { w.trigger(std::move(ev), target); });
    }

    template <NamedCallable F>
    void add_observer(F&& observer) {
        push([o = make_observer(std::forward<F>(observer))](World& w) mutable { w.add_observer(std::move(o)); });
    }

    // Any change to the world, in queue order.
    void queue(Command command) { queue_->push_back(std::move(command)); }

    World& world_for_ids() { return *world_; }

private:
    template <class F>
    void push(F&& f) {
        queue_->emplace_back(std::forward<F>(f));
    }

    World* world_;
    CommandQueue* queue_;
};

class EntityCommands {
public:
    EntityCommands(Commands& commands, Entity e) : commands_(commands), entity_(e) {}

    Entity id() const { return entity_; }

    template <class... Cs>
    EntityCommands& insert(Cs&&... components) {
        commands_.queue([e = entity_, cs = std::make_tuple(std::decay_t<Cs>(std::forward<Cs>(components))...)](
                            World& w) mutable { std::apply([&](auto&... c) { w.insert(e, std::move(c)...); }, cs); });
        return *this;
    }

    template <class T>
    EntityCommands& remove() {
        commands_.queue([e = entity_](World& w) { w.remove<T>(e); });
        return *this;
    }

    // Despawns the entity and all its descendants.
    void despawn() {
        commands_.queue([e = entity_](World& w) { w.despawn(e); });
    }

    EntityCommands& set_parent(Entity parent) {
        commands_.queue([e = entity_, parent](World& w) { w.set_parent(e, parent); });
        return *this;
    }
    EntityCommands& add_child(Entity child) {
        commands_.queue([e = entity_, child](World& w) { w.set_parent(child, e); });
        return *this;
    }
    EntityCommands& remove_parent() {
        commands_.queue([e = entity_](World& w) { w.remove_parent(e); });
        return *this;
    }

    // Spawns children: `build` gets a Commands-like builder whose spawns become children.
    template <class F>
    EntityCommands& with_children(F&& build);

    // Attaches an observer that runs for triggers aimed at this entity.
    template <NamedCallable F>
    EntityCommands& observe(F&& observer) {
        commands_.queue([e = entity_, o = make_observer(std::forward<F>(observer))](World& w) mutable {
            w.add_entity_observer(e, std::move(o));
        });
        return *this;
    }

    template <class E>
    EntityCommands& trigger(E event) {
        commands_.trigger_targets(std::move(event), entity_);
        return *this;
    }

    Commands& commands() { return commands_; }

private:
    Commands& commands_;
    Entity entity_;
};

class ChildBuilder {
public:
    ChildBuilder(Commands& commands, Entity parent) : commands_(commands), parent_(parent) {}

    template <class... Cs>
    EntityCommands spawn(Cs&&... components) {
        auto child = commands_.spawn(std::forward<Cs>(components)...);
        child.set_parent(parent_);
        return child;
    }
    Entity parent() const { return parent_; }

private:
    Commands& commands_;
    Entity parent_;
};

template <class... Cs>
EntityCommands Commands::spawn(Cs&&... components) {
    EntityCommands e(*this, world_->spawn_empty());
    if constexpr (sizeof...(Cs) > 0) e.insert(std::forward<Cs>(components)...);
    return e;
}

inline EntityCommands Commands::entity(Entity e) { return EntityCommands(*this, e); }

template <class F>
EntityCommands& EntityCommands::with_children(F&& build) {
    ChildBuilder builder(commands_, entity_);
    std::forward<F>(build)(builder);
    return *this;
}

}  // namespace ostrel
