/*
 * Checks which names `fn<f>` and `value_name` produce at compile time, and that systems,
 * conditions and observers given as `fn<f>` run as the function itself. Static assertions settle
 * what the engine accepts; the tests build an App and compare its run order, schedule listing or
 * captured log. The systems share one `Log` resource and push their own names, so its lines record
 * the order of execution. `run_update` puts that log in place, runs `Update` once and hands back
 * the lines, so a test adds its systems before calling it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.hpp"
#include "ostrel/ostrel.hpp"

namespace naming::detail {
// Everything here sits in a nested namespace so that there is a qualifier to drop: `pick<Left,
// int>` is expected where the full spelling has `naming::detail::` on both `pick` and `Left`.
struct Left {};
template <class T>
struct Box {};
template <class A, class B>
void pick() {}
struct Holder {
    static void run() {}
    int field = 0;
};
void spelled_right() {}
}  // namespace naming::detail

namespace {

using namespace ostrel;

struct Log {
    std::vector<std::string> lines;
};
// Only the last test inserts this resource. Elsewhere its absence is what gets a system, condition
// or observer with a `Res<Counter>` parameter skipped.
struct Counter {
    int value = 0;
};
struct Ping {};

void hidden() {}
void first(ResMut<Log> log) { log->lines.push_back("first"); }
void second(ResMut<Log> log) { log->lines.push_back("second"); }
void third(ResMut<Log> log) { log->lines.push_back("third"); }
void needs_counter(Res<Counter>) {}
bool counter_positive(Res<Counter> c) { return c->value > 0; }
// The unnamed `Res<Counter>` is a requirement only: its value is not read, but without the
// resource the observer is skipped and "ping" is not logged.
void observe_ping(Trigger<Ping>, ResMut<Log> log, Res<Counter>) { log->lines.push_back("ping"); }

// The name is there while compiling, with nothing to look up when the program runs.
static_assert(fn<first>.name == "first");
static_assert(value_name<&naming::detail::Holder::field> == "field");

TEST(SystemNames, AreTheFunctionsOwnNamesWithoutNamespaces) {
    using naming::detail::Box, naming::detail::Left;
    struct Case {
        std::string_view name;
        std::string_view expected;
        const char* why;
    };
    // In the `pick` row the qualifiers go inside the argument list as well, `std::` included, and
    // `vector` appears without its default allocator argument.
    const Case cases[] = {
        {fn<naming::detail::spelled_right>.name, "spelled_right", "namespaces are left out"},
        {fn<hidden>.name, "hidden", "as is an anonymous namespace"},
        {fn<&naming::detail::Holder::run>.name, "run", "a static member is named without its class"},
        {fn<naming::detail::pick<Left, std::vector<Box<int>>>>.name, "pick<Left, vector<Box<int>>>",
         "a template keeps its arguments, unqualified and closed up"},
        {value_name<&naming::detail::Holder::field>, "field", "a data member, for parameter bundles"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.name, c.expected) << c.why;
}

// The log goes in first because the logging systems take it as a resource. The lines are returned
// by value, so they do not depend on the App afterwards.
std::vector<std::string> run_update(App& app) {
    app.world().insert_resource(Log{});
    app.run_schedule(Update);
    return app.world().resource<Log>().lines;
}

// A bare function is refused wherever the engine takes something to run or to order
// against: compiled, it carries no name for logs and listings.
template <class F>
concept TakenAsSystem = requires(F f) {
    // Only checked for being well-formed; a requires-expression evaluates nothing, so no system is
    // made.
    system(f);
};
template <class F>
concept TakenAsOrdering = requires(SystemConfig config, SystemGroup group, F f) {
    // Both calls must compile for the concept to hold, so the positive assertion covers single
    // systems and groups alike.
    config.after(f);
    group.before(f);
};
template <class F>
concept TakenAsObserver = requires(App& app, F f) {
    app.add_observer(f);
};
static_assert(!TakenAsSystem<decltype(&first)> && TakenAsSystem<decltype(fn<first>)>);
static_assert(!TakenAsOrdering<decltype(&first)> && TakenAsOrdering<decltype(fn<first>)>);
// `Condition` is a type to convert to, so convertibility is the question here instead of a call
// that compiles.
static_assert(!std::is_convertible_v<decltype(&counter_positive), Condition> &&
              std::is_convertible_v<decltype(fn<counter_positive>), Condition>);
static_assert(!TakenAsObserver<decltype(&observe_ping)> && TakenAsObserver<decltype(fn<observe_ping>)>);
// A lambda is named by its type.
static_assert(TakenAsSystem<decltype([](ResMut<Log>) {})>);

// `fn<f>` is the function itself: orderings name it and it runs as the function.
TEST(SystemNames, FnOrdersAndRunsAsTheFunction) {
    struct Case {
        const char* why;
        std::function<void(App&)> setup;
        std::vector<std::string> expected;
    };
    // Apart from the chain, each row adds first, second, third in that order and expects another,
    // so the constraint must have taken effect. In "after fn", second has to wait for third, which
    // turns the added order into first, third, second.
    const Case cases[] = {
        {"after fn",
         [](App& a) { a.add_systems(Update, fn<first>, system(fn<second>).after(fn<third>), fn<third>); },
         {"first", "third", "second"}},
        {"before",
         [](App& a) { a.add_systems(Update, fn<first>, fn<second>, system(fn<third>).before(fn<first>)); },
         {"second", "third", "first"}},
        {"chain",
         [](App& a) { a.add_systems(Update, chain(fn<third>, fn<second>, fn<first>)); },
         {"third", "second", "first"}},
        {"group ordered as a whole",
         [](App& a) { a.add_systems(Update, group(fn<first>, fn<second>).after(fn<third>), fn<third>); },
         {"third", "first", "second"}},
    };
    for (const auto& c : cases) {
        // A new App for each row, or the systems and orderings of earlier rows would run along.
        App app;
        c.setup(app);
        EXPECT_EQ(run_update(app), c.expected) << c.why;
    }
}

TEST(SystemNames, NameTheSystemsInTheScheduleListing) {
    App app;
    app.add_systems(Update, chain(fn<third>, fn<first>), named("by hand", fn<second>),
                    fn<naming::detail::pick<naming::detail::Left, int>>);
    // Stays empty if no schedule is listed as "Update", and the comparison then fails.
    std::vector<std::string> update;
    for (const auto& [schedule, systems] : app.schedule_listing()) {
        if (schedule == "Update") update = systems;
    }
    EXPECT_EQ(update, (std::vector<std::string>{"third", "first", "by hand", "pick<Left, int>"}));
}

TEST(SystemNames, NameWhatIsSkippedForAMissingResource) {
    struct Case {
        const char* why;
        std::function<void(App&)> setup;
        const char* line;
    };
    // No row inserts `Counter`, so each has something to skip. The negated row expects the name of
    // the function inside `not_`, with no trace of the negation.
    const Case cases[] = {
        {"system", [](App& a) { a.add_systems(Update, fn<needs_counter>); }, "system needs_counter skipped: "},
        {"condition", [](App& a) { a.add_systems(Update, system(fn<first>).run_if(fn<counter_positive>)); },
         "condition counter_positive skipped"},
        {"negated condition",
         [](App& a) { a.add_systems(Update, system(fn<first>).run_if(not_(fn<counter_positive>))); },
         "condition counter_positive skipped"},
        {"observer",
         [](App& a) {
             // An observer is only attempted when its event is triggered, hence the extra system
             // that sends a `Ping`.
             a.add_observer(fn<observe_ping>);
             a.add_systems(Update, [](Commands commands) { commands.trigger(Ping{}); });
         },
         "observer observe_ping skipped: "},
    };
    for (const auto& c : cases) {
        // Created before the App so that it is already capturing during both setup and the run.
        common::log::Capture capture;
        App app;
        c.setup(app);
        run_update(app);
        // On failure the first captured line is shown; the check for empty matters because
        // `front()` on an empty vector is undefined.
        EXPECT_TRUE(capture.contains(c.line))
            << c.why << ": " << (capture.lines().empty() ? "" : capture.lines().front());
    }
}

TEST(SystemNames, ConditionsAndObserversGivenAsFnRunAsTheFunction) {
    App app;
    // With the value 1, `counter_positive` is true: first runs, second is held back by the
    // negation, and the observer finds its resource, which leaves "first" and "ping".
    app.world().insert_resource(Counter{1});
    app.add_observer(fn<observe_ping>)
        .add_systems(Update, system(fn<first>).run_if(fn<counter_positive>),
                     system(fn<second>).run_if(not_(fn<counter_positive>)),
                     [](Commands commands) { commands.trigger(Ping{}); });
    EXPECT_EQ(run_update(app), (std::vector<std::string>{"first", "ping"}));
}

}  // namespace
