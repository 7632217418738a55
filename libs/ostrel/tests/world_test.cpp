/*
 * Exercises the entity world: entity lifetime, component storage, queries with their filters,
 * change detection, resources, the parent-child hierarchy and transform propagation. `Runner`
 * turns a lambda into a system that keeps its own ticks, so separate runners each judge what is
 * new by their own last run. The change detection tests mostly follow one pattern: a watcher runs
 * once to use up the initial newness, something touches the world, and the watcher runs again to
 * report what it noticed. Where a test alters the world directly between runs, it may have to
 * advance the change tick by hand, since no system run does it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/ostrel.hpp"

namespace {

using namespace ostrel;

struct Position {
    float x = 0;
};
struct Velocity {
    float dx = 0;
};
// An empty tag: the tests name it in filters but do not fetch it as a query term.
struct Frozen {};
struct Name {
    std::string value;
};
// Components need not be copyable or assignable.
struct Handle {
    explicit Handle(std::unique_ptr<int> p) : ptr(std::move(p)) {}
    Handle(Handle&&) = default;
    // Without move assignment, storage cannot assign one Handle over another; to fill a gap it has
    // to destroy the old one and move-construct in its place. The declared move operations also
    // rule out copying.
    Handle& operator=(Handle&&) = delete;
    std::unique_ptr<int> ptr;
};

// Runs `f` as a system, remembering its ticks between calls like a real schedule would.
template <class F>
struct Runner {
    // Every runner carries the same fixed name, so a message naming the system does not tell which
    // runner it was.
    explicit Runner(F f) : runnable(make_runnable(std::move(f), "test system")) {}
    // Each call gets a fresh command queue and applies it right after the run, so whatever the
    // system queued has taken effect by the time the call returns.
    void operator()(World& w) {
        CommandQueue q;
        runnable->run(w, q);
        w.apply(q);
    }
    // Kept between calls because the tick of the last run goes with it; making a new runnable each
    // time would let `Added` and `Changed` see everything as new again.
    std::shared_ptr<Runnable<void>> runnable;
};

// For results whose storage order is not what the test is about. Takes its argument by value, so
// the caller's vector keeps its order.
template <class E>
std::vector<E> sorted(std::vector<E> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(World, DespawnedIdsStayDeadWhenTheirIndexIsReused) {
    World w;
    const auto a = w.spawn(Position{1});
    w.despawn(a);
    const auto b = w.spawn(Position{2});
    // The rest of the test rests on this: as both ids share an index, the stale `a` can be told
    // from `b` only by something besides the index.
    EXPECT_EQ(a.index, b.index);
    EXPECT_FALSE(w.contains(a));
    EXPECT_EQ(w.get<Position>(a), nullptr);
    EXPECT_EQ(w.get<Position>(b)->x, 2);
}

TEST(World, MoveOnlyComponentsSurviveSwapRemoval) {
    World w;
    const auto a = w.spawn(Handle(std::make_unique<int>(1)));
    const auto b = w.spawn(Handle(std::make_unique<int>(2)));
    // `a` was stored first, so its removal may relocate `b`. The lookup afterwards must still find
    // `b` by its entity, with the pointer it owns moved along intact.
    w.despawn(a);
    ASSERT_NE(w.get<Handle>(b), nullptr);
    EXPECT_EQ(*w.get<Handle>(b)->ptr, 2);
    // Removal hands the component out by value in an optional, so ownership of the pointer passes
    // to `taken`.
    auto taken = w.remove<Handle>(b);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken->ptr, 2);
}

TEST(Query, FiltersAndOptionalTerms) {
    World w;
    const auto moving = w.spawn(Position{1}, Velocity{1});
    const auto frozen = w.spawn(Position{2}, Velocity{1}, Frozen{});
    const auto still = w.spawn(Position{3});

    std::vector<Entity> seen;
    // A const term arrives as a plain reference (`pos.x`), a writable one as a handle (`vel->dx`),
    // and a filter adds nothing to the binding. `frozen` is held back by the filter and `still`
    // has no Velocity, so only `moving` is visited and its dx goes from 1 to 1 + 1 = 2.
    Runner r([&](Query<const Position, Velocity, Without<Frozen>> q) {
        for (auto [e, pos, vel] : q) {
            vel->dx += pos.x;
            seen.push_back(e);
        }
    });
    r(w);
    EXPECT_EQ(seen, std::vector<Entity>{moving});
    EXPECT_EQ(w.get<Velocity>(moving)->dx, 2);

    std::vector<std::pair<Entity, bool>> optional;
    // An optional term does not narrow the match: `still` is visited too, with a null `vel`.
    Runner o([&](Query<const Position, Opt<const Velocity>, With<Position>> q) {
        for (auto [e, pos, vel] : q) optional.emplace_back(e, vel != nullptr);
    });
    o(w);
    EXPECT_EQ(sorted(optional), (std::vector<std::pair<Entity, bool>>{{moving, true}, {frozen, true}, {still, false}}));

    Runner single([&](Query<const Position, With<Frozen>> q) {
        // A single result exists because exactly one entity has both Position and Frozen. The
        // assertion comes first since the lines below dereference it.
        ASSERT_TRUE(q.single().has_value());
        EXPECT_EQ(q.single().entity(), frozen);
        EXPECT_TRUE(q.contains(frozen));
        // `moving` does have a Position, so it is the filter that makes the lookup come back
        // empty: `get` applies filters just as iteration does.
        EXPECT_FALSE(q.get(moving).has_value());
        EXPECT_EQ(q.get(frozen)->x, 2);
    });
    single(w);

    // A lookup yields what iteration yields, optional terms included.
    Runner lookup([&](Query<const Position, Opt<Velocity>> q) {
        // One entity with a Velocity and one without; both must be found, differing only in
        // whether the optional term is set.
        for (const auto& [e, x, has_velocity] : {std::tuple{moving, 1.0f, true}, std::tuple{still, 3.0f, false}}) {
            auto found = q.get(e);
            ASSERT_TRUE(found);
            auto& [entity, pos, vel] = *found;
            EXPECT_EQ(entity, e);
            EXPECT_EQ(pos.x, x);
            EXPECT_EQ(static_cast<bool>(vel), has_velocity);
        }
        // An id that stands for no entity gives an empty result, not a failure.
        EXPECT_FALSE(q.get(Entity::placeholder()));
    });
    lookup(w);
}

// Serves twice: it takes in the values that the cases read, and it is the resource whose own
// change mark is watched.
struct Tally {
    float sum = 0;
};

// Takes a `const Position&` so that passing a query handle forces its implicit conversion.
float x_of(const Position& p) { return p.x; }

// Every way a system can look at a component or resource it holds for writing, without
// writing: none of them may wake a Changed<T> filter or a renderer waiting for a change.
TEST(Query, ReadingThroughWriteAccessIsNoChange) {
    struct Case {
        const char* why;
        std::function<void(World&)> run;
        // Speaks of Position alone; Tally must come out unchanged in every row.
        bool changes;
    };
    // Sums go into Tally through `bypass_change_detection()`, because an ordinary write would mark
    // it changed and spoil the check that it was left alone.
    const Case cases[] = {
        {"a const T& bound to the handle",
         [](World& w) {
             Runner([](Query<Position> q) {
                 for (auto [e, p] : q) {
                     const Position& v = p;
                     (void)v.x;
                 }
             })(w);
         },
         false},
        {"the handle passed to a function taking const T&",
         [](World& w) {
             Runner([](Query<Position> q, ResMut<Tally> t) {
                 for (auto [e, p] : q) t.bypass_change_detection().sum += x_of(p);
             })(w);
         },
         false},
        {"the handle bound const",
         [](World& w) {
             Runner([](Query<Position> q, ResMut<Tally> t) {
                 for (const auto& [e, p] : q) t.bypass_change_detection().sum += p->x + (*p).x;
             })(w);
         },
         false},
        {"a copy of the value",
         [](World& w) {
             Runner([](Query<Position> q) {
                 for (auto [e, p] : q) {
                     Position copy = p;
                     (void)copy;
                 }
             })(w);
         },
         false},
        {"the query taken as const&",
         [](World& w) {
             // Through a const query even the writable term can only be read: iteration gives
             // `p.x` directly, and `->` on the non-const `one` is no change either.
             Runner([](const Query<Position>& q, ResMut<Tally> t) {
                 for (auto [e, p] : q) t.bypass_change_detection().sum += p.x;
                 if (auto one = q.single()) t.bypass_change_detection().sum += one->x + one.read().x;
             })(w);
         },
         false},
        {"an optional term read through const",
         [](World& w) {
             Runner([](Query<Opt<Position>, With<Position>> q) {
                 for (auto [e, p] : q) {
                     const Position& v = p;
                     (void)v;
                 }
             })(w);
         },
         false},
        {"a lookup read through read() and through a const result",
         [](World& w) {
             Runner([](Query<Position> q, ResMut<Tally> t) {
                 if (auto one = q.single()) {
                     // The const reference matters: `->` on the non-const `one` is the very access
                     // that the lookup row further down uses to write.
                     const auto& seen = one;
                     t.bypass_change_detection().sum += one.read().x + seen->x;
                 }
             })(w);
         },
         false},
        {"a written resource taken as const&",
         [](World& w) { Runner([](const ResMut<Tally>& t) { (void)t->sum; })(w); }, false},
        {"a write through the handle",
         [](World& w) {
             Runner([](Query<Position> q) {
                 for (auto [e, p] : q) p->x += 1;
             })(w);
         },
         true},
        {"a write through a lookup",
         [](World& w) {
             Runner([](Query<Position> q) {
                 if (auto one = q.single()) one->x = 7;
             })(w);
         },
         true},
        {"a write through *handle",
         [](World& w) {
             Runner([](Query<Position> q) {
                 for (auto [e, p] : q) (*p).x = 7;
             })(w);
         },
         true},
    };
    for (const auto& c : cases) {
        World w;
        w.spawn(Position{1});
        w.insert_resource(Tally{});
        bool position_changed = false, tally_changed = false;
        // Takes both only for reading, so watching cannot itself leave a change behind.
        Runner watch([&](Query<const Position, Changed<Position>> q, Res<Tally> t) {
            position_changed = !q.is_empty();
            tally_changed = t.is_changed();
        });
        watch(w);  // the first run sees everything as new
        c.run(w);
        // Compares with the watcher's run just before the case, so only what `c.run` did can show
        // up.
        watch(w);
        EXPECT_EQ(position_changed, c.changes) << c.why;
        EXPECT_FALSE(tally_changed) << c.why;
    }
}

TEST(Query, AddedAndChangedAreRelativeToTheSystemsLastRun) {
    World w;
    const auto a = w.spawn(Position{1});
    std::vector<Entity> added, changed;
    // Both queries read the same component in one system, which lets a single run answer for both
    // filters. The vectors are cleared each time so that they hold that run's answer only.
    Runner watch([&](Query<const Position, Added<Position>> qa, Query<const Position, Changed<Position>> qc) {
        added.clear();
        changed.clear();
        for (auto [e, p] : qa) added.push_back(e);
        for (auto [e, p] : qc) changed.push_back(e);
    });
    watch(w);
    EXPECT_EQ(added, std::vector<Entity>{a});  // first run: everything is new
    EXPECT_EQ(changed, std::vector<Entity>{a});

    watch(w);
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(changed.empty());

    // Holding write access is not a change; dereferencing is.
    Runner look([](Query<Position> q) {
        for (auto [e, p] : q) (void)p.read();
    });
    look(w);
    watch(w);
    EXPECT_TRUE(changed.empty());

    Runner touch([](Query<Position> q) {
        for (auto [e, p] : q) p->x += 1;
    });
    touch(w);
    const auto b = w.spawn(Position{5});
    watch(w);
    EXPECT_EQ(added, std::vector<Entity>{b});
    // A spawned component counts as added and as changed, so `b` is in both lists; `a` was merely
    // written to and appears only here.
    EXPECT_EQ(sorted(changed), (std::vector<Entity>{a, b}));
}

// A rebuild that watches several components: any one of them changing lets the entity
// through, and a watched component that no entity has yet is simply no change.
TEST(Query, OrPassesWhatAnyOfItsFiltersPasses) {
    World w;
    const auto a = w.spawn(Position{1});
    const auto b = w.spawn(Position{2}, Frozen{});
    std::vector<Entity> seen;
    Runner watch([&](Query<const Position, Or<Changed<Position>, Changed<Velocity>, Added<Frozen>>> q) {
        seen.clear();
        for (auto [e, p] : q) seen.push_back(e);
    });
    watch(w);  // no Velocity storage exists yet
    EXPECT_EQ(sorted(seen), (std::vector<Entity>{a, b}));
    watch(w);
    EXPECT_TRUE(seen.empty());

    // Changes made between runs carry a tick of their own, as those of a schedule's systems do.
    w.increment_change_tick();
    w.insert(a, Velocity{1});  // only the second filter passes
    watch(w);
    EXPECT_EQ(seen, std::vector<Entity>{a});

    // Restricted to Frozen so that only `b` is written. At this point `a` has a Velocity but no
    // Frozen yet.
    Runner touch([](Query<Position, With<Frozen>> q) {
        for (auto [e, p] : q) p->x += 1;
    });
    touch(w);  // only the first
    watch(w);
    EXPECT_EQ(seen, std::vector<Entity>{b});

    w.increment_change_tick();
    w.insert(a, Frozen{});  // only the third
    watch(w);
    EXPECT_EQ(seen, std::vector<Entity>{a});

    // Or mixes with the other filters: Without still holds back what it names.
    Runner frozen_out([&](Query<const Position, Or<Changed<Position>, With<Velocity>>, Without<Frozen>> q) {
        seen.clear();
        for (auto [e, p] : q) seen.push_back(e);
    });
    const auto c = w.spawn(Position{3});
    frozen_out(w);
    // On its first run this system sees every Position as changed, so `a` and `b` both pass the
    // `Or`. They carry Frozen by now, and `Without` alone keeps them out.
    EXPECT_EQ(seen, std::vector<Entity>{c});
}

TEST(Query, RemovedComponentsAreReadOnceFromRemovalAndDespawn) {
    World w;
    const auto a = w.spawn(Position{}, Name{"a"});
    const auto b = w.spawn(Position{});
    std::vector<Entity> removed;
    // Reports entities rather than values, as the components are already gone by the time it
    // reads.
    Runner reader([&](RemovedComponents<Position> gone) {
        for (auto e : gone.read()) removed.push_back(e);
    });
    w.remove<Position>(a);
    w.despawn(b);
    reader(w);
    EXPECT_EQ(removed, (std::vector<Entity>{a, b}));
    // `removed` is not cleared between the runs, so a second report of the same two removals would
    // bring its size to 4.
    reader(w);
    EXPECT_EQ(removed.size(), 2u);  // each removal is reported once
    EXPECT_NE(w.get<Name>(a), nullptr);
}

// For a test or an exclusive system: the same query a system gets, seen as by one that
// never ran.
TEST(Query, FromTheWorldMatchesAsASystemsFirstRunDoes) {
    World w;
    const auto moving = w.spawn(Position{1}, Velocity{1});
    const auto still = w.spawn(Position{2});
    const auto frozen = w.spawn(Position{3}, Frozen{});
    // Generic over the query type: whatever the terms are, the entity is the first element of each
    // item.
    const auto entities = [](auto query) {
        std::vector<Entity> out;
        for (auto item : query) out.push_back(std::get<0>(item));
        return sorted(out);
    };
    struct Case {
        const char* why;
        std::function<std::vector<Entity>()> run;
        // Listed in spawn order, which has to agree with the ascending order that `sorted`
        // returns.
        std::vector<Entity> expected;
    };
    // Each query is made only when its row runs. No entity here has a Name, so the last row asks
    // for a component that was never stored and must get an empty result.
    const Case cases[] = {
        {"every holder", [&] { return entities(w.query<const Position>()); }, {moving, still, frozen}},
        {"filters", [&] { return entities(w.query<const Position, With<Velocity>>()); }, {moving}},
        {"without", [&] { return entities(w.query<Position, Without<Frozen>>()); }, {moving, still}},
        {"all is new", [&] { return entities(w.query<const Position, Added<Position>>()); }, {moving, still, frozen}},
        {"all is changed",
         [&] { return entities(w.query<const Position, Changed<Position>>()); },
         {moving, still, frozen}},
        {"no storage yet", [&] { return entities(w.query<const Name>()); }, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.why;
    EXPECT_EQ((w.query<const Position, With<Frozen>>().single().entity()), frozen);
    EXPECT_EQ(w.query<const Velocity>().get(moving)->dx, 1);
}

TEST(Query, WritesThroughTheWorldsQueryAreChangesReadsAreNot) {
    World w;
    const auto a = w.spawn(Position{1});
    const auto b = w.spawn(Position{2});
    std::vector<Entity> changed;
    Runner watch([&](Query<const Position, Changed<Position>> q) {
        changed.clear();
        for (auto [e, p] : q) changed.push_back(e);
    });
    watch(w);
    w.increment_change_tick();  // as the schedule's next system would
    for (auto [e, p] : w.query<Position>()) {
        // Both entities are read but only `b` is dereferenced for writing, so `a` showing up as
        // changed would mean that `read()` had marked it.
        if (e == b) p->x = 10;
        (void)p.read();
    }
    watch(w);
    EXPECT_EQ(changed, std::vector<Entity>{b});
    EXPECT_EQ(w.get<Position>(b)->x, 10);
    EXPECT_EQ(w.get<Position>(a)->x, 1);
}

TEST(World, InsertResourceIfAbsentLeavesAnExistingOneAlone) {
    struct Case {
        const char* why;
        // Empty means that the resource is not inserted beforehand.
        std::optional<int> before;
        int after;
        bool marked_changed;
    };
    const Case cases[] = {
        {"absent: the value given is inserted", std::nullopt, 5, true},
        {"present: kept as it is and not marked changed", 1, 1, false},
    };
    for (const auto& c : cases) {
        App app;
        if (c.before) app.insert_resource(Tally{static_cast<float>(*c.before)});
        // Moves past the tick of the earlier insert, so that a resource inserted before can be
        // told from one inserted by the calls below.
        app.world().increment_change_tick();
        const auto tick = app.world().change_tick();
        // Goes through the App's version with 5, then the World's with 6. The second call always
        // finds a Tally: in the absent row 5 went in just before, in the present row the 1 is
        // still there. So 6 is never stored, and the reference returned is to the resource already
        // in place.
        auto& returned = app.insert_resource_if_absent(Tally{5}).world().insert_resource_if_absent(Tally{6});
        EXPECT_EQ(app.world().resource<Tally>().sum, c.after) << c.why;
        EXPECT_EQ(&returned, &app.world().resource<Tally>()) << c.why;
        // Asks for changes later than `tick - 1`, which takes in an insert made at `tick` but not
        // the one from before the increment.
        EXPECT_EQ(app.world().resource_ticks<Tally>()->is_changed(tick - 1), c.marked_changed) << c.why;
    }
}

TEST(Hierarchy, DespawnTakesTheWholeSubtreeAndUnlinksFromTheParent) {
    World w;
    const auto root = w.spawn(Name{"root"});
    const auto child = w.spawn(Name{"child"});
    const auto grandchild = w.spawn(Name{"grandchild"});
    const auto sibling = w.spawn(Name{"sibling"});
    // Builds root with the children child and sibling, and grandchild below child, so despawning
    // child has both a subtree to take along and a sibling to spare.
    w.set_parent(child, root);
    w.set_parent(grandchild, child);
    w.set_parent(sibling, root);

    w.despawn(child);
    EXPECT_FALSE(w.contains(child));
    EXPECT_FALSE(w.contains(grandchild));
    EXPECT_TRUE(w.contains(sibling));
    // An assertion that stops the test, because the next line dereferences the pointer.
    ASSERT_NE(w.get<Children>(root), nullptr);
    EXPECT_EQ(w.get<Children>(root)->entities, std::vector<Entity>{sibling});

    w.despawn(root);
    EXPECT_FALSE(w.contains(sibling));
    // All four are accounted for: child and grandchild went with the first despawn, root and
    // sibling with the second.
    EXPECT_EQ(w.entity_count(), 0u);
}

TEST(Hierarchy, ReparentingMovesTheChildAndRefusesCycles) {
    World w;
    const auto a = w.spawn();
    const auto b = w.spawn();
    const auto c = w.spawn();
    w.set_parent(c, a);
    w.set_parent(c, b);
    // When the last child leaves, the `Children` component is gone altogether instead of staying
    // behind empty, so code that looks it up has to expect null.
    EXPECT_EQ(w.get<Children>(a), nullptr);
    EXPECT_EQ(w.get<Children>(b)->entities, std::vector<Entity>{c});
    EXPECT_EQ(w.get<Parent>(c)->entity, b);

    w.set_parent(b, c);  // b would become its own grandparent
    // The refused call leaves `b` without a `Parent`, just as it was before.
    EXPECT_EQ(w.get<Parent>(b), nullptr);
}

TEST(Transform, PropagatesDownTheHierarchy) {
    World w;
    // The scale of 2 acts on everything below: child ends at (1,0,0) + 2·(0,1,0) = (1,2,0) and
    // grandchild at (1,2,0) + 2·(0,0,1) = (1,2,2). It reaches grandchild through child, which has
    // no scale of its own.
    const auto parent = w.spawn(Transform::from_xyz(1, 0, 0).with_scale(glm::vec3(2.0f)));
    const auto child = w.spawn(Transform::from_xyz(0, 1, 0));
    const auto grandchild = w.spawn(Transform::from_xyz(0, 0, 1));
    // Has no parent, yet must get a global transform as well. A quarter turn about y swings
    // forward from -z to -x, and the check allows a small tolerance for rounding in the rotation.
    const auto loose = w.spawn(Transform::from_rotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0))));
    w.set_parent(child, parent);
    w.set_parent(grandchild, child);

    propagate_transforms(w);
    // Dereferences without a check, so it is meant for use after `propagate_transforms` has run.
    auto at = [&](Entity e) { return w.get<GlobalTransform>(e)->translation(); };
    EXPECT_EQ(at(parent), glm::vec3(1, 0, 0));
    EXPECT_EQ(at(child), glm::vec3(1, 2, 0));
    EXPECT_EQ(at(grandchild), glm::vec3(1, 2, 2));
    EXPECT_NEAR(w.get<GlobalTransform>(loose)->forward().x, -1.0f, 1e-6f);

    w.get<Transform>(parent)->translation = {0, 0, 0};
    propagate_transforms(w);
    // Only the topmost Transform was altered, yet the entity two levels down follows: x falls from
    // 1 to 0, while the scaled offsets of 2 in y and z remain.
    EXPECT_EQ(at(grandchild), glm::vec3(0, 2, 2));
}

}  // namespace
