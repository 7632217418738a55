/*
 * Runs the program frame by frame: it holds the schedules, the world and the clock, and decides
 * the order in which they are used. The first update also runs the startup schedules; each update
 * then advances Time, swaps message buffers if due, and runs the early schedules, the fixed steps
 * that have come due and the late schedules. Systems get their time from the Time resource, which
 * shows the fixed step while fixed schedules run. run hands control to a runner, and run_headless
 * is the one set by default.
 */
#include "ostrel/app.hpp"

#include <algorithm>

#include "common/fatal.hpp"
#include "common/log.hpp"

namespace ostrel {

namespace {
constexpr ScheduleLabel startup_order[] = {PreStartup, Startup, PostStartup};
constexpr ScheduleLabel frame_before_fixed[] = {First, PreUpdate};
constexpr ScheduleLabel fixed_order[] = {FixedFirst, FixedPreUpdate, FixedUpdate, FixedPostUpdate, FixedLast};
constexpr ScheduleLabel frame_after_fixed[] = {Update, PostUpdate, Last};
}  // namespace

App::App() : clock_(std::make_shared<RealClock>()), runner_(run_headless) {
    AppTypeRegistry types;
    types.registry.register_automatic();
    world_.insert_resource(std::move(types));
    world_.init_resource<Time>();
    world_.init_resource<FixedTime>();
    world_.add_message<AppExit>();
    // Create the standard schedules up front so listings show them in running order.
    for (auto l : startup_order) schedule(l);
    for (auto l : frame_before_fixed) schedule(l);
    for (auto l : fixed_order) schedule(l);
    for (auto l : frame_after_fixed) schedule(l);
}

// The source must not be null, since update calls it without a check. If it is replaced after the
// first update, the next delta is the difference between readings of two clocks.
App& App::set_time_source(std::shared_ptr<TimeSource> source) {
    clock_ = std::move(source);
    return *this;
}

// Creates the schedule on first use, so a label of one's own is listed after the standard ones.
// The map holds pointers, so the returned reference stays valid when more schedules are added.
Schedule& App::schedule(ScheduleLabel label) {
    auto it = schedules_.find(label.name);
    if (it == schedules_.end()) {
        it = schedules_.emplace(std::string(label.name), std::make_unique<Schedule>(std::string(label.name))).first;
        schedule_order_.emplace_back(label.name);
    }
    return *it->second;
}

void App::run_schedule(ScheduleLabel label) {
    check_orderings();
    schedule(label).run(world_);
}

std::size_t App::system_count() const {
    std::size_t n = 0;
    for (const auto& [name, s] : schedules_) n += s->configs().size();
    return n;
}

// An ordering may name a system from another schedule, which has no effect on the order within
// this one. Only a reference to a system found in no schedule at all is fatal.
void App::check_orderings() {
    const auto count = system_count();
    if (count == systems_checked_) return;  // systems are only ever added
    systems_checked_ = count;
    std::vector<SystemId> everywhere;
    for (const auto& [name, s] : schedules_) {
        for (const auto& c : s->configs()) everywhere.push_back(c.id);
    }
    auto known = [&](const SystemRef& ref) {
        return std::find(everywhere.begin(), everywhere.end(), ref.id) != everywhere.end();
    };
    for (const auto& name : schedule_order_) {
        for (const auto& c : schedules_.find(name)->second->configs()) {
            for (const auto& ref : c.after_ids) {
                if (!known(ref)) {
                    common::fatal("system " + c.system->name() + " in " + name + " is ordered after " + ref.name +
                                  ", which is in no schedule");
                }
            }
            for (const auto& ref : c.before_ids) {
                if (!known(ref)) {
                    common::fatal("system " + c.system->name() + " in " + name + " is ordered before " + ref.name +
                                  ", which is in no schedule");
                }
            }
        }
    }
}

// Turns "game::ui::Menu" into "Menu". Template names stay whole, because their last "::" may lie
// inside the arguments.
std::string App::short_plugin_name(const std::string& full_name) {
    if (full_name.find('<') != std::string::npos) return full_name;
    const auto pos = full_name.rfind("::");
    return pos == std::string::npos ? full_name : full_name.substr(pos + 2);
}

// Plugins whose short names clash are listed by full name: a::Menu and b::Menu both keep their
// prefix, while a lone c::Audio becomes Audio.
std::vector<std::string> App::plugin_names() const {
    std::vector<std::string> out;
    for (const auto& p : plugins_) {
        const bool shared = std::count_if(plugins_.begin(), plugins_.end(), [&](const PluginEntry& other) {
                                return other.short_name == p.short_name;
                            }) > 1;
        out.push_back(shared ? p.full_name : p.short_name);
    }
    return out;
}

std::vector<std::pair<std::string, std::vector<std::string>>> App::schedule_listing() {
    // The standard schedules are created first, in running order, by the constructor.
    check_orderings();
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& name : schedule_order_) {
        out.emplace_back(name, schedules_.find(name)->second->system_names(world_));
    }
    return out;
}

