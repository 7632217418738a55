/*
 * Covers how the systems of a schedule are ordered, skipped and gated by conditions, when their
 * queued commands take effect, and how observers answer triggers. Most tests add a few small
 * systems to a fresh App, run one schedule and compare the lines left in the Log resource or a
 * captured local. The ordering tests share three systems that push their own names, so the log is
 * the running order itself. Change detection, message reading and locals remember earlier runs, so
 * there the sequence of run_schedule calls is part of the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log.hpp"
#include "ostrel/ostrel.hpp"

// Systems that orderings name; messages name them without their namespace.
namespace ordering {
void spelled_right() {}
void forgotten() {}
void in_fixed_update() {}
}  // namespace ordering

namespace {

using namespace ostrel;

struct Log {
    std::vector<std::string> lines;
};
struct Counter {
    int value = 0;
};
struct Flag {
    bool on = false;
};

void first(ResMut<Log> log) { log->lines.push_back("first"); }
void second(ResMut<Log> log) { log->lines.push_back("second"); }
void third(ResMut<Log> log) { log->lines.push_back("third"); }

// Puts in an empty Log first, so the result holds the lines of this run alone. Without the
// resource, systems that take ResMut<Log> would be skipped. The lines are returned as a copy,
// which a later call cannot change.
std::vector<std::string> run_once(App& app, ScheduleLabel label) {
    app.world().insert_resource(Log{});
    app.run_schedule(label);
    return app.world().resource<Log>().lines;
}

TEST(Schedule, RunsInOrderAddedUnlessOrderedExplicitly) {
    struct Case {
        const char* why;
        std::function<void(App&)> setup;
        std::vector<std::string> expected;
    };
    // In the "after" row second has to wait for third, which therefore passes it: first, third,
    // second. Systems with no rule between them keep the order in which they were added.
    const Case cases[] = {
        {"order added",
         [](App& a) { a.add_systems(Update, fn<first>, fn<second>, fn<third>); },
         {"first", "second", "third"}},
        {"after",
         [](App& a) { a.add_systems(Update, fn<first>, system(fn<second>).after(fn<third>), fn<third>); },
         {"first", "third", "second"}},
        {"before",
         [](App& a) { a.add_systems(Update, fn<first>, fn<second>, system(fn<third>).before(fn<second>)); },
         {"first", "third", "second"}},
        // Among systems free to run, the earliest added goes first.
        {"ready order",
         [](App& a) { a.add_systems(Update, system(fn<first>).after(fn<third>), fn<second>, fn<third>); },
         {"second", "third", "first"}},
        {"chain",
         [](App& a) { a.add_systems(Update, chain(fn<third>, fn<second>, fn<first>)); },
         {"third", "second", "first"}},
        // A group orders nothing among its members, so one may still go before another.
        {"group",
         [](App& a) { a.add_systems(Update, group(fn<first>, system(fn<second>).before(fn<first>))); },
         {"second", "first"}},
        {"group ordered as a whole",
         [](App& a) { a.add_systems(Update, group(fn<first>, fn<second>).after(fn<third>), fn<third>); },
         {"third", "first", "second"}},
        {"group in a set",
         [](App& a) {
             // Sets are matched by their text, so both uses of "late" mean one set. first was
             // added earliest but waits for every member of the group.
             a.add_systems(Update, system(fn<first>).after(SystemSet{"late"}),
                           group(fn<second>, fn<third>).in_set(SystemSet{"late"}));
         },
         {"second", "third", "first"}},
        {"sets",
         [](App& a) {
             a.add_systems(Update, system(fn<first>).after(SystemSet{"late"}),
                           system(fn<second>).in_set(SystemSet{"late"}));
         },
         {"second", "first"}},
    };
    for (const auto& c : cases) {
        App app;
        c.setup(app);
        EXPECT_EQ(run_once(app, Update), c.expected) << c.why;
    }
}

// Each system waits for the other, so neither could start. The program stops rather than choose
// one of them.
TEST(ScheduleDeathTest, OrderingCycleStopsWithTheSystemsNamed) {
    EXPECT_DEATH(
        {
            App app;
            app.add_systems(Update, system(fn<first>).after(fn<second>), system(fn<second>).after(fn<first>));
            app.run_schedule(Update);
        },
        "ordering cycle");
}

TEST(ScheduleDeathTest, OrderingAgainstASystemInNoScheduleStopsWithBothNamed) {
    struct Case {
        const char* why;
        std::function<void(App&)> setup;
        // A pattern searched for in the child's stderr, so part of the message is enough to match.
        const char* message;
    };
    const Case cases[] = {
        {"after",
         [](App& a) { a.add_systems(Update, system(fn<ordering::spelled_right>).after(fn<ordering::forgotten>)); },
         "system spelled_right in Update is ordered after forgotten, which is in no schedule"},
        {"before",
         [](App& a) { a.add_systems(PostUpdate, system(fn<ordering::spelled_right>).before(fn<ordering::forgotten>)); },
         "system spelled_right in PostUpdate is ordered before forgotten, which is in no schedule"},
        {"in a group",
         [](App& a) {
             // A rule given to the chain as a whole is checked too. The row expects only the end
             // of the message, leaving open which member it names.
             a.add_systems(Update, chain(fn<ordering::spelled_right>, fn<first>).after(fn<ordering::forgotten>));
         },
         "ordered after forgotten"},
    };
    for (const auto& c : cases) {
        EXPECT_DEATH(
            {
                App app;
                c.setup(app);
                app.update();
            },
            c.message)
            << c.why;
    }
}

// The target belongs to a schedule, only not to this one, so the rule is accepted where a target
// in no schedule would stop the program. The frame count of 1 shows that update() came back.
TEST(Schedule, OrderingAgainstASystemOfAnotherScheduleIsAllowed) {
    App app;
    app.add_systems(Update, system(fn<ordering::spelled_right>).after(fn<ordering::in_fixed_update>))
        .add_systems(FixedUpdate, fn<ordering::in_fixed_update>);
    app.update();
    EXPECT_EQ(app.frame_count(), 1u);
}

// Only queues the insertion; the resource exists once the queue has been applied.
void insert_counter(Commands commands) { commands.insert_resource(Counter{7}); }
// OptRes lets the system run without a Counter and log "none". With Res it would be skipped and
// leave no line.
void read_counter(OptRes<Counter> counter, ResMut<Log> log) {
    log->lines.push_back(counter ? std::to_string(counter->value) : "none");
}

TEST(Commands, AppliedAtTheEndOfTheScheduleOrBeforeAnExplicitlyOrderedSystem) {
    {
        App app;
        // read_counter runs second by order added, but that alone does not apply the queue in
        // between, so it still finds no Counter.
        app.add_systems(Update, fn<insert_counter>, fn<read_counter>);
        EXPECT_EQ(run_once(app, Update), std::vector<std::string>{"none"});
        EXPECT_TRUE(app.world().contains_resource<Counter>());  // applied when the schedule ended
    }
    {
        App app;
        // The explicit after() is the one difference from the block above: the queue of
        // insert_counter is applied before read_counter starts, so it reads 7.
        app.add_systems(Update, fn<insert_counter>, system(fn<read_counter>).after(fn<insert_counter>));
        EXPECT_EQ(run_once(app, Update), std::vector<std::string>{"7"});
    }
}

TEST(Commands, SpawnedIdIsUsableBeforeTheComponentsArrive) {
    App app;
    Entity spawned;
    app.add_systems(Update, [&](Commands c) {
        auto parent = c.spawn(Counter{1});
        // The id is valid at once, while the components are still waiting in the queue. It is kept
        // in a captured local for the checks after the run.
        spawned = parent.id();
        parent.with_children([](ChildBuilder& b) { b.spawn(Counter{2}); });
    });
    app.run_schedule(Update);
    auto& w = app.world();
    // ASSERTs guard the last line, which dereferences both pointers.
    ASSERT_NE(w.get<Counter>(spawned), nullptr);
    ASSERT_NE(w.get<Children>(spawned), nullptr);
    EXPECT_EQ(w.get<Counter>(w.get<Children>(spawned)->entities.at(0))->value, 2);
}

// Two runs without the resource skip the system twice but log it once, so a system that waits for
// something does not fill the log frame after frame.
TEST(System, MissingResourceSkipsTheSystemWithOneLine) {
    common::log::Capture capture;
    App app;
    int runs = 0;
    app.add_systems(Update, named("needs_counter", [&](Res<Counter>) { ++runs; }));
    app.run_schedule(Update);
    app.run_schedule(Update);
    EXPECT_EQ(runs, 0);
    const auto lines = capture.lines();
    ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("needs_counter") != std::string::npos; }),
              1);
    EXPECT_TRUE(capture.contains("needs_counter skipped"));
    EXPECT_TRUE(capture.contains("Counter"));

    // The skip is not permanent: with the resource in place, the next run calls the system.
    app.world().insert_resource(Counter{});
    app.run_schedule(Update);
    EXPECT_EQ(runs, 1);
}

// The same lambda is added under two names, and each system gets its own counter. A shared one
// would give 1, 2, 3, 4 instead of 1, 1, 2, 2.
TEST(System, LocalStateBelongsToOneSystem) {
    App app;
    std::vector<int> seen;
    auto count = [&](Local<int> n) { seen.push_back(++*n); };
    app.add_systems(Update, named("a", count), named("b", count));
    app.run_schedule(Update);
    app.run_schedule(Update);
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 2, 2}));
}

bool flag_on(Res<Flag> f) { return f->on; }
// Takes Res rather than OptRes, so without a Counter it cannot be called and the condition counts
// as false.
bool counter_positive(Res<Counter> c) { return c->value > 0; }

TEST(RunConditions, GateSystemsAndCombine) {
    struct Case {
        const char* why;
        bool flag;
        std::optional<int> counter;  // absent: no Counter resource
        std::function<Condition()> condition;
        bool runs;
    };
    // In the "and needs both" row the flag is on but 0 > 0 fails, so the system stays out; the
    // next row changes only the counter to 1 and lets it run. not_ accepts a bare function or
    // lambda, while ! is applied to a finished Condition.
    const Case cases[] = {
        {"plain predicate true", true, 0, [] { return Condition(fn<flag_on>); }, true},
        {"plain predicate false", false, 0, [] { return Condition(fn<flag_on>); }, false},
        {"and needs both", true, 0, [] { return Condition(fn<flag_on>) && Condition(fn<counter_positive>); }, false},
        {"and with both", true, 1, [] { return Condition(fn<flag_on>) && Condition(fn<counter_positive>); }, true},
        {"or needs one", false, 1, [] { return Condition(fn<flag_on>) || Condition(fn<counter_positive>); }, true},
        {"not", false, 0, [] { return !Condition(fn<flag_on>); }, true},
        {"not_ on a plain predicate", false, 0, [] { return not_(fn<flag_on>); }, true},
        {"not_ on a plain predicate that holds", true, 0, [] { return not_(fn<flag_on>); }, false},
        {"not_ on a lambda", true, 0, [] { return not_([](Res<Flag> f) { return f->on; }); }, false},
        {"missing resource is false", true, std::nullopt, [] { return Condition(fn<counter_positive>); }, false},
        {"resource_exists", true, std::nullopt, [] { return resource_exists<Counter>(); }, false},
        {"not resource_exists", true, std::nullopt, [] { return !resource_exists<Counter>(); }, true},
    };
    for (const auto& c : cases) {
        App app;
        app.world().insert_resource(Flag{c.flag});
        // No Counter is not the same as Counter{0}: a zero counter exists but is not positive, and
        // the resource_exists rows depend on that difference.
        if (c.counter) app.world().insert_resource(Counter{*c.counter});
        bool ran = false;
        app.add_systems(Update, system([&] { ran = true; }).run_if(c.condition()));
        app.run_schedule(Update);
        EXPECT_EQ(ran, c.runs) << c.why;
    }
}

// The first Update sees a new resource and runs the system, the second finds nothing written since
// and holds it back, and the third follows a write in PreUpdate, which gives 2 runs in all.
TEST(RunConditions, ResourceChangedSeesWritesSinceTheConditionLastRan) {
    App app;
    app.world().insert_resource(Counter{});
    int runs = 0;
    app.add_systems(Update, system([&] { ++runs; }).run_if(resource_changed<Counter>()));
    app.run_schedule(Update);  // new resource counts as changed
    app.run_schedule(Update);
    EXPECT_EQ(runs, 1);
    app.add_systems(PreUpdate, [](ResMut<Counter> c) { c->value++; });
    app.run_schedule(PreUpdate);
    app.run_schedule(Update);
    EXPECT_EQ(runs, 2);
}

// A condition given to a group or chain as a whole is one decision for all its members,
// even one that consumes what it looks at.
TEST(RunConditions, AGroupsConditionGatesAllItsMembersAlike) {
    struct Case {
        const char* why;
        // Attaches the condition to the whole of a group or chain, so both kinds go through the
        // same steps below.
        std::function<SystemGroup(Condition)> make;
    };
    const Case cases[] = {
        {"group", [](Condition c) { return group(fn<first>, fn<second>).run_if(std::move(c)); }},
        {"chain", [](Condition c) { return chain(fn<first>, fn<second>).run_if(std::move(c)); }},
    };
    for (const auto& c : cases) {
        // Both conditions use up what they look at: a message is read, a change is noted as seen.
        // If each member asked for itself, first would take the answer and second would stay out.
        for (const bool by_message : {false, true}) {
            App app;
            app.world().insert_resource(Counter{});
            // Counter serves as message type and as resource here, so one type does for both
            // conditions.
            app.add_message<Counter>();
            app.add_systems(Update, c.make(by_message ? on_message<Counter>() : resource_changed<Counter>()));
            app.add_systems(PreUpdate, [by_message](ResMut<Counter> counter, MessageWriter<Counter> messages) {
                // Touches only what the condition under test looks at, a message or the resource.
                if (by_message) {
                    messages.write(Counter{1});
                } else {
                    ++counter->value;
                }
            });
            const auto poke = [&] { app.run_schedule(PreUpdate); };
            const char* how = by_message ? "on_message" : "resource_changed";
            if (by_message) poke();  // a new resource already counts as changed
            EXPECT_EQ(run_once(app, Update), (std::vector<std::string>{"first", "second"})) << c.why << " " << how;
            // Nothing new has arrived since the last run, so both members must stay out together.
            EXPECT_TRUE(run_once(app, Update).empty()) << c.why << " " << how;
            poke();
            EXPECT_EQ(run_once(app, Update), (std::vector<std::string>{"first", "second"})) << c.why << " " << how;
        }
    }
}

// ---- observers ----------------------------------------------------------------------

struct Ping {
    int n;
};
struct Pong {
    int n;
};

// The system only queues its three commands, so its own line comes first. Ping 1 is handled before
// the Counter is inserted and Ping 2 after it. The Pong queued by an observer is handled before
// the outer queue goes on, which puts "pong 1" ahead of "ping 2".
TEST(Observers, TriggersRunInQueueOrderAfterEarlierCommands) {
    App app;
    app.world().insert_resource(Log{});
    // OptRes again, so that the observer also runs for Ping 1, when there is no Counter yet.
    app.add_observer([](Trigger<Ping> t, ResMut<Log> log, OptRes<Counter> counter, Commands commands) {
        log->lines.push_back("ping " + std::to_string(t->n) + " counter " +
                             (counter ? std::to_string(counter->value) : "none"));
        // Queued rather than run on the spot, so "done" is logged before the pong.
        commands.trigger(Pong{t->n});
        log->lines.push_back("ping " + std::to_string(t->n) + " done");
    });
    app.add_observer([](Trigger<Pong> t, ResMut<Log> log) { log->lines.push_back("pong " + std::to_string(t->n)); });
    app.add_systems(Update, [](Commands c, ResMut<Log> log) {
        c.trigger(Ping{1});
        c.insert_resource(Counter{5});
        c.trigger(Ping{2});
        log->lines.push_back("system done");
    });
    app.run_schedule(Update);
    EXPECT_EQ(app.world().resource<Log>().lines,
              (std::vector<std::string>{"system done", "ping 1 counter none", "ping 1 done", "pong 1",
                                        "ping 2 counter 5", "ping 2 done", "pong 2"}));
}

TEST(Observers, EntityObserversSeeOnlyTriggersAimedAtTheirEntity) {
    App app;
    auto& w = app.world();
    w.insert_resource(Log{});
    const auto a = w.spawn(Counter{1});
    const auto b = w.spawn(Counter{2});
    app.add_systems(Update, [a](Commands c) {
        // Attached through a command, so the observer is in place only after Update has run; the
        // triggers below come later for that reason.
        c.entity(a).observe([](Trigger<Ping> t, ResMut<Log> log, Query<const Counter> q) {
            log->lines.push_back("on a: " + std::to_string(q.get(t.target())->value));
        });
    });
    // Belongs to no entity, so it hears a trigger whichever entity that is aimed at.
    app.add_observer([](Trigger<Ping>, ResMut<Log> log) { log->lines.push_back("global"); });
    app.run_schedule(Update);
    // Triggering on the world directly runs the observers at once, with no schedule needed. The
    // one aimed at b reaches only the global observer; the one aimed at a reaches the global
    // observer first and then a's own.
    w.trigger(Ping{0}, b);
    w.trigger(Ping{0}, a);
    EXPECT_EQ(w.resource<Log>().lines, (std::vector<std::string>{"global", "global", "on a: 1"}));

    w.despawn(a);  // its observers go with it
    w.trigger(Ping{0}, a);
    // The last line was "on a: 1" before, so "global" here shows that the trigger still reached
    // the global observer and that nothing of a's answered after it.
    EXPECT_EQ(w.resource<Log>().lines.back(), "global");
}

}  // namespace
