// Popups (one at a time, two seconds each, in order) and the diagnostics overlay's text.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/text.hpp"
#include "tessary/data/app_triggers.hpp"
#include "tessary/ostrel_plugins/ostrel_diagonstic_manager.hpp"
#include "tessary/ostrel_plugins/ostrel_popup.hpp"

namespace {

using namespace std::chrono_literals;
using tessary::Popup;
using tessary::PopupPlugin;

// Runs the popup plugin on a clock that moves only when a test moves it, so how long a popup stays
// up depends on the durations given to frame_after and not on the machine's speed. A test fires
// texts, advances a frame, and then reads the result back with shown().
struct PopupApp {
    ostrel::App app;
    std::shared_ptr<ostrel::ManualClock> clock = std::make_shared<ostrel::ManualClock>();
    PopupApp() {
        app.set_time_source(clock);
        app.add_plugins(PopupPlugin{});
        app.update();  // the first frame has no elapsed time
    }
    // Firing alone is not enough to see the text: the tests run a frame after it before they look
    // at shown().
    void fire(const std::string& text) { app.world().trigger(tessary::data::ShowPopupTrigger{text}); }
    // The clock moves before the update, so this same frame already sees the elapsed time.
    void frame_after(ostrel::Duration elapsed) {
        clock->advance(elapsed);
        app.update();
    }
    // The popup entities with their texts and where they stand.
    std::vector<std::pair<ostrel::Entity, std::string>> shown() {
        std::vector<std::pair<ostrel::Entity, std::string>> out;
        // Only entities with all four components match, so a popup that lacks its node or backing
        // shows up as a wrong count in the calling test. The placement checks below run for each
        // popup at each call.
        auto q = app.world().query<const Popup, const ostrel::Text, const ostrel::Node, const ostrel::BackgroundColor>();
        for (auto [entity, popup, text, node, backing] : q) {
            EXPECT_EQ(node.left.value, 50.0f);
            EXPECT_EQ(node.bottom.value, 50.0f);
            EXPECT_TRUE(node.top.is_auto() && node.right.is_auto());
            EXPECT_GT(backing.color.a, 0.0f) << "a backing under the text";
            out.emplace_back(entity, text.text);
        }
        return out;
    }
};

TEST(Popups, TextsQueuedInOneFrameShowOneAfterTheOtherOnOneEntityForTwoSecondsEach) {
    PopupApp p;
    common::PrintedLines printed;
    // All three are fired before the next frame, so two are already waiting when the first one
    // appears.
    for (const char* text : {"first", "second", "second"}) p.fire(text);  // the same text twice shows twice
    p.frame_after(16ms);
    const auto first = p.shown();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].second, "first");

    struct Step {
        ostrel::Duration elapsed;
        std::string text;  // empty: no popup
    };
    // A popup's time counts from the frame that first shows it, so the 16 ms of that frame are not
    // part of it: after 1999 ms more "first" still stands, and the next 1 ms completes 2000.
    const Step steps[] = {
        {1999ms, "first"},                    // 16 + 1999 ms: not yet 2 s
        {1ms, "second"},                      // replaced in place, without a gap
        {1999ms, "second"}, {1ms, "second"},  // the second "second"
        {2000ms, ""},                         // the last one expires with nothing queued
    };
    for (const auto& step : steps) {
        p.frame_after(step.elapsed);
        const auto now = p.shown();
        // In this table an empty text means that no popup exists; the loop moves on because there
        // is no element to compare.
        if (step.text.empty()) {
            EXPECT_TRUE(now.empty());
            continue;
        }
        ASSERT_EQ(now.size(), 1u) << step.text;
        EXPECT_EQ(now[0].first, first[0].first) << "one entity throughout";
        EXPECT_EQ(now[0].second, step.text);
    }
    // The three queueing lines come first because firing precedes the frame. A popup that replaces
    // another is announced as the next one, and the last expiry prints nothing.
    EXPECT_EQ(printed.lines(), (std::vector<std::string>{"Queueing popup: first", "Queueing popup: second",
                                                         "Queueing popup: second", "Showing popup: first",
                                                         "Showing next popup: second", "Showing next popup: second"}));
}

// Here the empty string is a real popup with an entity of its own, unlike in the step table of the
// test before.
TEST(Popups, ATextQueuedWhileAnotherIsShownWaitsItsTurnAndAnEmptyTextIsShownToo) {
    PopupApp p;
    p.fire("shown");
    p.frame_after(16ms);
    p.frame_after(500ms);
    p.fire("");
    p.frame_after(16ms);
    ASSERT_EQ(p.shown().size(), 1u);
    EXPECT_EQ(p.shown()[0].second, "shown");
    // "shown" has now been up for 500 + 16 + 1500 = 2016 ms, past its two seconds, so the waiting
    // text takes over.
    p.frame_after(1500ms);
    ASSERT_EQ(p.shown().size(), 1u);
    EXPECT_EQ(p.shown()[0].second, "");
    p.frame_after(2000ms);
    EXPECT_TRUE(p.shown().empty());
    // The queue has run dry and the popup is gone, so this checks that a new text starts one
    // again.
    p.fire("later");
    p.frame_after(16ms);
    ASSERT_EQ(p.shown().size(), 1u);
    EXPECT_EQ(p.shown()[0].second, "later");
}

