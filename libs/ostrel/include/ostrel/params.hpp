/*
 * Turns the types a system names as parameters into handles on live world data. Except for
 * exclusive `World` access, a `Param` builds a small handle class from pointers into the world,
 * the system's own `State` and the two ticks in `SystemMeta`, so a handle is only good while those
 * stay in place. Where `missing` can name something, `fetch` counts on it having returned nothing
 * and passes the pointer on untested. Readers advance a cursor that lives in `State`, which is how
 * one run continues where the previous one stopped.
 */
#pragma once
// What a system can ask for. Each parameter type has a `Param` description: the state it
// keeps between runs, whether the world lacks something it needs, and how to build it.

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "ostrel/commands.hpp"
#include "ostrel/message.hpp"
#include "ostrel/query.hpp"
#include "ostrel/world.hpp"

namespace ostrel {

struct SystemMeta {
    std::string name;
    Tick last_run = 0;  // 0: never ran, so everything counts as added and changed
    // Stamped into `changed` by write handles. With `this_run` 6, a write is seen by a system
    // whose `last_run` is 5 but not by one whose `last_run` is 6, since the comparison is strict.
    Tick this_run = 0;
};

// Read access to resource T.
template <class T>
class Res {
public:
    // Both pointers must be non-null, because the accessors dereference them without a test.
    Res(const T* value, const ComponentTicks* ticks, Tick last_run)
        : value_(value), ticks_(ticks), last_run_(last_run) {}
    const T* operator->() const { return value_; }
    const T& operator*() const { return *value_; }
    const T& get() const { return *value_; }
    // For a resource added at tick 7 and changed at tick 9, a `last_run` of 8 gives false here and
    // true from `is_changed()`.
    bool is_added() const { return ticks_->is_added(last_run_); }
    bool is_changed() const { return ticks_->is_changed(last_run_); }

private:
    const T* value_;
    const ComponentTicks* ticks_;
    Tick last_run_;
};

// Write access to resource T; dereferencing marks it changed (use read() to only look).
template <class T>
class ResMut : public Mut<T> {
public:
    using Mut<T>::Mut;
};

// Resource T when it exists.
template <class T>
class OptRes {
public:
    OptRes() = default;
    explicit OptRes(std::optional<Res<T>> r) : res_(r) {}
    explicit operator bool() const { return res_.has_value(); }
    // Needs a present resource, as does `*`; test the handle first or use `get()`, which gives
    // null instead.
    const T* operator->() const { return res_->operator->(); }
    const T& operator*() const { return **res_; }
    const T* get() const { return res_ ? res_->operator->() : nullptr; }
    // An absent resource reports false, so its removal does not show up as a change.
    bool is_changed() const { return res_ && res_->is_changed(); }
    bool is_added() const { return res_ && res_->is_added(); }

private:
    std::optional<Res<T>> res_;
};

// Absence is a null value pointer inside `Mut`, tested with its `operator bool`. Unlike `OptRes`,
// the inherited `is_added()` and `is_changed()` read the ticks directly, so check presence before
// calling them.
template <class T>
class OptResMut : public Mut<T> {
public:
    using Mut<T>::Mut;
};

// State kept by one system between its runs, starting from T's default.
template <class T>
class Local {
public:
    explicit Local(T* value) : value_(value) {}
    T* operator->() { return value_; }
    T& operator*() { return *value_; }
    T& get() { return *value_; }

private:
    T* value_;
};

// Messages of type T not yet seen by this system.
template <class T>
class MessageReader {
public:
    MessageReader(const Messages<T>* store, std::uint64_t* cursor) : store_(store), cursor_(cursor) {}

