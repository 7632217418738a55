// The scene set-up chain in a headless app: the window's monitor, the scene the camera
// trigger builds, the first arrangement, the full-screen and loading-screen countdowns on a
// manual clock, window close requests and the immersive assets' placements.

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "common/print.hpp"
#include "ostrel/gltf/gltf.hpp"
#include "ostrel/gui/gui.hpp"
#include "ostrel/render/text.hpp"
#include "screen_support.hpp"
#include "tessary/ostrel_plugins/ostrel_input_controller.hpp"
#include "tessary/ostrel_plugins/ostrel_setup.hpp"

namespace {

using namespace tessary;
using namespace tessary::data;
using ostrel::fn;
using screen_test::monitor;

// Kept as a resource that the observers below append to. A test can thus check which triggers a
// step fired, with what content and how often, without running what they would normally start.
struct Seen {
    std::vector<SetupCameraTrigger> setups;
    std::vector<ActivateMonitorTrigger> monitors;
    std::vector<ActivateFixedDisplaySetupTrigger> grids;
    std::vector<ActivateTavrexDisplaySetupTrigger> saved;
    int initial = 0;
};
// Copies the trigger's content, so it can still be examined after the trigger has been handled.
void see_setup(ostrel::Trigger<SetupCameraTrigger> t, ostrel::ResMut<Seen> seen) { seen->setups.push_back(*t); }
void see_monitors(ostrel::Trigger<ActivateMonitorTrigger> t, ostrel::ResMut<Seen> seen) {
    seen->monitors.push_back(*t);
}
void see_grid(ostrel::Trigger<ActivateFixedDisplaySetupTrigger> t, ostrel::ResMut<Seen> seen) {
    seen->grids.push_back(*t);
}
void see_saved(ostrel::Trigger<ActivateTavrexDisplaySetupTrigger> t, ostrel::ResMut<Seen> seen) {
    seen->saved.push_back(*t);
}
// Only counts, as the tests just need to know that the first arrangement was asked for.
void see_initial(ostrel::Trigger<InitialRenderingMonitorsTrigger>, ostrel::ResMut<Seen> seen) { ++seen->initial; }

// A headless app with the records of a fresh settings folder, a manual clock and the
// triggers of the chain recorded.
class SetupApp {
public:
    // `cli` stands for the command line and `desktop` for the monitors the desktop reports. The
    // list is served through a function that returns a copy of `desktop`, so the tests don't
    // depend on the monitors of the machine they run on. The resources must all be in place before
    // a test adds systems or fires triggers that use them.
    explicit SetupApp(corvell::data::CliArgs cli = {}, std::vector<corvell::RenderingWindow> desktop = {}) {
        app_.set_time_source(clock_);
        app_.add_plugins(OstrelResourceRegisterPlugin{});
        auto& w = app_.world();
        w.insert_resource(std::move(cli));
        w.insert_resource(TavrexArgs{});
        w.insert_resource(MonitorList{[desktop] { return desktop; }});
        w.init_resource<ostrel::ButtonInput<ostrel::MouseButton>>();
        w.add_message<ostrel::WindowCloseRequested>();
        app_.init_resource<Seen>();
    }

