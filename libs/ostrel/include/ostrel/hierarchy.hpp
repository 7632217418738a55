#pragma once
// Parent/child links. Both sides are kept by the world (`World::set_parent`), never edited
// by hand, so they always agree.

#include <algorithm>
#include <vector>

#include "ostrel/entity.hpp"

namespace ostrel {

struct Parent {
    Entity entity;
    Entity get() const { return entity; }
};

struct Children {
    std::vector<Entity> entities;
    auto begin() const { return entities.begin(); }
    auto end() const { return entities.end(); }
    std::size_t size() const { return entities.size(); }
    bool contains(Entity e) const { return std::find(entities.begin(), entities.end(), e) != entities.end(); }
};

}  // namespace ostrel