    // Every unread message, oldest first; afterwards they count as read.
    std::vector<std::reference_wrapper<const T>> read() {
        // Holds references, not copies, so the result must not outlive the messages in the store.
        // A second call returns only what was written since the first.
        std::vector<std::reference_wrapper<const T>> out;
        // Has to come before `read_from`, whose result moves the cursor that the unread count
        // starts from.
        out.reserve(store_->unread(*cursor_));
        *cursor_ = store_->read_from(*cursor_, [&](const T& m) { out.emplace_back(m); });
        return out;
    }
    // Leaves the cursor where it is, so asking does not use up messages.
    std::size_t len() const { return store_->unread(*cursor_); }
    bool is_empty() const { return len() == 0; }
    // Marks everything read without looking.
    void clear() { *cursor_ = store_->next_id(); }

private:
    const Messages<T>* store_;
    std::uint64_t* cursor_;
};

template <class T>
class MessageWriter {
public:
    explicit MessageWriter(Messages<T>* store) : store_(store) {}
    void write(T message) { store_->write(std::move(message)); }

private:
    Messages<T>* store_;
};

// Entities that lost component T (removed or despawned) since this system last looked.
template <class T>
class RemovedComponents {
public:
    RemovedComponents(const Messages<Entity>* store, std::uint64_t* cursor) : reader_(store, cursor) {}
    // Copies the entities out, so the result does not depend on the list. Reading advances the
    // cursor just as `MessageReader::read` does.
    std::vector<Entity> read() {
        std::vector<Entity> out;
        for (const Entity& e : reader_.read()) out.push_back(e);
        return out;
    }
    bool is_empty() const { return reader_.is_empty(); }
    void clear() { reader_.clear(); }

private:
    MessageReader<Entity> reader_;
};

// ---- parameter descriptions ------------------------------------------------------------

struct NoState {};

template <class P>
struct Param {
    // The condition depends on `P`, so it fires only when a type without a specialization is used,
    // not when this header is parsed.
    static_assert(sizeof(P) == 0, "this type cannot be a system parameter");
};

template <class T>
struct Param<Res<T>> {
    using State = NoState;
    static State init(World&) { return {}; }
    static std::optional<std::string> missing(World& w, State&) {
        return w.contains_resource<T>() ? std::nullopt : std::optional(type_name<T>());
    }
    static Res<T> fetch(World& w, State&, const SystemMeta& m, CommandQueue&) {
        return Res<T>(w.get_resource<T>(), w.resource_ticks<T>(), m.last_run);
    }
};

template <class T>
struct Param<ResMut<T>> {
    using State = NoState;
    static State init(World&) { return {}; }
    static std::optional<std::string> missing(World& w, State&) {
        return w.contains_resource<T>() ? std::nullopt : std::optional(type_name<T>());
    }
    static ResMut<T> fetch(World& w, State&, const SystemMeta& m, CommandQueue&) {
        return ResMut<T>(w.get_resource<T>(), w.resource_ticks<T>(), m.last_run, m.this_run);
    }
};

template <class T>
struct Param<OptRes<T>> {
    using State = NoState;
    static State init(World&) { return {}; }
    static std::optional<std::string> missing(World&, State&) { return std::nullopt; }
    static OptRes<T> fetch(World& w, State&, const SystemMeta& m, CommandQueue&) {
        // Presence is looked up on every fetch, so a resource inserted or removed between runs is
        // noticed.
        if (auto* r = w.get_resource<T>()) return OptRes<T>(Res<T>(r, w.resource_ticks<T>(), m.last_run));
        return OptRes<T>();
    }
};

template <class T>
struct Param<OptResMut<T>> {
    using State = NoState;
    static State init(World&) { return {}; }
    static std::optional<std::string> missing(World&, State&) { return std::nullopt; }
    static OptResMut<T> fetch(World& w, State&, const SystemMeta& m, CommandQueue&) {
        if (auto* r = w.get_resource<T>()) return OptResMut<T>(r, w.resource_ticks<T>(), m.last_run, m.this_run);
        return OptResMut<T>();
    }
};

template <class T>
struct Param<Local<T>> {
    using State = T;
    // `T` must be default constructible.
    static State init(World&) { return T{}; }
    static std::optional<std::string> missing(World&, State&) { return std::nullopt; }
    // Hands out the address of the stored state, so writes last into the next run; the state must
    // not move while the handle is in use.
    static Local<T> fetch(World&, State& s, const SystemMeta&, CommandQueue&) { return Local<T>(&s); }
};

template <>
struct Param<Commands> {
    using State = NoState;
    static State init(World&) { return {}; }
    static std::optional<std::string> missing(World&, State&) { return std::nullopt; }
    // The one parameter that uses the queue; the others ignore it.
    static Commands fetch(World& w, State&, const SystemMeta&, CommandQueue& q) { return Commands(w, q); }
};

template <class... Ts>
struct Param<Query<Ts...>> {
    using State = NoState;
    static State init(World&) { return {}; }
    // A component storage that does not exist yet is no error: the query simply matches nothing.
    static std::optional<std::string> missing(World&, State&) { return std::nullopt; }
    static Query<Ts...> fetch(World& w, State&, const SystemMeta& m, CommandQueue&) {
        // Built anew for each fetch, because the constructor looks up the storages and picks the
        // smallest required one to walk.
        return Query<Ts...>(w, m.last_run, m.this_run);
    }
};

template <class T>
struct Param<MessageReader<T>> {
    using State = std::uint64_t;  // cursor
    // Zero is the lowest cursor, so a first read also gets messages written earlier that the store
    // still holds.
    static State init(World&) { return 0; }
    static std::optional<std::string> missing(World& w, State&) {
        return w.contains_resource<Messages<T>>() ? std::nullopt : std::optional("messages of " + type_name<T>());
    }
    static MessageReader<T> fetch(World& w, State& cursor, const SystemMeta&, CommandQueue&) {
        return MessageReader<T>(w.get_resource<Messages<T>>(), &cursor);
    }
};

template <class T>
struct Param<MessageWriter<T>> {
    using State = NoState;
    static State init(World&) { return {}; }
    static std::optional<std::string> missing(World& w, State&) {
        return w.contains_resource<Messages<T>>() ? std::nullopt : std::optional("messages of " + type_name<T>());
    }
    static MessageWriter<T> fetch(World& w, State&, const SystemMeta&, CommandQueue&) {
        // Messages go straight into the store, not through the command queue, so they do not wait
        // for commands to be applied.
        return MessageWriter<T>(w.get_resource<Messages<T>>());
    }
};

template <class T>
struct Param<RemovedComponents<T>> {
    using State = std::uint64_t;
    // Each system has its own cursor, so one system reading a removal does not hide it from
    // another.
    static State init(World&) { return 0; }
    static std::optional<std::string> missing(World&, State&) { return std::nullopt; }
    static RemovedComponents<T> fetch(World& w, State& cursor, const SystemMeta&, CommandQueue&) {
        return RemovedComponents<T>(&w.removed_list<T>(), &cursor);
    }
};

// Exclusive access to the whole world.
template <>
struct Param<World> {
    using State = NoState;
    static State init(World&) { return {}; }
    static std::optional<std::string> missing(World&, State&) { return std::nullopt; }
    // The wrapper converts to `World&`, so the system works on the world itself and no copy is
    // made.
    static std::reference_wrapper<World> fetch(World& w, State&, const SystemMeta&, CommandQueue&) { return w; }
};

}  // namespace ostrel