// Every sample gets time zero, so the cases differ only in values, their order and the smoothing.
ostrel::Diagnostic sampled(std::string_view path, std::initializer_list<double> values, double smoothing = 0.5) {
    ostrel::Diagnostic d{std::string(path), 120, smoothing};
    for (double v : values) d.add_measurement({ostrel::Duration{0}, v});
    return d;
}

TEST(SystemInfoText, ListsTheFrameRateTheLoadLinesThatHaveSamplesAndTheEntities) {
    namespace paths = ostrel::diagnostic_paths;
    struct Case {
        const char* why;
        std::vector<ostrel::Diagnostic> diagnostics;
        std::string expected;
    };
    // Worked through: 59.6, 60.2 and 60.4 average 60.07 and print as 60; 59 and 60 average 59.5
    // and also print as 60; 12.346 prints as 12.35. A diagnostic that is present but has no
    // samples counts as missing, which lets the system's load step in, while a sampled 0 does not.
    const Case cases[] = {
        {"no samples yet: no FPS line", {ostrel::Diagnostic{std::string(paths::fps)}}, "System Info: \nEntities: 7\n"},
        {"the frame rate is the mean of the history, rounded",
         {sampled(paths::fps, {59.6, 60.2, 60.4})},
         "System Info: \nFPS: 60 \nEntities: 7\n"},
        {"half rounds away from zero", {sampled(paths::fps, {59.0, 60.0})}, "System Info: \nFPS: 60 \nEntities: 7\n"},
        {"the process's own load, smoothed, two decimals",
         {sampled(paths::process_cpu_usage, {10.0, 20.0}), sampled(paths::system_cpu_usage, {50.0}),
          sampled(paths::process_mem_usage, {3.0}), sampled(paths::system_mem_usage, {40.0})},
         "System Info: \nMorvane CPU: 15.00% \nMorvane RAM: 3.00% \nEntities: 7\n"},
        {"the system's load only without process samples",
         {ostrel::Diagnostic{std::string(paths::process_cpu_usage)}, sampled(paths::system_cpu_usage, {12.346}),
          sampled(paths::system_mem_usage, {40.0})},
         "System Info: \nSystem CPU: 12.35% \nSystem RAM: 40.00% \nEntities: 7\n"},
        {"a process load of 0 leaves the line out, without falling back",
         {sampled(paths::process_cpu_usage, {0.0}), sampled(paths::system_cpu_usage, {50.0})},
         "System Info: \nEntities: 7\n"},
    };
    for (const auto& c : cases) {
        // A fresh store for each case keeps samples from leaking into the next one.
        ostrel::DiagnosticsStore store;
        for (const auto& d : c.diagnostics) store.add(d);
        EXPECT_EQ(tessary::system_info_text(store, 7), c.expected) << c.why;
    }
}

TEST(SystemInfoText, TheOverlayAppearsTopRightWhileSwitchedOnAndFollowsTheText) {
    ostrel::App app;
    app.set_time_source(std::make_shared<ostrel::ManualClock>());
    // The store stays empty, so the expected text has only the heading and the entity count.
    app.init_resource<ostrel::DiagnosticsStore>();
    // Shared with the run condition, which reads it anew each time, so the test can switch the
    // overlay on between frames.
    auto settings = std::make_shared<bool>(false);
    app.add_systems(ostrel::Update, ostrel::system(ostrel::fn<tessary::update_system_info_text>)
                                        .run_if(ostrel::Condition([settings](ostrel::World&) { return *settings; })));
    app.update();
    // This query leaves out the backing, so even an overlay without one would be noticed while the
    // switch is off.
    auto overlays = app.world().query<const tessary::SystemInfoText, const ostrel::Text, const ostrel::Node>();
    EXPECT_TRUE(overlays.is_empty());
    *settings = true;
    app.update();
    // The second update with the switch on would add another overlay if the system did not reuse
    // the first; the overlay itself is by then among the entities its text counts.
    app.update();
    auto after = app.world()
                     .query<const tessary::SystemInfoText, const ostrel::Text, const ostrel::Node,
                            const ostrel::BackgroundColor>();
    ASSERT_EQ(after.count(), 1u) << "one overlay with its backing, updated in place";
    for (auto [entity, marker, text, node, backing] : after) {
        EXPECT_EQ(std::make_pair(node.right.value, node.top.value), std::make_pair(10.0f, 10.0f));
        EXPECT_TRUE(node.left.is_auto() && node.bottom.is_auto());
        EXPECT_EQ(text.text, "System Info: \nEntities: " + std::to_string(app.world().entity_count()) + "\n");
    }
}

}  // namespace
