#pragma once
// Queries: the entities that have a set of components, seen through a system.
//
//   Query<const Screen, Transform, With<Visible>, Without<Hidden>, Changed<Screen>> q;
//   for (auto [entity, screen, transform] : q) transform->translation.x += screen.width;
//
// `const T` is read and yields `const T&`; `T` is written and yields `Mut<T>`, which marks
// the component changed when it is written through (`->`, `*` on a non-const handle). A read
// never counts as a change: a `const Mut<T>`, a `const T&` bound to a handle, or a query
// taken as `const Query<...>&` (whose items are all read-only) leave `Changed<T>` alone.
// `Opt<T>` / `Opt<const T>` match entities with or without T and yield a nullable handle.
// `With`, `Without`, `Added` and `Changed` only filter; `Added`/`Changed` compare with the
// last time the system ran. `Or<F...>` passes an entity that any of the filters F passes,
// e.g. `Or<Changed<Grid>, Changed<RenderLayers>>`: rebuild when either changed.
//
// One entity is looked up with `get(entity)` or `single()`, which hand out the same item as
// iteration (see `Found`):
//
//   if (auto found = q.get(selected)) { auto& [entity, screen, transform] = *found; ... }
//   if (auto window = windows.single()) window->set_cursor_position(window.read().size() / 2.0f);
//
// Outside a system (a test, an exclusive system), `world.query<const Screen>()` builds one.

#include <cstddef>
#include <iterator>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ostrel/storage.hpp"
#include "ostrel/world.hpp"

namespace ostrel {

template <class T>
struct With {};
template <class T>
struct Without {};
template <class T>
struct Added {};
template <class T>
struct Changed {};
template <class T>
struct Opt {};
template <class... Fs>
struct Or {};

// A written component or resource. Writing through it (`->` or `*` on a non-const handle)
// marks it changed; reading does not: the const overloads, `read()` and the conversion to
// `const T&` (taken when the handle is passed where a `const T&` is wanted) look only.
// There is deliberately no conversion to `T&`: a write says so with `*handle`.
template <class T>
class Mut {
public:
    Mut() = default;
    Mut(T* value, ComponentTicks* ticks, Tick last_run, Tick this_run)
        : value_(value), ticks_(ticks), last_run_(last_run), this_run_(this_run) {}

    T* operator->() {
        mark();
        return value_;
    }
    T& operator*() {
        mark();
        return *value_;
    }
    const T* operator->() const { return value_; }
    const T& operator*() const { return *value_; }
    operator const T&() const { return *value_; }
    // Reads without counting as a change.
    const T& read() const { return *value_; }
    // Writes without counting as a change (for bookkeeping nobody should react to).
    T& bypass_change_detection() { return *value_; }

    explicit operator bool() const { return value_ != nullptr; }
    bool is_added() const { return ticks_->is_added(last_run_); }
    bool is_changed() const { return ticks_->is_changed(last_run_); }
    void set_changed() { mark(); }

