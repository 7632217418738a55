#pragma once
// The application: a world, its schedules, the plugins that filled them, and a runner.
//
// Each frame runs First, PreUpdate, the fixed-rate loop (FixedFirst .. FixedLast, once per
// whole 15.625 ms step of accumulated time), Update, PostUpdate and Last; the first frame
// is preceded by PreStartup, Startup and PostStartup. The app ends when a system writes
// an AppExit message.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/reflect.hpp"
#include "ostrel/observer.hpp"
#include "ostrel/schedule.hpp"
#include "ostrel/time.hpp"

namespace ostrel {

struct AppExit {
    enum class Kind { Success, Error };
    Kind kind = Kind::Success;
    std::uint8_t code = 0;

    static AppExit success() { return {}; }
    // Exit codes are never 0 for an error.
    static AppExit error(std::uint8_t code = 1) { return {Kind::Error, code == 0 ? std::uint8_t{1} : code}; }
    bool is_success() const { return kind == Kind::Success; }
    bool is_error() const { return kind == Kind::Error; }
    int status() const { return is_success() ? 0 : code; }
    friend bool operator==(const AppExit&, const AppExit&) = default;
};

// The types the application knows through reflection: every type that announced itself
// when the program started (each once), and those a plugin registers.
struct AppTypeRegistry {
    common::reflect::TypeRegistry registry;
};

class App;

template <class P>
concept Plugin = requires(P p, App& app) {
    p.build(app);
};

class App {
public:
    App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    World& world() { return world_; }

    template <Plugin... Ps>
    App& add_plugins(Ps&&... plugins) {
        (add_plugin(std::forward<Ps>(plugins)), ...);
        return *this;
    }
    // Names of the plugins added so far, in the order they were added: the type's own name
    // ("RenderPlugin"), or its full name where two plugins share the short one.
    std::vector<std::string> plugin_names() const;
    // Plugins are told apart by their type, namespaces and template arguments included.
    template <Plugin P>
    bool is_plugin_added() const {
        const auto key = type_key<std::decay_t<P>>();
        return std::any_of(plugins_.begin(), plugins_.end(), [&](const PluginEntry& p) { return p.key == key; });
    }

    template <class... Items>
    App& add_systems(ScheduleLabel label, Items&&... items) {
        auto& s = schedule(label);
        (add_item(s, std::forward<Items>(items)), ...);
        return *this;
    }

    template <NamedCallable F>
    App& add_observer(F&& observer) {
        world_.add_observer(make_observer(std::forward<F>(observer)));
        return *this;
    }

    template <class T>
    App& insert_resource(T value) {
        world_.insert_resource(std::move(value));
        return *this;
    }
    template <class T>
    App& init_resource() {
        world_.init_resource<T>();
        return *this;
    }
    // Inserts `value` unless the resource exists already (see World::insert_resource_if_absent).
    template <class T>
    App& insert_resource_if_absent(T value) {
        world_.insert_resource_if_absent(std::move(value));
        return *this;
    }
    template <class T>
    App& add_message() {
        world_.add_message<T>();
        return *this;
    }

    // Adds T (and the types of its fields) to the AppTypeRegistry; a type there already is
    // left as it is.
    template <class T>
    App& register_type() {
        (void)world_.resource<AppTypeRegistry>().registry.template register_type<T>();
        return *this;
    }

    // Replaces the clock (tests use a ManualClock).
    App& set_time_source(std::shared_ptr<TimeSource> source);
    TimeSource& time_source() { return *clock_; }

    App& set_runner(std::function<AppExit(App&)> runner) {
        runner_ = std::move(runner);
        return *this;
    }

    // Runs one frame (and the start-up schedules before the first).
    void update();
    // The exit requested so far, if any: the first error, else success.
    std::optional<AppExit> exit_requested();
    // Runs the runner (headless by default) until an exit is requested.
    AppExit run();

    Schedule& schedule(ScheduleLabel label);
    void run_schedule(ScheduleLabel label);
    // Every schedule with its systems in running order (the frame's schedules first, then
    // any other in the order created), for checks and debugging.
    std::vector<std::pair<std::string, std::vector<std::string>>> schedule_listing();

    std::uint64_t frame_count() const { return frames_; }
    Duration last_frame_start() const { return last_now_; }

private:
    struct PluginEntry {
        TypeKey key;
        std::string full_name;   // "tessary::PopupPlugin"
        std::string short_name;  // "PopupPlugin"; templates keep their full name
    };
    static std::string short_plugin_name(const std::string& full_name);

    template <Plugin P>
    void add_plugin(P&& plugin) {
        const auto& full = type_name<std::decay_t<P>>();
        if (is_plugin_added<P>()) common::fatal("plugin " + full + " added twice");
        plugins_.push_back({type_key<std::decay_t<P>>(), full, short_plugin_name(full)});
        plugin.build(*this);
    }

    // Stops the app when a system is ordered against one that is in no schedule: a misspelt
    // or forgotten system would otherwise leave the order silently unenforced. Checked
    // before a schedule runs whenever systems were added since the last check.
    void check_orderings();
    std::size_t system_count() const;

    template <class Item>
    static void add_item(Schedule& s, Item&& item) {
        static_assert(NamedCallable<Item>, "a function is handed to the engine as fn<f>, which carries its name");
        if constexpr (std::is_same_v<std::decay_t<Item>, SystemGroup>) {
            for (auto& c : item.configs) s.add(c);
        } else {
            s.add(into_config(std::forward<Item>(item)));
        }
    }

    void run_fixed_steps(Duration delta);

    World world_;
    std::map<std::string, std::unique_ptr<Schedule>, std::less<>> schedules_;
    std::vector<std::string> schedule_order_;  // names in creation order
    std::vector<PluginEntry> plugins_;
    std::size_t systems_checked_ = 0;
    std::shared_ptr<TimeSource> clock_;
    std::function<AppExit(App&)> runner_;
    std::uint64_t exit_cursor_ = 0;
    std::optional<AppExit> exit_;
    bool started_ = false;
    bool fixed_ran_since_swap_ = false;
    std::uint64_t frames_ = 0;
    Duration last_now_{0};
};

// Runs frames until an exit is requested. Between frames it sleeps until the next fixed
// step is due instead of spinning: the fixed schedules still run 64 times a second.
AppExit run_headless(App& app);

}  // namespace ostrel
