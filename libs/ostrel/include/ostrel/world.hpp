#pragma once
// The world: entities with their components, resources, message stores, observers and the
// queue of deferred commands. One thread owns it; systems borrow parts of it for one run.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/fatal.hpp"
#include "ostrel/entity.hpp"
#include "ostrel/hierarchy.hpp"
#include "ostrel/message.hpp"
#include "ostrel/storage.hpp"
#include "ostrel/type_info.hpp"
#include "ostrel/unique_function.hpp"

namespace ostrel {

class World;
template <class... Ts>
class Query;

using Command = UniqueFunction<void(World&)>;
using CommandQueue = std::vector<Command>;

// A registered observer, type-erased over its event and parameters.
class ObserverBase {
public:
    virtual ~ObserverBase() = default;
    virtual TypeKey event_type() const = 0;
    virtual const std::string& name() const = 0;
    virtual void run(World& world, void* event, Entity target) = 0;
};

namespace detail {
void warn(const std::string& message);
}  // namespace detail

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- entities -------------------------------------------------------------------
    Entity spawn_empty() { return entities_.alloc(); }

    template <class... Cs>
    Entity spawn(Cs&&... components) {
        const auto e = spawn_empty();
        insert(e, std::forward<Cs>(components)...);
        return e;
    }

    bool contains(Entity e) const { return entities_.contains(e); }
    std::size_t entity_count() const { return entities_.len(); }

    // Inserts or replaces components. Inserting into an entity that no longer exists is
    // reported and skipped: deferred commands can outlive their target.
    template <class... Cs>
    void insert(Entity e, Cs&&... components) {
        if (!contains(e)) {
            detail::warn("insert skipped: entity " + e.to_string() + " does not exist");
            return;
        }
        (insert_one(e, std::forward<Cs>(components)), ...);
    }

    template <class T>
    std::optional<T> remove(Entity e) {
        std::optional<T> out;
        if (auto* s = typed_storage<T>()) {
            if (s->take(e, [&](T&& v) { out.emplace(std::move(v)); })) s->removed.write(e);
        }
        return out;
    }

    template <class T>
    T* get(Entity e) {
        auto* s = storage<T>();
        return s ? s->get(e) : nullptr;
    }
    template <class T>
    bool has(Entity e) {
        auto* s = storage<T>();
        return s && s->contains(e);
    }
    template <class T>
    ComponentTicks* ticks(Entity e) {
        auto* s = storage<T>();
        return s ? s->ticks(e) : nullptr;
    }

    // Despawns `e` and all its descendants, children before parents; unlinks it from its
    // parent. Despawning an entity that is gone is a no-op.
    void despawn(Entity e);

    // ---- hierarchy ------------------------------------------------------------------
    void set_parent(Entity child, Entity parent);
    void remove_parent(Entity child);

    // ---- resources ------------------------------------------------------------------
    template <class T>
    T& insert_resource(T value) {
        auto& slot = resource_slot(type_key<T>());
        if (slot) {
            auto& box = static_cast<ResourceBox<T>&>(*slot);
            box.assign(std::move(value));
            box.ticks.changed = change_tick_;
            return box.value;
        }
        auto box = std::make_unique<ResourceBox<T>>(std::move(value));
        box->ticks = {change_tick_, change_tick_};
        auto& ref = box->value;
        slot = std::move(box);
        return ref;
    }

    // Inserts T's default value unless the resource exists already.
    template <class T>
    T& init_resource() {
        if (auto* existing = get_resource<T>()) return *existing;
        return insert_resource(T{});
    }

    // Inserts `value` unless the resource exists already, which is then left as it is (not
    // even marked changed): for a plugin whose caller may have put in a resource of its own.
    template <class T>
    T& insert_resource_if_absent(T value) {
        if (auto* existing = get_resource<T>()) return *existing;
        return insert_resource(std::move(value));
    }

    template <class T>
    std::optional<T> remove_resource() {
        auto& slot = resource_slot(type_key<T>());
        if (!slot) return std::nullopt;
        std::optional<T> out(std::move(static_cast<ResourceBox<T>&>(*slot).value));
        slot.reset();
        return out;
    }

    template <class T>
    T* get_resource() {
        const auto key = type_key<T>();
        if (key >= resources_.size() || !resources_[key]) return nullptr;
        return &static_cast<ResourceBox<T>&>(*resources_[key]).value;
    }

    // The resource, which must exist: a missing one is a broken invariant.
    template <class T>
    T& resource() {
        if (auto* r = get_resource<T>()) return *r;
        common::fatal("resource " + type_name<T>() + " does not exist");
    }

    template <class T>
    bool contains_resource() {
        return get_resource<T>() != nullptr;
    }

    template <class T>
    ComponentTicks* resource_ticks() {
        const auto key = type_key<T>();
        if (key >= resources_.size() || !resources_[key]) return nullptr;
        return &resources_[key]->ticks;
    }