    // Assigns only when the value differs, so unchanged writes do not look like changes.
    template <class U>
    bool set_if_neq(U&& value) {
        if (*value_ == value) return false;
        mark();
        *value_ = std::forward<U>(value);
        return true;
    }

private:
    void mark() {
        if (ticks_) ticks_->changed = this_run_;
    }
    T* value_ = nullptr;
    ComponentTicks* ticks_ = nullptr;
    Tick last_run_ = 0;
    Tick this_run_ = 0;
};

namespace detail {

template <class T>
struct QueryTerm;  // what one template argument of Query asks for

// `Item` is what a query hands out; `ReadItem` what a query seen as const hands out.
template <class T>
struct QueryTerm<const T> {
    using Component = T;
    using Item = const T&;
    using ReadItem = const T&;
    static constexpr bool required = true, filter = false;
    static Item fetch(Storage<T>* s, Entity e, Tick, Tick) { return *s->get(e); }
    static ReadItem fetch_read(Storage<T>* s, Entity e) { return *s->get(e); }
};
template <class T>
struct QueryTerm {
    using Component = T;
    using Item = Mut<T>;
    using ReadItem = const T&;
    static constexpr bool required = true, filter = false;
    static Item fetch(Storage<T>* s, Entity e, Tick last, Tick now) {
        return Mut<T>(s->get(e), s->ticks(e), last, now);
    }
    static ReadItem fetch_read(Storage<T>* s, Entity e) { return *s->get(e); }
};
template <class T>
struct QueryTerm<Opt<const T>> {
    using Component = T;
    using Item = const T*;
    using ReadItem = const T*;
    static constexpr bool required = false, filter = false;
    static Item fetch(Storage<T>* s, Entity e, Tick, Tick) { return s ? s->get(e) : nullptr; }
    static ReadItem fetch_read(Storage<T>* s, Entity e) { return s ? s->get(e) : nullptr; }
};
template <class T>
struct QueryTerm<Opt<T>> {
    using Component = T;
    using Item = Mut<T>;
    using ReadItem = const T*;
    static constexpr bool required = false, filter = false;
    static Item fetch(Storage<T>* s, Entity e, Tick last, Tick now) {
        if (!s || !s->contains(e)) return {};
        return Mut<T>(s->get(e), s->ticks(e), last, now);
    }
    static ReadItem fetch_read(Storage<T>* s, Entity e) { return s ? s->get(e) : nullptr; }
};
template <class T>
struct QueryTerm<With<T>> {
    using Component = T;
    static constexpr bool required = true, filter = true;
    static bool accept(Storage<T>*, Entity, Tick) { return true; }
};
template <class T>
struct QueryTerm<Without<T>> {
    using Component = T;
    static constexpr bool required = false, filter = true;
    static bool accept(Storage<T>* s, Entity e, Tick) { return !s || !s->contains(e); }
};
template <class T>
struct QueryTerm<Added<T>> {
    using Component = T;
    static constexpr bool required = true, filter = true;
    static bool accept(Storage<T>* s, Entity e, Tick last) { return s->ticks(e)->is_added(last); }
};
template <class T>
struct QueryTerm<Changed<T>> {
    using Component = T;
    static constexpr bool required = true, filter = true;
    static bool accept(Storage<T>* s, Entity e, Tick last) { return s->ticks(e)->is_changed(last); }
};

// What a term looks at: one storage, or one per filter of an `Or`.
template <class T>
struct TermStore {
    using type = Storage<typename QueryTerm<T>::Component>*;
    static type get(World& world) { return world.storage<typename QueryTerm<T>::Component>(); }
};

// One filter inside an `Or`: a storage that does not exist yet holds no entity.
template <class F>
bool filter_passes(typename TermStore<F>::type s, Entity e, Tick last) {
    if constexpr (QueryTerm<F>::required) {
        if (!s || !s->contains(e)) return false;
    }
    return QueryTerm<F>::accept(s, e, last);
}

template <class... Fs>
struct QueryTerm<Or<Fs...>> {
    static_assert(sizeof...(Fs) > 0 && (QueryTerm<Fs>::filter && ...), "Or takes filters only");
    static constexpr bool required = false, filter = true;
    using Stores = std::tuple<typename TermStore<Fs>::type...>;
    static bool accept(const Stores& stores, Entity e, Tick last) {
        return accept_any(stores, e, last, std::index_sequence_for<Fs...>{});
    }

private:
    template <std::size_t... I>
    static bool accept_any(const Stores& stores, Entity e, Tick last, std::index_sequence<I...>) {
        return (filter_passes<std::tuple_element_t<I, std::tuple<Fs...>>>(std::get<I>(stores), e, last) || ...);
    }
};
template <class... Fs>
struct TermStore<Or<Fs...>> {
    using type = typename QueryTerm<Or<Fs...>>::Stores;
    static type get(World& world) { return type(TermStore<Fs>::get(world)...); }
};

template <class T>
struct IsMut : std::false_type {};
template <class T>
struct IsMut<Mut<T>> : std::true_type {};

template <class T, bool = QueryTerm<T>::filter>
struct ItemPart {
    using type = std::tuple<typename QueryTerm<T>::Item>;
    using read_type = std::tuple<typename QueryTerm<T>::ReadItem>;
};
template <class T>
struct ItemPart<T, true> {
    using type = std::tuple<>;
    using read_type = std::tuple<>;
};
template <class T>
using item_tuple_part = typename ItemPart<T>::type;
template <class T>
using read_item_tuple_part = typename ItemPart<T>::read_type;

}  // namespace detail

// The item of one looked-up entity, or nothing when it does not match. `*found` is the item
// iteration yields (`auto& [entity, a, b] = *found;`). A query with one component also
// reaches that component straight through the result, with the handle's own rules: `->` on
// a written component marks it changed, `read()` and a const result only look.
template <class Item>
class Found {
    static constexpr bool lone = std::tuple_size_v<Item> == 2;

public:
    Found() = default;
    Found(std::nullopt_t) {}
    Found(Item item) : item_(std::move(item)) {}