    ostrel::App& app() { return app_; }
    ostrel::World& world() { return app_.world(); }
    Seen& seen() { return world().resource<Seen>(); }
    // Time moves only here, 16 ms before each update, so one call is exactly one frame and the
    // countdowns don't depend on how fast the test runs.
    void frame() {
        clock_->advance(std::chrono::milliseconds(16));
        app_.update();
    }

private:
    // Declared before `app_` on purpose: members are made in this order and destroyed in reverse,
    // so the settings folder is there before the app loads its records and outlasts the app.
    manager_test::SettingsFolder folder_;
    // Shared with the app through `set_time_source`, so advancing it here is what the app sees as
    // passing time.
    std::shared_ptr<ostrel::ManualClock> clock_ = std::make_shared<ostrel::ManualClock>();
    ostrel::App app_;
};

// Spawns a monitor as the engine would report it. The order of calls matters to tests that expect
// the first monitor to be taken.
ostrel::Entity add_monitor(ostrel::World& world, const std::string& name, glm::ivec2 at, glm::uvec2 size) {
    ostrel::Monitor m;
    m.name = name;
    m.physical_position = at;
    m.physical_size = size;
    // As the platform's own system would: after every run so far, so it counts as added.
    world.increment_change_tick();
    return world.spawn(m);
}

TEST(TrackMonitors, ChoosesTheWindowsMonitor) {
    struct Case {
        std::optional<corvell::RenderingWindow> wanted;
        const char* chosen;
        const char* why;
    };
    // The engine lists a monitor spanning the root first; LEFT shares its top-left corner,
    // and the desktop's own list names LEFT for that corner.
    auto left = monitor(20, 960, 1080);
    left.name = "LEFT";
    auto right = monitor(21, 960, 1080, 960);
    right.name = "RIGHT";
    // As wide as LEFT and RIGHT together, 960 + 960 = 1920, and with its corner at the origin like
    // LEFT. A search by position alone could therefore take it for LEFT.
    auto spanning = monitor(19, 1920, 1080);
    spanning.name = "screen";
    auto renamed = right;
    renamed.name = "\\\\.\\DISPLAY2";  // a name the engine does not report: found by its point
    // `wanted` is the monitor asked for on the command line, `chosen` the name of the engine's
    // monitor that must be taken. The renamed record keeps RIGHT's corner at x = 960, which is all
    // that is left to find it by.
    const Case cases[] = {
        {std::nullopt, "screen", "none asked for: the first"},
        {left, "LEFT", "by name, although the spanning monitor holds the same corner"},
        {right, "RIGHT", "by name"},
        {renamed, "RIGHT", "by the point, when no name matches"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        corvell::data::CliArgs cli;
        cli.monitor = c.wanted;
        SetupApp s(cli, {left, right, spanning});
        // Runs under its real condition, so the test also covers when the choice is made and not
        // just how.
        s.app().add_systems(ostrel::Update, ostrel::system(fn<track_monitors>).run_if(fn<should_track_monitors>));
        s.app().init_resource<DesiredMonitor>().add_observer(fn<see_setup>);
        // Spawned first, so it is the one taken when no monitor is asked for.
        add_monitor(s.world(), "screen", {0, 0}, {1920, 1080});
        add_monitor(s.world(), "LEFT", {0, 0}, {960, 1080});
        add_monitor(s.world(), "RIGHT", {960, 0}, {960, 1080});
        common::PrintedLines lines;
        s.frame();
        // Must hold before `setups[0]` is read below; an empty list ends this test instead of
        // reading past its end.
        ASSERT_EQ(s.seen().setups.size(), 1u);
        const auto chosen = s.seen().setups[0].monitor;
        EXPECT_EQ(*s.world().get<ostrel::Monitor>(chosen)->name, c.chosen);
        // The choice is also kept as a resource, which the full-screen switch later reads.
        EXPECT_EQ(s.world().resource<DesiredMonitor>().monitor, chosen);
        EXPECT_TRUE(s.world().resource<AppState>().window_created);
        const auto& window = s.seen().setups[0].window;
        EXPECT_EQ(window.title, "Morvane Tavrex");
        // The window is placed by the chosen monitor's entity, so it opens on that monitor even if
        // another one is the primary.
        EXPECT_EQ(window.position, ostrel::WindowPosition::centered(ostrel::MonitorSelection::of(chosen)));
        EXPECT_FALSE(window.resizable);
        EXPECT_EQ(window.window_level, ostrel::WindowLevel::AlwaysOnTop);
        EXPECT_NE(std::find(lines.lines().begin(), lines.lines().end(), std::string("Selected Monitor: ") + c.chosen),
                  lines.lines().end());
        // A further frame with the same monitors present must not fire the set-up trigger again,
        // or the scene would be built twice.
        s.frame();
        EXPECT_EQ(s.seen().setups.size(), 1u) << "chosen once";
    }
}

TEST(TrackMonitors, WaitsForAMatchingMonitorAndSaysSoOnce) {
    corvell::data::CliArgs cli;
    // Asks for a monitor that does not exist yet. It is told apart from OTHER by its name, which
    // is set on the next line.
    cli.monitor = monitor(30);
    cli.monitor->name = "GLASSES";
    SetupApp s(cli);
    s.app().add_systems(ostrel::Update, ostrel::system(fn<track_monitors>).run_if(fn<should_track_monitors>));
    s.app().init_resource<DesiredMonitor>().add_observer(fn<see_setup>);
    common::log::Capture log;
    add_monitor(s.world(), "OTHER", {0, 0}, {1920, 1080});
    // OTHER is there all the time and must not be taken as a substitute. Five frames also give a
    // repeated message the chance to show up.
    for (int i = 0; i < 5; ++i) s.frame();
    EXPECT_TRUE(s.seen().setups.empty());
    // Reads the log afresh at each call and counts the matching lines, so a message said in each
    // of the five frames would give 5 instead of 1.
    const auto said = [&] {
        const auto all = log.lines();
        return std::count_if(all.begin(), all.end(),
                             [](const std::string& l) { return l.find("No monitor found") != std::string::npos; });
    };
    EXPECT_EQ(said(), 1);
    // The glasses are plugged in: their monitor appears and is taken.
    add_monitor(s.world(), "GLASSES", {1920, 0}, {1920, 1080});
    // One frame is enough: the system has kept looking, so it needs no restart or new request to
    // find the monitor.
    s.frame();
    ASSERT_EQ(s.seen().setups.size(), 1u);
    EXPECT_EQ(*s.world().get<ostrel::Monitor>(s.seen().setups[0].monitor)->name, "GLASSES");
}

TEST(SetupCamera, BuildsTheSceneThenAsksForTheFirstScreens) {
    corvell::data::CliArgs cli;
    // Two files under one name: both must be shown, but their placement is stored by name and so
    // shared.
    cli.immersive_assets = {{"room", "/nonexistent/room.glb"}, {"room", "/nonexistent/room2.glb"}};
    SetupApp s(cli);
    // Changed before the trigger fires, since the camera takes its angle from the settings when it
    // is built. The setting is in degrees and the projection in radians: 60 * 0.017453292 is about
    // 1.0472.
    s.world().resource<pendrel::Persistent<AppSettings>>().get_mut().camera_fov_angle = 60.0f;
    // Only the counting observer listens for the first arrangement, so the test sees the request
    // without any screens being made.
    s.app().add_observer(fn<observe_setup_camera_trigger>).add_observer(fn<see_initial>);
    common::PrintedLines lines;
    const auto monitor_entity = add_monitor(s.world(), "A", {0, 0}, {1920, 1080});
    ostrel::Window window;
    window.title = "Morvane Tavrex";
    // No frame is run in this test: the observers do their work within this call, and the checks
    // can follow directly.
    s.world().trigger(SetupCameraTrigger{window, monitor_entity});

    // No primary window yet: one is made for the monitor, and the camera draws into it.
    auto windows = s.world().query<const ostrel::Window, const MonitorRef, ostrel::With<ostrel::PrimaryWindow>>();
    auto made = windows.single();
    // `single` is empty unless exactly one entity matches, so this also rules out a second primary
    // window.
    ASSERT_TRUE(made.has_value());
    const auto& [made_entity, made_window, made_monitor] = *made;
    EXPECT_EQ(made_monitor.monitor, monitor_entity);
    EXPECT_EQ(made_window.cursor.icon, ostrel::CursorIcon::Pointer);

    const auto camera = *s.world().resource<AppState>().main_camera;
    // The camera names the new window explicitly. With a primary window already present the target
    // stays empty instead, as the next test shows.
    EXPECT_EQ(s.world().get<ostrel::Camera>(camera)->target.window, made_entity);
    EXPECT_EQ(s.world().get<ostrel::Transform>(camera)->translation, glm::vec3(0, 0, 5));
    EXPECT_NEAR(s.world().get<ostrel::PerspectiveProjection>(camera)->fov_y, 60.0f * 0.017453292f, 1e-6f);
    EXPECT_EQ(s.world().get<ostrel::PerspectiveProjection>(camera)->near_plane, 0.1f);
    EXPECT_EQ(s.world().get<ostrel::PerspectiveProjection>(camera)->far_plane, 1000.0f);
    // Marks the camera as the entity that the input controller may move.
    EXPECT_TRUE(s.world().has<InputControllableEntity>(camera));

    auto lights = s.world().query<const ostrel::DirectionalLight>();
    EXPECT_EQ(lights.count(), 1u);
    auto loading = s.world().query<const LoadingScreen>();
    EXPECT_EQ(loading.count(), 1u);
    auto hint = s.world().query<const ostrel::Visibility, ostrel::With<RecenterOverlay>>();
    ASSERT_EQ(hint.count(), 1u);
    // The hint is made together with the scene but must start hidden.
    EXPECT_EQ(hint.single().read(), ostrel::Visibility::Hidden);

    // The same name twice: two entities, one stored placement.
    auto assets = s.world().query<const SceneComponent, const ostrel::Transform, const ostrel::SceneRoot>();
    ASSERT_EQ(assets.count(), 2u);
    for (auto [e, scene, transform, root] : assets) {
        EXPECT_EQ(scene.name, "room");
        EXPECT_EQ(transform.scale, glm::vec3(10.0f));
        // Index 0 is the first scene in the glTF file.
        EXPECT_EQ(root.scene, std::optional<std::size_t>(0));
    }
    // Two entities but one entry, as the transforms are keyed by the asset's name.
    EXPECT_EQ(s.world().resource<ImmersiveScenePersistent>().transforms.get().size(), 1u);
    const auto all = lines.lines();
    // Counts the line for room.glb only. The second asset has another path and so a line of its
    // own, which does not match.
    EXPECT_EQ(std::count(all.begin(), all.end(),
                         "Adding immersive asset: ImmersiveAsset { name: \"room\", path: \"/nonexistent/room.glb\" }"),
              1);
    EXPECT_EQ(s.seen().initial, 1);
}

TEST(SetupCamera, ThePrimaryWindowTakesTheNewSettings) {
    SetupApp s;
    s.app().add_observer(fn<observe_setup_camera_trigger>);
    // The primary window exists before the trigger this time, so the set-up has to reuse it.
    const auto existing = s.world().spawn(ostrel::Window{}, ostrel::PrimaryWindow{});
    ostrel::Window window;
    window.title = "Morvane Tavrex";
    s.world().trigger(SetupCameraTrigger{window, add_monitor(s.world(), "A", {0, 0}, {1920, 1080})});
    EXPECT_EQ(s.world().get<ostrel::Window>(existing)->title, "Morvane Tavrex");
    const auto camera = *s.world().resource<AppState>().main_camera;
    // An empty target makes the camera draw into the primary window, so it need not know the
    // entity.
    EXPECT_FALSE(s.world().get<ostrel::Camera>(camera)->target.window.has_value());  // the primary window
    // Still one window: the settings were written into the existing one and no second was opened.
    auto windows = s.world().query<const ostrel::Window>();
    EXPECT_EQ(windows.count(), 1u);
}

TEST(InitialArrangement, TheFirstRuleThatAppliesDecides) {
    // Only the number of stored screens matters here. Id 5 appears nowhere else in the test, so it
    // would stand out if a stored window were passed on in place of the monitors asked for.
    corvell::ArDisplaySetupState stored;
    stored.rendering_window = monitor(5);
    // `fired` lists the triggers expected from one run, written as text so a mismatch is easy to
    // read. `layout_name` is the name the menu must show afterwards.
    struct Case {
        corvell::data::CliArgs cli;
        std::vector<std::string> fired;  // in the form "monitors:1,2", "grid:2x3:", "saved:desk:1"
        std::string layout_name;
        const char* why;
    };
    // Builds the command line from the three options that compete: a saved setup, a grid as rows
    // and columns, and a list of monitors. The rest keeps its defaults.
    const auto cli = [](std::optional<std::string> setup, std::optional<std::pair<std::int32_t, std::int32_t>> grid,
                        std::vector<corvell::RenderingWindow> monitors) {
        corvell::data::CliArgs c;
        c.tavrex_display_setup = std::move(setup);
        c.fixed_row_column = grid;
        c.initial_rendering_monitors = std::move(monitors);
        return c;
    };
    // In the order of precedence: a saved setup, a grid, the given monitors, then the indexed one.
    // A rule that applies but fails, such as an unknown setup name, still ends the search, so the
    // grid and the monitor given along with it are ignored.
    const Case cases[] = {
        {cli("desk", std::pair(2, 3), {monitor(1), monitor(2)}),
         {"saved:desk:1,2"},
         "desk",
         "a saved setup wins over the grid; more monitors than stored screens is fine"},
        {cli("missing", std::pair(2, 3), {monitor(1)}),
         {},
         "",
         "a missing setup shows nothing, and nothing else is tried"},
        {cli("two", std::nullopt, {monitor(1)}), {}, "", "fewer monitors than stored screens: nothing"},
        {cli(std::nullopt, std::pair(2, 3), {}), {"grid:2x3:"}, "", "a grid, even with no monitors"},
        {cli(std::nullopt, std::nullopt, {monitor(1), monitor(2)}),
         {"monitors:1,2"},
         "",
         "the launch record's monitors"},
        {cli(std::nullopt, std::nullopt, {}), {"monitors:11"}, "", "else the monitor at --monitor-index 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The desktop has the ids 11 and 12, which no case passes on its command line. An 11 in
        // the result can thus only come from the fallback by index.
        SetupApp s(c.cli, {monitor(11), monitor(12)});
        auto& setups = s.world().resource<TavrexDisplaySetupResource>().get_mut().setups;
        // "desk" needs one monitor and "two" needs two, so the same single monitor is enough for
        // the first and too few for the second.
        setups["desk"] = {stored};
        setups["two"] = {stored, stored};
        s.app()
            .add_observer(fn<observe_initial_rendering_monitors_trigger>)
            .add_observer(fn<see_monitors>)
            .add_observer(fn<see_grid>)
            .add_observer(fn<see_saved>);
        s.world().trigger(InitialRenderingMonitorsTrigger{});
        std::vector<std::string> fired;
        // Joins the ids with commas, 1 and 2 to "1,2". An empty list gives an empty text, which is
        // why a grid without monitors reads "grid:2x3:".
        const auto ids = [](const std::vector<corvell::RenderingWindow>& list) {
            std::string out;
            for (const auto& r : list) out += (out.empty() ? "" : ",") + std::to_string(r.id);
            return out;
        };
        // Collected by kind, not in the order of firing. That loses nothing here, as no case
        // expects more than one trigger.
        for (const auto& t : s.seen().saved) fired.push_back("saved:" + t.name + ":" + ids(t.monitors));
        for (const auto& t : s.seen().grids)
            fired.push_back("grid:" + std::to_string(t.rows) + "x" + std::to_string(t.columns) + ":" + ids(t.monitors));
        for (const auto& t : s.seen().monitors) fired.push_back("monitors:" + ids(t.monitors));
        EXPECT_EQ(fired, c.fired);
        // The name is taken over only when the saved setup is really used; a missing setup or one
        // with too few monitors leaves it empty.
        EXPECT_EQ(s.world().resource<UiState>().layout_name, c.layout_name);
    }
}

TEST(InitialArrangement, AMonitorIndexPastTheListShowsNothing) {
    SetupApp s({}, {monitor(11)});
    // The desktop lists a single monitor, at index 0, so 1 is the first index past the end.
    s.world().resource<TavrexArgs>().monitor_index = 1;
    s.app().add_observer(fn<observe_initial_rendering_monitors_trigger>).add_observer(fn<see_monitors>);
    s.world().trigger(InitialRenderingMonitorsTrigger{});
    EXPECT_TRUE(s.seen().monitors.empty());
}

TEST(FullScreen, InTheFifthFrameWithAWindowAMonitorAndReadyPipelines) {
    SetupApp s;
    s.app().init_resource<DesiredMonitor>().init_resource<PipelinesReady>().add_systems(
        ostrel::Update, fn<set_full_screen_on_windows_after_delay>);
    common::PrintedLines lines;
    const auto monitor_entity = add_monitor(s.world(), "A", {0, 0}, {1920, 1080});
    s.world().resource<DesiredMonitor>().monitor = monitor_entity;
    // The message below shows that these three frames are not counted: it says frame 7, the six
    // waiting frames plus the one that switches, and not 10.
    for (int i = 0; i < 3; ++i) s.frame();  // no window yet: the count does not start
    const auto window = s.world().spawn(ostrel::Window{}, ostrel::PrimaryWindow{});
    // Frames 1 to 6 with the pipelines not ready; the switch waits for them.
    for (int i = 0; i < 6; ++i) s.frame();
    EXPECT_EQ(s.world().get<ostrel::Window>(window)->mode, ostrel::WindowMode::windowed());
    // The count went on while the pipelines were not ready, so the very next frame switches and no
    // new five frames are needed.
    s.world().resource<PipelinesReady>().ready = true;
    s.frame();
    EXPECT_EQ(s.world().get<ostrel::Window>(window)->mode,
              ostrel::WindowMode::borderless_fullscreen(ostrel::MonitorSelection::of(monitor_entity)));
    // The request is used up by the switch.
    EXPECT_FALSE(s.world().resource<DesiredMonitor>().monitor.has_value());
    EXPECT_EQ(lines.lines(), std::vector<std::string>{"Setting borderless (frame: 7, pipelines ready: true)"});

    // Once per run: a new desired monitor later does not switch again.
    s.world().get<ostrel::Window>(window)->mode = ostrel::WindowMode::windowed();
    s.world().resource<DesiredMonitor>().monitor = monitor_entity;
    // Twice the five frames of the delay, so a count that had started over would have run out by
    // now.
    for (int i = 0; i < 10; ++i) s.frame();
    EXPECT_EQ(s.world().get<ostrel::Window>(window)->mode, ostrel::WindowMode::windowed());
}

TEST(FullScreen, ExactlyTheFifthFrameWhenReadyFromTheStart) {
    SetupApp s;
    // `PipelinesReady` is left out on purpose here, unlike in the test before.
    s.app().init_resource<DesiredMonitor>().add_systems(ostrel::Update, fn<set_full_screen_on_windows_after_delay>);
    common::PrintedLines lines;
    s.world().resource<DesiredMonitor>().monitor = add_monitor(s.world(), "A", {0, 0}, {1920, 1080});
    s.world().spawn(ostrel::Window{}, ostrel::PrimaryWindow{});
    // One frame short of the switch. Together with the next frame this pins the count to exactly
    // five.
    for (int i = 0; i < 4; ++i) s.frame();
    EXPECT_TRUE(lines.lines().empty());
    s.frame();  // no readiness reported at all counts as ready
    EXPECT_EQ(lines.lines(), std::vector<std::string>{"Setting borderless (frame: 5, pipelines ready: true)"});
}

TEST(LoadingScreen, GoesInTheThirtiethReadyFrameAndIsAnnouncedOnce) {
    SetupApp s;
    s.app().init_resource<PipelinesReady>().add_systems(ostrel::Update, fn<remove_windows_loading_state>);
    common::PrintedLines lines;
    const auto screen = s.world().spawn(LoadingScreen{});
    const auto text = s.world().spawn(ostrel::Text{});
    // The text is a child of the loading screen, so it has to go with its parent and not be left
    // on display.
    s.world().set_parent(text, screen);
    auto& ready = s.world().resource<PipelinesReady>().ready;
    // Ready frames need not follow one another.
    for (int i = 0; i < 58; ++i) {
        // Ready in the even rounds 0, 2, up to 56, which makes 29 ready frames out of 58. The
        // screen must still be there after them.
        ready = i % 2 == 0;
        s.frame();
    }
    EXPECT_TRUE(s.world().contains(screen));
    ready = true;
    // The thirtieth ready frame. Had the frames in between reset the count, the screen would stay.
    s.frame();
    EXPECT_FALSE(s.world().contains(screen));
    EXPECT_FALSE(s.world().contains(text));
    // Readiness coming and going afterwards says nothing more.
    for (int i = 0; i < 4; ++i) {
        // Readiness now drops and returns with the loading screen already gone, so the system must
        // neither announce it again nor fail for want of a screen.
        s.world().resource<PipelinesReady>().ready = i % 2 == 0;
        s.frame();
    }
    // Covers the whole run, including the many changes of readiness before the screen went.
    EXPECT_EQ(lines.lines(), std::vector<std::string>{"Pipelines is ready"});
}

TEST(WindowClose, EveryRequestAsksTheAppToEnd) {
    SetupApp s;
    s.app().add_systems(ostrel::Update, fn<handle_window_close>);
    // A frame without any request, to show that the system does not end the app by itself.
    s.frame();
    EXPECT_FALSE(s.app().exit_requested().has_value());
    // Not marked as the primary window: a close request counts for a plain window too.
    const auto window = s.world().spawn(ostrel::Window{});
    s.world().write_message(ostrel::WindowCloseRequested{window});
    s.world().write_message(ostrel::WindowCloseRequested{window});
    s.frame();
    std::size_t exits = 0;
    // Reads from the very first message, so exits written before this point are not missed.
    s.world().resource<ostrel::Messages<ostrel::AppExit>>().read_from(0, [&](const ostrel::AppExit& e) {
        EXPECT_EQ(e, ostrel::AppExit::success());
        ++exits;
    });
    // Two requests in one frame, even for the same window, give two exit messages; they are not
    // merged.
    EXPECT_EQ(exits, 2u);
}

TEST(CursorIcon, AHandOverTheScreensAMoveArrowWhileAButtonIsDownUnlessTheMenuHasTheMouse) {
    SetupApp s;
    s.app().add_plugins(OstrelSetupPlugin{});
    ostrel::Window first, second;
    // Only the first window gets the hand. The first step must therefore change two windows that
    // may start with different icons.
    first.cursor.icon = ostrel::CursorIcon::Pointer;  // as the set-up makes the window
    // Both windows are checked after each step, though neither is marked as the primary one.
    const auto windows = {s.world().spawn(first), s.world().spawn(second)};
    using K = ostrel::MouseButtonKind;
    using ostrel::CursorIcon;
    // `press` and `release` take effect in the same frame. An empty `menu` means that the menu
    // wants neither the mouse nor the keyboard.
    struct Step {
        const char* why;
        std::vector<K> press, release;
        ostrel::GuiWants menu;  // whether the menu has the mouse or the keyboard
        CursorIcon icon;        // on every window afterwards
    };
    // One frame each, in order: what a step leaves carries over to the next.
    const Step steps[] = {
        {"left down: every window shows the move arrow", {K::Left}, {}, {}, CursorIcon::Move},
        {"held: it stays", {}, {}, {}, CursorIcon::Move},
        {"up again: the hand", {}, {K::Left}, {}, CursorIcon::Pointer},
        {"the right button", {K::Right}, {}, {}, CursorIcon::Move},
        {"let go over the menu: the icon is the menu's", {}, {K::Right}, {true, false}, CursorIcon::Move},
        {"the middle button", {K::Middle}, {}, {}, CursorIcon::Move},
        {"let go while typing into the menu", {}, {K::Middle}, {false, true}, CursorIcon::Move},
        {"left down again", {K::Left}, {}, {}, CursorIcon::Move},
        {"a release wins over a press in the same frame", {K::Right}, {K::Left}, {}, CursorIcon::Pointer},
        {"side buttons are not for the screens", {K::Back, K::Forward}, {}, {}, CursorIcon::Pointer},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.why);
        auto& buttons = s.world().resource<ostrel::ButtonInput<ostrel::MouseButton>>();
        // Cleared before the step's own events go in, so a press or release from the step before
        // is not taken for a new one.
        buttons.clear();
        for (const auto b : step.press) buttons.press(b);
        for (const auto b : step.release) buttons.release(b);
        // Replaced in each step, so the menu's claim on the mouse or keyboard lasts for that step
        // only. A release made under such a claim leaves the move arrow in place, and it stays
        // until a later release reaches the screens.
        s.world().insert_resource(step.menu);
        s.frame();
        for (const auto w : windows) EXPECT_EQ(s.world().get<ostrel::Window>(w)->cursor.icon, step.icon);
    }
}

TEST(ImmersiveAssets, AFirstStartStoresTheDefaultPlacementOnceASecondWritesNothing) {
    // Made here and not inside `SetupApp`, because two apps in turn have to share one folder to
    // act as a first and a second start.
    manager_test::SettingsFolder folder;
    const auto file = folder.storage() / "immersive_scene.json";
    corvell::StoredTransform first;
    {
        // Lives only in this block, so the first app is gone before the second one starts and can
        // learn of the placement only from the folder.
        ostrel::App app;
        app.add_plugins(OstrelResourceRegisterPlugin{});
        auto& scene = app.world().resource<ImmersiveScenePersistent>();
        common::log::Capture log;
        // The first request for an unknown name stores the default and returns it. The repeat
        // below finds the entry and must not save again, which the count of one log line confirms.
        first = immersive_asset_transform(scene, "room");
        EXPECT_EQ(first, default_asset_transform());
        EXPECT_EQ(immersive_asset_transform(scene, "room"), first);
        const auto all = log.lines();
        EXPECT_EQ(std::count_if(
                      all.begin(), all.end(),
                      [](const std::string& l) { return l.find("saved new immersive_scene") != std::string::npos; }),
                  1);
    }
    EXPECT_NE(folder.read("immersive_scene.json").find("\"room\""), std::string::npos);
    // Taken after the first app has ended, so a late write of its own cannot be mistaken for one
    // by the second.
    const auto written = std::filesystem::last_write_time(file);
    {
        ostrel::App app;
        app.add_plugins(OstrelResourceRegisterPlugin{});
        common::log::Capture log;
        // This time the placement comes from the stored record, and it must equal what the first
        // start returned.
        EXPECT_EQ(immersive_asset_transform(app.world().resource<ImmersiveScenePersistent>(), "room"), first);
        EXPECT_FALSE(log.contains("saved new immersive_scene"));
    }
    // The log alone would only show that no save was announced; the unchanged write time shows
    // that the file was not touched.
    EXPECT_EQ(std::filesystem::last_write_time(file), written);
}

}  // namespace
