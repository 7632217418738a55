#pragma once
// Component storage: one sparse set per component type. Entities of a type sit densely
// packed, so queries walk a plain array; removal swaps the last element into the hole.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "ostrel/entity.hpp"

namespace ostrel {

using Tick = std::uint64_t;

// When a component or resource was added and last changed, in world ticks.
struct ComponentTicks {
    Tick added = 0;
    Tick changed = 0;
    bool is_added(Tick last_run) const { return added > last_run; }
    bool is_changed(Tick last_run) const { return changed > last_run; }
};

class StorageBase {
public:
    virtual ~StorageBase() = default;
    virtual bool contains(Entity e) const = 0;
    // Drops the component of `e`; false when it had none.
    virtual bool erase(Entity e) = 0;
    virtual std::size_t size() const = 0;
};

template <class T>
class Storage : public StorageBase {
public:
    bool contains(Entity e) const override { return slot(e) != npos; }
    std::size_t size() const override { return entities_.size(); }

    T* get(Entity e) {
        const auto i = slot(e);
        return i == npos ? nullptr : &values_[i];
    }
    ComponentTicks* ticks(Entity e) {
        const auto i = slot(e);
        return i == npos ? nullptr : &ticks_[i];
    }

    // Inserts or replaces; a replacement counts as a change, not an addition.
    T& put(Entity e, T value, Tick now) {
        if (const auto i = slot(e); i != npos) {
            assign(values_[i], std::move(value));
            ticks_[i].changed = now;
            return values_[i];
        }
        if (sparse_.size() <= e.index) sparse_.resize(e.index + 1, 0);
        sparse_[e.index] = static_cast<std::uint32_t>(entities_.size() + 1);
        entities_.push_back(e);
        values_.push_back(std::move(value));
        ticks_.push_back({now, now});
        return values_.back();
    }

    bool erase(Entity e) override {
        return take(e, [](T&&) {});
    }

    // Moves the component out to `sink` before dropping it.
    template <class Sink>
    bool take(Entity e, Sink&& sink) {
        const auto i = slot(e);
        if (i == npos) return false;
        T removed = std::move(values_[i]);
        const auto last = entities_.size() - 1;
        if (i != last) {
            assign(values_[i], std::move(values_[last]));
            entities_[i] = entities_[last];
            ticks_[i] = ticks_[last];
            sparse_[entities_[i].index] = static_cast<std::uint32_t>(i + 1);
        }
        values_.pop_back();
        entities_.pop_back();
        ticks_.pop_back();
        sparse_[e.index] = 0;
        sink(std::move(removed));
        return true;
    }

    // Dense access for queries.
    const std::vector<Entity>& entities() const { return entities_; }
    T& value_at(std::size_t i) { return values_[i]; }
    ComponentTicks& ticks_at(std::size_t i) { return ticks_[i]; }
    std::size_t index_of(Entity e) const { return slot(e); }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    std::size_t slot(Entity e) const {
        if (e.index >= sparse_.size() || sparse_[e.index] == 0) return npos;
        const std::size_t i = sparse_[e.index] - 1;
        return entities_[i] == e ? i : npos;
    }

    // Components need only be movable; those without move assignment are rebuilt in place.
    static void assign(T& target, T&& source) {
        if constexpr (std::is_move_assignable_v<T>) {
            target = std::move(source);
        } else {
            std::destroy_at(&target);
            std::construct_at(&target, std::move(source));
        }
    }

    std::vector<std::uint32_t> sparse_;  // entity index -> dense slot + 1; 0 = absent
    std::vector<Entity> entities_;
    std::vector<T> values_;
    std::vector<ComponentTicks> ticks_;
};

}  // namespace ostrel