    explicit operator bool() const { return item_.has_value(); }
    bool has_value() const { return item_.has_value(); }
    Item& operator*() { return *item_; }
    const Item& operator*() const { return *item_; }
    Entity entity() const { return std::get<0>(*item_); }

    decltype(auto) operator->() requires lone {
        auto& part = std::get<1>(*item_);
        using Part = std::remove_cvref_t<decltype(part)>;
        if constexpr (detail::IsMut<Part>::value) {
            return static_cast<Part&>(part);  // the handle's own `->` marks the write
        } else if constexpr (std::is_pointer_v<Part>) {
            return static_cast<Part>(part);
        } else {
            return &part;
        }
    }
    auto operator->() const requires lone {
        const auto& part = std::get<1>(*item_);
        using Part = std::remove_cvref_t<decltype(part)>;
        if constexpr (detail::IsMut<Part>::value) {
            return part.operator->();
        } else if constexpr (std::is_pointer_v<Part>) {
            return static_cast<Part>(part);
        } else {
            return &part;
        }
    }
    const auto& read() const requires lone { return *operator->(); }

private:
    std::optional<Item> item_;
};

template <class... Ts>
class Query {
    static_assert((detail::QueryTerm<Ts>::required || ...),
                  "a query needs at least one component that every match must have");

    using Terms = std::tuple<Ts...>;
    template <std::size_t I>
    using Term = detail::QueryTerm<std::tuple_element_t<I, Terms>>;
    using Indices = std::index_sequence_for<Ts...>;

public:
    using Item = decltype(std::tuple_cat(std::tuple<Entity>{}, std::declval<detail::item_tuple_part<Ts>>()...));
    // What a query seen as const yields: every component read-only.
    using ReadItem = decltype(std::tuple_cat(std::tuple<Entity>{},
                                             std::declval<detail::read_item_tuple_part<Ts>>()...));

    Query(World& world, Tick last_run, Tick this_run)
        : storages_(detail::TermStore<Ts>::get(world)...), last_run_(last_run), this_run_(this_run) {
        init(Indices{});
    }

    template <bool ReadOnly>
    class basic_iterator {
    public:
        using value_type = std::conditional_t<ReadOnly, ReadItem, Item>;
        using difference_type = std::ptrdiff_t;
        using iterator_category = std::input_iterator_tag;

        basic_iterator() = default;
        basic_iterator(const Query* q, std::size_t i) : q_(q), i_(i) { skip(); }
        value_type operator*() const {
            const Entity e = (*q_->driver_)[i_];
            if constexpr (ReadOnly) {
                return q_->fetch_read(e);
            } else {
                return q_->fetch(e);
            }
        }
        basic_iterator& operator++() {
            ++i_;
            skip();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const basic_iterator& a, const basic_iterator& b) { return a.i_ == b.i_; }