void App::update() {
    const auto now = clock_->now();
    if (!started_) {
        started_ = true;
        // Makes the first delta zero. The clock was read before the startup schedules run, so the
        // time they take shows up in the second frame's delta.
        last_now_ = now;
        for (auto l : startup_order) run_schedule(l);
    }
    const auto delta = now - last_now_;
    last_now_ = now;

    auto& time = world_.resource<Time>();
    time.delta = delta;
    time.elapsed += delta;

    // Buffers swap once per frame, but only after the fixed loop has had a chance to run:
    // at high frame rates many frames pass without a fixed step, and a fixed-rate reader
    // must still see every message written between its steps.
    if (fixed_ran_since_swap_ || frames_ == 0) {
        world_.update_messages();
        fixed_ran_since_swap_ = false;
    }
    for (auto l : frame_before_fixed) run_schedule(l);
    run_fixed_steps(delta);
    for (auto l : frame_after_fixed) run_schedule(l);
    ++frames_;
}

void App::run_fixed_steps(Duration delta) {
    auto& fixed = world_.resource<FixedTime>();
    // The cap keeps a long stall from causing a long burst of catch-up steps. With a 10 ms
    // timestep, an overstep of 4 ms and a delta of 18 ms, the sum is 22 ms: two steps run and 2 ms
    // stay for later frames.
    fixed.overstep += std::min(delta, fixed.max_delta);
    if (fixed.overstep < fixed.timestep) return;

    const Time frame_time = world_.resource<Time>();
    while (world_.resource<FixedTime>().overstep >= world_.resource<FixedTime>().timestep) {
        // Looked up anew for each step, as the systems run below work on the same world and may
        // change the resource.
        auto& f = world_.resource<FixedTime>();
        f.overstep -= f.timestep;
        f.elapsed += f.timestep;
        ++f.steps;
        world_.resource<Time>() = Time{f.timestep, f.elapsed};
        for (auto l : fixed_order) run_schedule(l);
        fixed_ran_since_swap_ = true;
    }
    // The late schedules must see the frame's delta again, not that of the last fixed step.
    world_.resource<Time>() = frame_time;
}

std::optional<AppExit> App::exit_requested() {
    auto& store = world_.resource<Messages<AppExit>>();
    // The cursor makes each call read only messages not seen before, while exit_ keeps the answer
    // between calls. The first request wins, except that an error replaces an earlier success:
    // success, error 1, error 2 gives error 1.
    exit_cursor_ = store.read_from(exit_cursor_, [&](const AppExit& e) {
        if (!exit_ || (exit_->is_success() && e.is_error())) exit_ = e;
    });
    return exit_;
}

AppExit App::run() {
    auto runner = runner_;
    return runner(*this);
}

AppExit run_headless(App& app) {
    for (;;) {
        app.update();
        if (auto exit = app.exit_requested()) return *exit;
        const auto& fixed = app.world().resource<FixedTime>();
        // Waits until the next fixed step is due. With a 10 ms timestep and 4 ms already saved up,
        // that is 6 ms after the start of this frame.
        app.time_source().sleep_until(app.last_frame_start() + (fixed.timestep - fixed.overstep));
    }
}

}  // namespace ostrel
