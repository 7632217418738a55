#pragma once
// Entity ids: an index into the world's tables plus a generation, so that an id kept after
// its entity was despawned never names the entity that later reuses the index.

#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ostrel {

struct Entity {
    std::uint32_t index = UINT32_MAX;
    std::uint32_t generation = 0;

    static constexpr Entity placeholder() { return {}; }
    constexpr std::uint64_t bits() const { return (std::uint64_t{generation} << 32) | index; }
    constexpr bool is_placeholder() const { return index == UINT32_MAX; }
    std::string to_string() const { return std::to_string(index) + "v" + std::to_string(generation); }

    friend constexpr bool operator==(Entity, Entity) = default;
    friend constexpr auto operator<=>(Entity a, Entity b) { return a.bits() <=> b.bits(); }
};

// Hands out ids, recycling freed indices in first-freed-first-reused order so runs are
// repeatable.
class Entities {
public:
    Entity alloc() {
        if (free_head_ < free_.size()) {
            const auto index = free_[free_head_++];
            if (free_head_ == free_.size()) {
                free_.clear();
                free_head_ = 0;
            }
            alive_[index] = true;
            return {index, generations_[index]};
        }
        const auto index = static_cast<std::uint32_t>(generations_.size());
        generations_.push_back(0);
        alive_.push_back(true);
        return {index, 0};
    }

    bool contains(Entity e) const {
        return e.index < generations_.size() && alive_[e.index] && generations_[e.index] == e.generation;
    }

    // Returns false when `e` was not alive.
    bool free(Entity e) {
        if (!contains(e)) return false;
        alive_[e.index] = false;
        ++generations_[e.index];
        free_.push_back(e.index);
        return true;
    }

    std::size_t len() const { return generations_.size() - (free_.size() - free_head_); }

private:
    std::vector<std::uint32_t> generations_;
    std::vector<bool> alive_;
    std::vector<std::uint32_t> free_;
    std::size_t free_head_ = 0;
};

}  // namespace ostrel

template <>
struct std::hash<ostrel::Entity> {
    std::size_t operator()(ostrel::Entity e) const noexcept { return std::hash<std::uint64_t>{}(e.bits()); }
};