    // ---- messages -------------------------------------------------------------------
    // Registers T's store; registering again keeps the existing store and its messages.
    template <class T>
    void add_message() {
        if (contains_resource<Messages<T>>()) return;
        insert_resource(Messages<T>{});
        message_updaters_.push_back([](World& w) { w.resource<Messages<T>>().update(); });
    }

    template <class T>
    void write_message(T message) {
        auto* store = get_resource<Messages<T>>();
        if (!store) common::fatal("message " + type_name<T>() + " is not registered");
        store->write(std::move(message));
    }

    // Swaps the buffers of every message store and of every removed-component list.
    void update_messages();

    // ---- observers and triggers -----------------------------------------------------
    void add_observer(std::shared_ptr<ObserverBase> observer);
    void add_entity_observer(Entity target, std::shared_ptr<ObserverBase> observer);

    // Runs the global observers of E in the order added, then those attached to `target`.
    template <class E>
    void trigger(E event, Entity target = Entity::placeholder()) {
        run_observers(type_key<E>(), &event, target);
    }

    // ---- deferred commands ----------------------------------------------------------
    CommandQueue& command_queue() { return pending_; }
    bool has_pending_commands() const { return !pending_.empty(); }
    // Applies `queue` in order; commands queued while applying run after it.
    void apply(CommandQueue& queue);
    void apply_commands() { apply(pending_); }

    // ---- change ticks ---------------------------------------------------------------
    Tick change_tick() const { return change_tick_; }
    Tick increment_change_tick() { return ++change_tick_; }

    // ---- queries --------------------------------------------------------------------
    // The entities matching Ts, seen from outside any system: `Added`/`Changed` pass every
    // entity, as for a system that never ran, and writes carry the current tick, as
    // `insert` does. Defined in query.hpp, which a caller includes (`Query` is whole only there).
    template <class... Ts>
    Query<Ts...> query();

    // ---- storage access for queries -------------------------------------------------
    template <class T>
    Storage<T>* storage() {
        return typed_storage<T>();
    }

    template <class T>
    Messages<Entity>& removed_list() {
        return storage_mut<T>().removed;
    }

private:
    struct ResourceBase {
        virtual ~ResourceBase() = default;
        ComponentTicks ticks;
    };
    template <class T>
    struct ResourceBox final : ResourceBase {
        explicit ResourceBox(T v) : value(std::move(v)) {}
        void assign(T v) {
            if constexpr (std::is_move_assignable_v<T>) {
                value = std::move(v);
            } else {
                std::destroy_at(&value);
                std::construct_at(&value, std::move(v));
            }
        }
        T value;
    };

    struct StorageBox {
        virtual ~StorageBox() = default;
        virtual StorageBase& base() = 0;
    };
    template <class T>
    struct TypedStorage final : StorageBox {
        struct Inner : Storage<T> {
            Messages<Entity> removed;
        };
        StorageBase& base() override { return storage; }
        Inner storage;
    };

    template <class T>
    typename TypedStorage<T>::Inner* typed_storage() {
        const auto key = type_key<T>();
        if (key >= storages_.size() || !storages_[key]) return nullptr;
        return &static_cast<TypedStorage<T>&>(*storages_[key]).storage;
    }

    template <class T>
    typename TypedStorage<T>::Inner& storage_mut() {
        const auto key = type_key<T>();
        if (key >= storages_.size()) storages_.resize(key + 1);
        if (!storages_[key]) {
            storages_[key] = std::make_unique<TypedStorage<T>>();
            storage_keys_.push_back(key);
            auto* list = &static_cast<TypedStorage<T>&>(*storages_[key]).storage.removed;
            removed_lists_.push_back(list);
        }
        return static_cast<TypedStorage<T>&>(*storages_[key]).storage;
    }

    template <class C>
    void insert_one(Entity e, C&& component) {
        using T = std::decay_t<C>;
        static_assert(!std::is_same_v<T, Parent> && !std::is_same_v<T, Children>,
                      "link entities with World::set_parent, which keeps both sides in step");
        storage_mut<T>().put(e, T(std::forward<C>(component)), change_tick_);
    }

    std::unique_ptr<ResourceBase>& resource_slot(TypeKey key) {
        if (key >= resources_.size()) resources_.resize(key + 1);
        return resources_[key];
    }

    void run_observers(TypeKey event, void* payload, Entity target);
    void despawn_one(Entity e);

    Entities entities_;
    std::vector<std::unique_ptr<StorageBox>> storages_;  // by component type key
    std::vector<TypeKey> storage_keys_;                  // in creation order
    std::vector<Messages<Entity>*> removed_lists_;
    std::vector<std::unique_ptr<ResourceBase>> resources_;  // by resource type key
    std::vector<void (*)(World&)> message_updaters_;
    std::unordered_map<TypeKey, std::vector<std::shared_ptr<ObserverBase>>> observers_;
    std::unordered_map<Entity, std::vector<std::shared_ptr<ObserverBase>>> entity_observers_;
    CommandQueue pending_;
    Tick change_tick_ = 1;
};

}  // namespace ostrel
