/*
 * Manages entities with their components, the links between parents and children, and the
 * observers that react to events. Each link is stored twice, as Parent on the child and Children
 * on the parent, and the methods here change both sides together. Commands queued by systems reach
 * the world through apply, which first raises the change tick.
 */
#include "ostrel/world.hpp"

#include <cxxabi.h>
#include <algorithm>
#include <cstdlib>

#include "common/log.hpp"

namespace ostrel {

namespace detail {

TypeKey next_type_key() {
    static std::atomic<TypeKey> next{0};
    // Relaxed order is enough, as the keys only need to be unique. They depend on the order of the
    // calls and may differ from one program run to the next.
    return next.fetch_add(1, std::memory_order_relaxed);
}

std::string demangle(const char* mangled) {
    int status = 0;
    // The demangled name is allocated with malloc, so it must be released with free, not delete.
    // If demangling fails, the raw name is returned.
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(mangled);
}

void warn(const std::string& message) { common::log::get("ostrel::world")->warn("{}", message); }

}  // namespace detail

World::World() = default;

// Components may hold entities' resources (threads, buffers); drop observers first so none
// runs against a half-torn world.
World::~World() {
    observers_.clear();
    entity_observers_.clear();
    pending_.clear();
}

void World::despawn(Entity e) {
    if (!contains(e)) return;
    if (auto* parent = get<Parent>(e)) {
        if (auto* siblings = get<Children>(parent->entity)) {
            // Only the topmost entity is taken out of its parent's list; everything below it goes
            // too, so the links in between need no care.
            std::erase(siblings->entities, e);
            if (siblings->entities.empty()) remove<Children>(parent->entity);
        }
    }
    despawn_one(e);
}

void World::despawn_one(Entity e) {
    if (auto* children = get<Children>(e)) {
        // The recursion erases from the same Children storage, so it must not walk the stored list
        // itself.
        const auto copy = children->entities;
        for (const auto child : copy) despawn_one(child);
    }
    for (std::size_t i = 0; i < storage_keys_.size(); ++i) {
        // Both arrays share one index, and a removal is recorded only if the entity had that
        // component.
        if (storages_[storage_keys_[i]]->base().erase(e)) removed_lists_[i]->write(e);
    }
    entity_observers_.erase(e);
    entities_.free(e);
}

void World::set_parent(Entity child, Entity parent) {
    if (!contains(child) || !contains(parent) || child == parent) {
        detail::warn("set_parent skipped: " + child.to_string() + " -> " + parent.to_string());
        return;
    }
    // A parent may not become its own descendant.
    for (auto* up = get<Parent>(parent); up != nullptr; up = get<Parent>(up->entity)) {
        // With A above B, making B the parent of A walks up from B, meets A and is refused. This
        // keeps the hierarchy free of loops, on which this walk and the recursive ones rely.
        if (up->entity == child) {
            detail::warn("set_parent skipped: " + parent.to_string() + " descends from " + child.to_string());
            return;
        }
    }
    // Leaves the old parent first, so a child is in one list at a time. Setting the same parent
    // again moves the child to the end of the list.
    remove_parent(child);
    storage_mut<Parent>().put(child, Parent{parent}, change_tick_);
    auto& children = storage_mut<Children>();
    if (auto* list = children.get(parent)) {
        list->entities.push_back(child);
        children.ticks(parent)->changed = change_tick_;
    } else {
        children.put(parent, Children{{child}}, change_tick_);
    }
}

void World::remove_parent(Entity child) {
    const auto* link = get<Parent>(child);
    if (!link) return;
    const auto parent = link->entity;
    if (auto* siblings = get<Children>(parent)) {
        std::erase(siblings->entities, child);
        // An empty list is removed as a whole, so an entity with Children has at least one child.
        if (siblings->entities.empty()) {
            remove<Children>(parent);
        } else {
            ticks<Children>(parent)->changed = change_tick_;
        }
    }
    remove<Parent>(child);
}

void World::update_messages() {
    for (auto* update : message_updaters_) update(*this);
    for (auto* list : removed_lists_) list->update();
}

void World::add_observer(std::shared_ptr<ObserverBase> observer) {
    observers_[observer->event_type()].push_back(std::move(observer));
}

void World::add_entity_observer(Entity target, std::shared_ptr<ObserverBase> observer) {
    if (!contains(target)) {
        detail::warn("observer " + observer->name() + " not attached: entity " + target.to_string() +
                     " does not exist");
        return;
    }
    entity_observers_[target].push_back(std::move(observer));
}

void World::run_observers(TypeKey event, void* payload, Entity target) {
    // Copies: observers may add observers (or despawn their entity) while we walk the list.
    if (auto it = observers_.find(event); it != observers_.end()) {
        const auto list = it->second;
        for (const auto& observer : list) observer->run(*this, payload, target);
    }
    // A placeholder stands for an event without a target, which only the general observers
    // receive. For a real target these run first, then the entity's own.
    if (target.is_placeholder()) return;
    if (auto it = entity_observers_.find(target); it != entity_observers_.end()) {
        const auto list = it->second;
        for (const auto& observer : list) {
            if (observer->event_type() == event) observer->run(*this, payload, target);
        }
    }
}

void World::apply(CommandQueue& queue) {
    if (queue.empty()) return;
    // Everything a batch of commands changes is newer than every system that ran before it.
    increment_change_tick();
    while (!queue.empty()) {
        // The batch is moved out, so commands may queue more commands while it runs. These form
        // the next batch, and the loop goes on until none are left.
        auto batch = std::move(queue);
        queue.clear();
        for (auto& command : batch) command(*this);
    }
}

}  // namespace ostrel
