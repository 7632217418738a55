#pragma once
// Schedules: ordered lists of systems run one after the other on the world's thread.
// Systems run in the order added unless `after`/`before`/`chain` say otherwise. Deferred
// commands are applied when the schedule ends, and before any system that is explicitly
// ordered after others, so that it sees what they queued. An ordering against a system of
// another schedule has no effect here; the App checks that every system named in an
// ordering is in some schedule.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel/system.hpp"

namespace ostrel {

struct ScheduleLabel {
    std::string_view name;
    friend bool operator==(const ScheduleLabel&, const ScheduleLabel&) = default;
};

inline constexpr ScheduleLabel PreStartup{"PreStartup"};
inline constexpr ScheduleLabel Startup{"Startup"};
inline constexpr ScheduleLabel PostStartup{"PostStartup"};
inline constexpr ScheduleLabel First{"First"};
inline constexpr ScheduleLabel PreUpdate{"PreUpdate"};
inline constexpr ScheduleLabel FixedFirst{"FixedFirst"};
inline constexpr ScheduleLabel FixedPreUpdate{"FixedPreUpdate"};
inline constexpr ScheduleLabel FixedUpdate{"FixedUpdate"};
inline constexpr ScheduleLabel FixedPostUpdate{"FixedPostUpdate"};
inline constexpr ScheduleLabel FixedLast{"FixedLast"};
inline constexpr ScheduleLabel Update{"Update"};
inline constexpr ScheduleLabel PostUpdate{"PostUpdate"};
inline constexpr ScheduleLabel Last{"Last"};

class Schedule {
public:
    explicit Schedule(std::string name) : name_(std::move(name)) {}

    void add(SystemConfig config);
    void run(World& world);

    const std::string& name() const { return name_; }
    // System names in running order (builds the order if needed).
    std::vector<std::string> system_names(World& world);
    bool empty() const { return configs_.empty(); }
    const std::vector<SystemConfig>& configs() const { return configs_; }

private:
    void build(World& world);
    bool decide(const Condition& condition, World& world, CommandQueue& queue);

    std::string name_;
    std::vector<SystemConfig> configs_;
    std::vector<std::size_t> order_;
    std::vector<bool> sync_before_;  // by config index
    std::vector<bool> reported_;     // missing-resource line already printed
    // What each condition decided in the current run, by identity; a condition shared by
    // several systems is evaluated only for the first of them.
    std::vector<std::pair<const void*, bool>> decided_;
    bool dirty_ = true;
};

}  // namespace ostrel