    private:
        void skip() {
            while (q_ && q_->driver_ && i_ < q_->driver_->size() && !q_->matches((*q_->driver_)[i_])) ++i_;
        }
        const Query* q_ = nullptr;
        std::size_t i_ = 0;
    };
    using iterator = basic_iterator<false>;
    using const_iterator = basic_iterator<true>;

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, size_hint()); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_hint()); }

    Found<Item> get(Entity e) {
        if (!matches(e)) return std::nullopt;
        return fetch(e);
    }
    Found<ReadItem> get(Entity e) const {
        if (!matches(e)) return std::nullopt;
        return fetch_read(e);
    }
    bool contains(Entity e) const { return matches(e); }

    // The one match, or nothing when there are none or several.
    Found<Item> single() { return single_of(*this); }
    Found<ReadItem> single() const { return single_of(*this); }

    bool is_empty() const { return begin() == end(); }
    std::size_t count() const {
        std::size_t n = 0;
        for (auto it = begin(); it != end(); ++it) ++n;
        return n;
    }

private:
    using Storages = std::tuple<typename detail::TermStore<Ts>::type...>;

    // A required storage that does not exist yet means no entity can match. Otherwise walk
    // the smallest storage that every match must be in.
    template <std::size_t... I>
    void init(std::index_sequence<I...>) {
        complete_ = (present<I>() && ...);
        if (!complete_) return;
        std::size_t best = static_cast<std::size_t>(-1);
        auto consider = [&](auto* storage) {
            if (storage->size() < best) {
                best = storage->size();
                driver_ = &storage->entities();
            }
        };
        (
            [&] {
                if constexpr (Term<I>::required) consider(std::get<I>(storages_));
            }(),
            ...);
    }
    template <std::size_t I>
    bool present() const {
        if constexpr (Term<I>::required) {
            return std::get<I>(storages_) != nullptr;
        } else {
            return true;
        }
    }

    template <std::size_t I>
    bool term_matches(Entity e) const {
        const auto& s = std::get<I>(storages_);
        if constexpr (Term<I>::required) {
            if (!s->contains(e)) return false;
        }
        if constexpr (Term<I>::filter) {
            return Term<I>::accept(s, e, last_run_);
        } else {
            return true;
        }
    }

    template <std::size_t... I>
    bool matches_all(Entity e, std::index_sequence<I...>) const {
        return (term_matches<I>(e) && ...);
    }
    bool matches(Entity e) const { return complete_ && matches_all(e, Indices{}); }

    template <std::size_t I>
    auto fetch_part(Entity e) const {
        if constexpr (Term<I>::filter) {
            return std::tuple<>{};
        } else {
            return std::tuple<typename Term<I>::Item>(Term<I>::fetch(std::get<I>(storages_), e, last_run_, this_run_));
        }
    }
    template <std::size_t... I>
    Item fetch_all(Entity e, std::index_sequence<I...>) const {
        return std::tuple_cat(std::tuple<Entity>{e}, fetch_part<I>(e)...);
    }
    Item fetch(Entity e) const { return fetch_all(e, Indices{}); }

    template <std::size_t I>
    auto fetch_read_part(Entity e) const {
        if constexpr (Term<I>::filter) {
            return std::tuple<>{};
        } else {
            return std::tuple<typename Term<I>::ReadItem>(Term<I>::fetch_read(std::get<I>(storages_), e));
        }
    }
    template <std::size_t... I>
    ReadItem fetch_read_all(Entity e, std::index_sequence<I...>) const {
        return std::tuple_cat(std::tuple<Entity>{e}, fetch_read_part<I>(e)...);
    }
    ReadItem fetch_read(Entity e) const { return fetch_read_all(e, Indices{}); }

    std::size_t size_hint() const { return driver_ ? driver_->size() : 0; }

    template <class Self>
    static auto single_of(Self& self) -> Found<std::remove_cvref_t<decltype(*self.begin())>> {
        auto it = self.begin();
        if (it == self.end()) return std::nullopt;
        auto item = *it;
        ++it;
        if (it != self.end()) return std::nullopt;
        return item;
    }

    Storages storages_;
    const std::vector<Entity>* driver_ = nullptr;
    Tick last_run_;
    Tick this_run_;
    bool complete_ = false;
};

template <class... Ts>
Query<Ts...> World::query() {
    return Query<Ts...>(*this, 0, change_tick());
}

}  // namespace ostrel
