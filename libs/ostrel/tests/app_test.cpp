/*
 * Runs the application object frame by frame and checks the order of its schedules, the fixed-rate
 * step, messages, the headless runner, plugins, timers and the type registry. Tests that depend on
 * time swap the app's clock for a hand-driven one, add systems that record into a resource or a
 * captured local, then call update() once per frame and compare what was recorded. The clock has
 * to move before the update that should notice it. Captured locals are held by reference, so they
 * must stay alive until the last update.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log.hpp"
#include "ostrel/ostrel.hpp"

// Two plugins of one name in different namespaces, as two libraries may have.
namespace left {
struct MenuPlugin {
    void build(ostrel::App&) {}
};
}  // namespace left
namespace right {
struct MenuPlugin {
    void build(ostrel::App&) {}
};
}  // namespace right

// Systems of a namespace of their own: the listing names them without it.
namespace listing {
void read_input() {}
void move_camera() {}
}  // namespace listing

namespace {

using namespace ostrel;

// Stored as a world resource, so systems reach it through ResMut<Trace> and the test reads it back
// from the world afterwards.
struct Trace {
    std::vector<std::string> names;
    int fixed_steps = 0;
};

// Returns the same shared clock that the app reads, so moving it in the test moves the app's time.
// Callers install it before their first update or run, so no frame is measured on another clock.
std::shared_ptr<ManualClock> manual_time(App& app) {
    auto clock = std::make_shared<ManualClock>();
    app.set_time_source(clock);
    return clock;
}

// One system per schedule pushes its label's name, so the trace is the running order itself. The
// second frame is exactly one timestep long, which puts the five fixed schedules in once, between
// PreUpdate and Update.
TEST(App, FrameRunsTheSchedulesInOrderWithStartupOnce) {
    App app;
    auto clock = manual_time(app);
    app.world().insert_resource(Trace{});
    const ScheduleLabel order[] = {PreStartup, Startup,        PostStartup, First,           PreUpdate,
                                   FixedFirst, FixedPreUpdate, FixedUpdate, FixedPostUpdate, FixedLast,
                                   Update,     PostUpdate,     Last};
    for (auto label : order) {
        // The closure owns a copy of the name, because label is gone once the loop has moved on
        // and the system runs later.
        app.add_systems(label, named(std::string(label.name),
                                     [name = std::string(label.name)](ResMut<Trace> t) { t->names.push_back(name); }));
    }
    app.update();  // first frame: no time has passed, so no fixed step
    clock->advance(FixedTime::default_timestep);
    app.update();
    EXPECT_EQ(
        app.world().resource<Trace>().names,
        (std::vector<std::string>{"PreStartup", "Startup", "PostStartup", "First", "PreUpdate", "Update", "PostUpdate",
                                  "Last", "First", "PreUpdate", "FixedFirst", "FixedPreUpdate", "FixedUpdate",
                                  "FixedPostUpdate", "FixedLast", "Update", "PostUpdate", "Last"}));
}

// A timestep is 1 s / 64 = 15.625 ms. At 30 fps a frame holds two or three steps, at 1000 fps most
// frames hold none, and both must add up to 64.
TEST(App, OneSecondGivesExactly64FixedStepsAtAnyFrameRate) {
    for (const int fps : {30, 60, 144, 1000}) {
        App app;
        auto clock = manual_time(app);
        app.world().insert_resource(Trace{});
        std::vector<Duration> fixed_deltas;
        app.add_systems(FixedUpdate, [&](ResMut<Trace> t, Res<Time> time) {
            ++t->fixed_steps;
            // Within a fixed step Time gives the timestep as its delta, not the length of the
            // frame, which the check on front() relies on.
            fixed_deltas.push_back(time->delta);
        });
        app.update();
        for (int frame = 1; frame <= fps; ++frame) {
            // Setting the time from the frame number keeps rounding from piling up. At 60 fps,
            // adding a truncated 16'666'666 ns sixty times would end 40 ns short of the second and
            // miss the 64th step. The product needs 64 bits, as it reaches 10^12 at 1000 fps.
            clock->set(Duration{std::int64_t{1'000'000'000} * frame / fps});
            app.update();
        }
        EXPECT_EQ(app.world().resource<Trace>().fixed_steps, 64) << fps << " fps";
        EXPECT_EQ(fixed_deltas.front(), FixedTime::default_timestep);
        EXPECT_EQ(app.world().resource<Time>().elapsed, std::chrono::seconds(1));
    }
}

// Ten seconds would hold 640 steps, but one frame may catch up on 250 ms at most: 250 / 15.625 =
// 16.
TEST(App, LongStallCatchesUpOnlyACappedNumberOfSteps) {
    App app;
    auto clock = manual_time(app);
    int steps = 0;
    app.add_systems(FixedUpdate, [&] { ++steps; });
    app.update();
    clock->advance(std::chrono::seconds(10));
    app.update();
    EXPECT_EQ(steps, 16);  // 250 ms worth
}

// Carries the number of the frame it was written in, so a reader can tell how old it is.
struct Note {
    int frame;
};

TEST(Messages, ReadInTheFrameWrittenOrTheNextNeverAfter) {
    // At 30 fps every frame runs fixed steps, so buffers swap every frame.
    App app;
    auto clock = manual_time(app);
    app.add_message<Note>();
    app.add_message<Note>();  // registering again keeps the store
    // Both the loop counter below and a value the systems capture, so each system knows which
    // frame it is running in.
    int frame = 0;
    std::vector<std::pair<int, int>> early, late;  // (read in frame, written in frame)
    app.add_systems(PreUpdate, [&](MessageReader<Note> r) {
        for (const Note& n : r.read()) early.emplace_back(frame, n.frame);
    });
    app.add_systems(Update, [&](MessageWriter<Note> w) {
        if (frame == 1) w.write(Note{frame});
    });
    app.add_systems(Last, [&](MessageReader<Note> r) {
        if (frame == 3) {
            for (const Note& n : r.read()) late.emplace_back(frame, n.frame);
        }
    });
    for (frame = 0; frame < 5; ++frame) {
        // 33 ms is a little over two timesteps (31.25 ms), so a frame of this length has fixed
        // steps to run.
        clock->advance(std::chrono::milliseconds(33));
        app.update();
    }
    // Written in Update of frame 1: the PreUpdate reader sees it next frame; the Last
    // reader, which first looks in frame 3, is too late.
    EXPECT_EQ(early, (std::vector<std::pair<int, int>>{{2, 1}}));
    EXPECT_TRUE(late.empty());
}

// A step falls due only every 15.625 frames here, so messages must outlive many frames to reach a
// fixed-rate reader. Frames 0 to 1000 write 1001 messages; the 64th step runs in frame 1000, but
// before that frame's Update writes, which leaves 1000 read.
TEST(Messages, FixedRateReadersSeeEveryMessageAtHighFrameRates) {
    App app;
    auto clock = manual_time(app);
    app.add_message<Note>();
    int frame = 0, read = 0;
    app.add_systems(Update, [&](MessageWriter<Note> w) { w.write(Note{frame}); });
    app.add_systems(FixedUpdate, [&](MessageReader<Note> r) { read += static_cast<int>(r.read().size()); });
    app.update();
    for (frame = 1; frame <= 1000; ++frame) {
        clock->set(Duration{std::int64_t{1'000'000} * frame});  // 1000 fps
        app.update();
    }
    EXPECT_EQ(read, 1000);  // the last frame's message waits for the next step
}

struct ExitAfter {
    int steps;
    AppExit exit;
};

// Nothing in the test moves the clock, so the second it shows at the end comes from the runner
// waiting on it: the exit is written in step 64, and 64 x 15.625 ms = 1 s.
TEST(App, HeadlessRunnerEndsWithTheExitStatusAndSleepsBetweenSteps) {
    struct Case {
        const char* why;
        std::vector<AppExit> written;
        AppExit expected;
    };
    const Case cases[] = {
        {"success", {AppExit::success()}, AppExit::success()},
        {"error code kept", {AppExit::error(3)}, AppExit::error(3)},
        {"an error beats success in the same frame", {AppExit::success(), AppExit::error(2)}, AppExit::error(2)},
    };
    for (const auto& c : cases) {
        App app;
        auto clock = manual_time(app);
        int steps = 0;
        app.add_systems(FixedUpdate, [&](MessageWriter<AppExit> w) {
            if (++steps == 64) {
                for (const auto& e : c.written) w.write(e);
            }
        });
        const auto result = app.run();
        EXPECT_EQ(result, c.expected) << c.why;
        EXPECT_EQ(result.status(), c.expected.is_success() ? 0 : c.expected.code);
        EXPECT_EQ(clock->now(), std::chrono::seconds(1)) << c.why;
        // One frame per step (plus the first): the runner waited instead of spinning.
        EXPECT_LE(app.frame_count(), 66u) << c.why;
    }
    EXPECT_EQ(AppExit::error(0).code, 1);  // an error never reads as success
}

// move_camera is added first but ordered after read_input, so the expected line can only come from
// the running order, not from the order added.
TEST(App, DebugLevelListsEachScheduleInRunningOrder) {
    common::log::set_filter("ostrel::schedule=debug");
    common::log::Capture capture;
    App app;
    app.add_systems(Update, system(fn<listing::move_camera>).after(fn<listing::read_input>), fn<listing::read_input>);
    app.update();
    // The filter outlives this test, so it is set to info again before later tests log anything.
    common::log::set_filter("info");
    EXPECT_TRUE(capture.contains("DEBUG [ostrel::schedule] Update: read_input, move_camera"))
        << (capture.lines().empty() ? "" : capture.lines().front());
}

struct PluginA {
    void build(App& app) { app.init_resource<Trace>(); }
};
struct PluginB {
    void build(App& app) { app.add_plugins(PluginA{}); }
};

// PluginB adds PluginA from its own build(), yet comes first in the list: a name is recorded
// before the plugins nested inside it.
TEST(App, RecordsPluginNamesInOrderAdded) {
    App app;
    app.add_plugins(PluginB{}, TransformPlugin{});
    EXPECT_EQ(app.plugin_names(), (std::vector<std::string>{"PluginB", "PluginA", "TransformPlugin"}));
    EXPECT_TRUE(app.is_plugin_added<PluginA>());
}

// Plugins are told apart by type. If the short name decided, the second MenuPlugin would stop the
// program as added twice.
TEST(App, PluginsOfOneNameInDifferentNamespacesAreTwoPlugins) {
    App app;
    app.add_plugins(left::MenuPlugin{}, PluginA{}, right::MenuPlugin{});
    EXPECT_TRUE(app.is_plugin_added<left::MenuPlugin>());
    EXPECT_TRUE(app.is_plugin_added<right::MenuPlugin>());
    // Short names stay short; only the two that share one are written out in full.
    EXPECT_EQ(app.plugin_names(), (std::vector<std::string>{"left::MenuPlugin", "PluginA", "right::MenuPlugin"}));
}

// The block runs in a child process, so its end does not take the test program down. The text is a
// pattern looked for in what the child wrote to stderr.
TEST(AppDeathTest, AddingAPluginTwiceStops) {
    EXPECT_DEATH(
        {
            App app;
            app.add_plugins(PluginA{}, PluginA{});
        },
        "added twice");
}

// Ticks of 60 ms against 100 ms: the first falls short, the second crosses the end at 120 ms.
// After the third, finished() still holds but just_finished() does not, as the crossing belongs to
// the tick before.
TEST(Timer, OnceAndRepeating) {
    using std::chrono::milliseconds;
    Timer once(milliseconds(100), TimerMode::Once);
    EXPECT_FALSE(once.tick(milliseconds(60)).finished());
    EXPECT_TRUE(once.tick(milliseconds(60)).just_finished());
    EXPECT_TRUE(once.tick(milliseconds(60)).finished());
    EXPECT_FALSE(once.just_finished());

    // A tick of 250 ms completes two rounds of 100 ms and carries the remaining 50 ms into the
    // next round.
    Timer repeat(milliseconds(100), TimerMode::Repeating);
    repeat.tick(milliseconds(250));
    EXPECT_EQ(repeat.times_finished_this_tick(), 2u);
    EXPECT_EQ(repeat.elapsed(), milliseconds(50));
    // 50 + 10 = 60 ms completes no round, so finished() drops back to false, unlike the one-shot
    // timer above.
    repeat.tick(milliseconds(10));
    EXPECT_FALSE(repeat.finished());
}

}  // namespace

namespace {

// Announced when the test program starts, as a library's types are.
const common::reflect::AutoRegister<std::filesystem::path> announce_path;

TEST(App, TypeRegistryHoldsTheAnnouncedTypesOnce) {
    ostrel::App app;
    auto& types = app.world().resource<ostrel::AppTypeRegistry>().registry;
    // An ASSERT, because the pointer from get() is dereferenced below and the test must end here
    // if the type is absent.
    ASSERT_TRUE(types.contains("std::filesystem::path"));
    const auto size = types.size();
    app.register_type<std::filesystem::path>();
    EXPECT_EQ(types.size(), size);
    EXPECT_EQ(types.get<std::filesystem::path>()->info->short_name, "path");
}

}  // namespace
