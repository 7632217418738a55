#pragma once
// Assets held by handle. A handle stays valid until its asset is removed; replacing an
// asset under the same handle (`insert`) or writing it (`get_mut`) bumps its version, which
// is how the renderer knows to upload it again, and only then.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace ostrel {

template <class T>
struct Handle {
    std::uint32_t id = 0;  // 0 names nothing
    bool is_valid() const { return id != 0; }
    friend bool operator==(const Handle&, const Handle&) = default;
    friend auto operator<=>(const Handle&, const Handle&) = default;
};

template <class T>
class Assets {
public:
    struct Entry {
        T value;
        std::uint64_t version = 1;
    };

    Handle<T> add(T value) {
        const Handle<T> h{next_id_++};
        entries_.emplace(h.id, Entry{std::move(value), next_version_++});
        return h;
    }
    // Replaces (or creates) the asset under `h`; every holder of `h` sees the new one.
    void insert(Handle<T> h, T value) {
        if (!h.is_valid()) return;
        entries_.insert_or_assign(h.id, Entry{std::move(value), next_version_++});
        if (h.id >= next_id_) next_id_ = h.id + 1;
    }
    const T* get(Handle<T> h) const {
        auto it = entries_.find(h.id);
        return it == entries_.end() ? nullptr : &it->second.value;
    }
    // Write access; counts as a change whether or not the caller changes anything.
    T* get_mut(Handle<T> h) {
        auto it = entries_.find(h.id);
        if (it == entries_.end()) return nullptr;
        it->second.version = next_version_++;
        return &it->second.value;
    }
    bool contains(Handle<T> h) const { return entries_.count(h.id) != 0; }
    std::optional<T> remove(Handle<T> h) {
        auto it = entries_.find(h.id);
        if (it == entries_.end()) return std::nullopt;
        std::optional<T> out(std::move(it->second.value));
        entries_.erase(it);
        return out;
    }
    std::size_t len() const { return entries_.size(); }
    std::uint64_t version(Handle<T> h) const {
        auto it = entries_.find(h.id);
        return it == entries_.end() ? 0 : it->second.version;
    }

    // Every asset by id, for the renderer.
    const std::map<std::uint32_t, Entry>& entries() const { return entries_; }
    // Visits every asset with write access (each counts as changed).
    template <class F>
    void for_each_mut(F&& f) {
        for (auto& [id, entry] : entries_) {
            entry.version = next_version_++;
            f(Handle<T>{id}, entry.value);
        }
    }

private:
    std::map<std::uint32_t, Entry> entries_;
    std::uint32_t next_id_ = 1;
    std::uint64_t next_version_ = 1;
};

}  // namespace ostrel
