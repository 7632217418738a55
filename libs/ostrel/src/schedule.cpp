/*
 * Sorts the systems of one schedule and runs them in that order. Adding a system only marks the
 * schedule dirty; the next run or listing calls build, which turns the before and after rules into
 * a graph, sorts it and initializes the systems. A run then walks the sorted order, applies queued
 * commands where an explicit rule asks for it, and skips systems whose conditions fail or whose
 * resources are missing.
 */
#include "ostrel/schedule.hpp"

#include <algorithm>
#include <set>

#include "common/fatal.hpp"
#include "common/log.hpp"

namespace ostrel {

namespace detail {

void report_missing(const std::string& what, const std::string& system, const std::string& resource) {
    common::log::get("ostrel::schedule")->warn("{} {} skipped: {} does not exist", what, system, resource);
}

}  // namespace detail

void Schedule::add(SystemConfig config) {
    configs_.push_back(std::move(config));
    dirty_ = true;
}

void Schedule::build(World& world) {
    const auto n = configs_.size();
    std::vector<std::vector<std::size_t>> next(n);
    std::vector<std::size_t> incoming(n, 0);
    std::vector<bool> explicit_after(n, false);

    // Records that one system must run before another. An edge to itself is dropped, so a system
    // ordered against a set it belongs to does not block itself. Repeated edges do no harm, as
    // they are counted and later subtracted the same number of times.
    auto edge = [&](std::size_t from, std::size_t to) {
        if (from == to) return;
        next[from].push_back(to);
        ++incoming[to];
        explicit_after[to] = true;
    };
    // Calls f for every entry with this id, as one system may have been added more than once. A
    // reference that matches nothing in this schedule adds no edge.
    auto matching_id = [&](const SystemId& id, auto&& f) {
        for (std::size_t j = 0; j < n; ++j) {
            if (configs_[j].id == id) f(j);
        }
    };
    auto matching_set = [&](const std::string& set, auto&& f) {
        for (std::size_t j = 0; j < n; ++j) {
            const auto& sets = configs_[j].sets;
            if (std::find(sets.begin(), sets.end(), set) != sets.end()) f(j);
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = configs_[i];
        for (const auto& ref : c.after_ids) matching_id(ref.id, [&](std::size_t j) { edge(j, i); });
        for (const auto& ref : c.before_ids) matching_id(ref.id, [&](std::size_t j) { edge(i, j); });
        for (const auto& s : c.after_sets) matching_set(s, [&](std::size_t j) { edge(j, i); });
        for (const auto& s : c.before_sets) matching_set(s, [&](std::size_t j) { edge(i, j); });
    }

    // Kahn's algorithm, always taking the earliest-added ready system: without explicit
    // order the schedule runs systems in the order they were added.
    order_.clear();
    std::set<std::size_t> ready;
    for (std::size_t i = 0; i < n; ++i) {
        if (incoming[i] == 0) ready.insert(i);
    }
    while (!ready.empty()) {
        // The set is sorted, so its first element is the earliest added. If system 0 must run
        // after 2, systems 0, 1, 2 come out as 1, 2, 0.
        const auto i = *ready.begin();
        ready.erase(ready.begin());
        order_.push_back(i);
        for (const auto j : next[i]) {
            if (--incoming[j] == 0) ready.insert(j);
        }
    }
    if (order_.size() != n) {
        std::string cycle;
        for (std::size_t i = 0; i < n; ++i) {
            // Systems that wait behind a cycle also keep a count above zero, so the message may
            // name some that are not part of the cycle themselves.
            if (incoming[i] != 0) cycle += (cycle.empty() ? "" : ", ") + configs_[i].system->name();
        }
        common::fatal("schedule " + name_ + " has an ordering cycle among: " + cycle);
    }

    sync_before_ = explicit_after;
    reported_.assign(n, false);
    // Every rebuild goes through all entries, so initialize is called again on systems and
    // conditions from earlier builds and must cope with that.
    for (auto& c : configs_) {
        c.system->initialize(world);
        for (auto& cond : c.conditions) cond.initialize(world);
    }
    dirty_ = false;

    auto log = common::log::get("ostrel::schedule");
    if (log->should_log(spdlog::level::debug) && n > 0) {
        std::string names;
        for (const auto i : order_) names += (names.empty() ? "" : ", ") + configs_[i].system->name();
        log->debug("{}: {}", name_, names);
    }
}

std::vector<std::string> Schedule::system_names(World& world) {
    if (dirty_) build(world);
    std::vector<std::string> out;
    for (const auto i : order_) out.push_back(configs_[i].system->name());
    return out;
}

// Evaluates a condition once per run and reuses the answer for every system that shares its
// identity. They all get the same decision, even if a system in between changes what the condition
// looks at.
bool Schedule::decide(const Condition& condition, World& world, CommandQueue& queue) {
    const auto known = std::find_if(decided_.begin(), decided_.end(),
                                    [&](const auto& d) { return d.first == condition.identity(); });
    if (known != decided_.end()) return known->second;
    const bool answer = condition.evaluate(world, queue);
    decided_.emplace_back(condition.identity(), answer);
    return answer;
}

void Schedule::run(World& world) {
    if (dirty_) build(world);
    auto& queue = world.command_queue();
    decided_.clear();
    for (const auto i : order_) {
        auto& c = configs_[i];
        // A system with an explicit predecessor must see what that one queued. Others may see
        // queued changes only later, at the latest after the end of the run.
        if (sync_before_[i]) world.apply(queue);
        // Every condition is evaluated, so each keeps its own view (cursors, ticks) current.
        bool allowed = true;
        // decide stands to the left of &&; the other way round, the first failed condition would
        // keep the rest from being evaluated.
        for (auto& cond : c.conditions) allowed = decide(cond, world, queue) && allowed;
        if (!allowed) continue;
        if (auto what = c.system->missing(world)) {
            // Warns once, not every frame. The flag is reset when the system gets to run, so a
            // resource that disappears again is reported again.
            if (!reported_[i]) detail::report_missing("system", c.system->name(), *what);
            reported_[i] = true;
            continue;
        }
        reported_[i] = false;
        c.system->run(world, queue);
    }
    world.apply(queue);
}

}  // namespace ostrel
