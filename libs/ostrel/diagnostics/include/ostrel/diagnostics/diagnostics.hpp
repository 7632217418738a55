#pragma once
// Diagnostics: named measurements with a bounded history and an exponential moving average,
// kept in the `DiagnosticsStore` resource and filled by the plugins below.
//
//   app.add_plugins(FrameTimeDiagnosticsPlugin{}, EntityCountDiagnosticsPlugin{},
//                   SystemInformationDiagnosticsPlugin{});
//   if (auto* fps = store->get(diagnostic_paths::fps); fps && fps->history_len() > 0) ...

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ostrel/app.hpp"
#include "ostrel/time.hpp"

namespace ostrel {

namespace diagnostic_paths {
inline constexpr std::string_view fps = "fps";
inline constexpr std::string_view frame_time = "frame_time";  // milliseconds
inline constexpr std::string_view frame_count = "frame_count";
inline constexpr std::string_view entity_count = "entity_count";
// Share of all cores, 0 to 100.
inline constexpr std::string_view system_cpu_usage = "system/cpu_usage";
// Share of the machine's memory in use, 0 to 100.
inline constexpr std::string_view system_mem_usage = "system/mem_usage";
// Share of one core, so 0 to 100 times the number of cores.
inline constexpr std::string_view process_cpu_usage = "process/cpu_usage";
// The process's resident memory as a share of the machine's memory, 0 to 100.
inline constexpr std::string_view process_mem_usage = "process/mem_usage";
}  // namespace diagnostic_paths

class Diagnostic {
public:
    struct Measurement {
        Duration time{0};
        double value = 0.0;
    };

    explicit Diagnostic(std::string path, std::size_t max_history = 120, double smoothing_factor = 2.0 / 21.0)
        : path_(std::move(path)), max_history_(max_history == 0 ? 1 : max_history), smoothing_(smoothing_factor) {}

    // Adds a sample. The moving average moves by the smoothing factor towards each new
    // sample (the first sample starts it), so 2 / (n + 1) weighs like an n-sample mean.
    void add_measurement(Measurement m);

    const std::string& path() const { return path_; }
    std::size_t history_len() const { return history_.size(); }
    std::size_t max_history() const { return max_history_; }
    double smoothing_factor() const { return smoothing_; }
    const std::deque<Measurement>& history() const { return history_; }
    std::optional<Measurement> measurement() const;
    std::optional<double> value() const;  // the newest sample
    double history_sum() const { return sum_; }
    std::optional<double> average() const;  // mean of the stored samples
    std::optional<double> smoothed() const { return history_.empty() ? std::nullopt : std::optional(ema_); }

private:
    std::string path_;
    std::size_t max_history_;
    double smoothing_;
    std::deque<Measurement> history_;
    double sum_ = 0.0;
    double ema_ = 0.0;
};

struct DiagnosticsStore {
    std::map<std::string, Diagnostic, std::less<>> diagnostics;

    // Registers a diagnostic; one that exists under the path already is kept.
    Diagnostic& add(Diagnostic d);
    const Diagnostic* get(std::string_view path) const;
    Diagnostic* get_mut(std::string_view path);
    void add_measurement(std::string_view path, Diagnostic::Measurement m);
};

struct FrameTimeDiagnosticsPlugin {
    std::size_t max_history = 120;
    double smoothing_factor = 2.0 / 121.0;
    void build(App& app);
};

struct EntityCountDiagnosticsPlugin {
    std::size_t max_history = 120;
    void build(App& app);
};

// ---- procfs --------------------------------------------------------------------------------

// CPU and memory as the kernel counts them.
struct CpuTimes {
    std::uint64_t total = 0;  // every jiffy of every core
    std::uint64_t idle = 0;   // idle and waiting for I/O
};
struct MemInfo {
    std::uint64_t total_kib = 0;
    std::uint64_t available_kib = 0;
};
struct ProcessTimes {
    std::uint64_t cpu_ticks = 0;  // user and system time, in clock ticks
    std::uint64_t rss_kib = 0;
};

// The text of /proc/stat, /proc/meminfo, /proc/self/stat and /proc/self/status read apart,
// so the reading can be checked on known text.
std::optional<CpuTimes> parse_proc_stat(std::string_view text);
std::optional<MemInfo> parse_meminfo(std::string_view text);
std::optional<std::uint64_t> parse_process_cpu_ticks(std::string_view stat_text);
std::optional<std::uint64_t> parse_process_rss_kib(std::string_view status_text);

// Where the figures come from: procfs on Linux, a script in tests.
class SystemStatsSource {
public:
    virtual ~SystemStatsSource() = default;
    virtual std::optional<CpuTimes> cpu() = 0;
    virtual std::optional<MemInfo> memory() = 0;
    virtual std::optional<ProcessTimes> process() = 0;
    virtual double ticks_per_second() = 0;
    virtual unsigned core_count() = 0;
};

std::unique_ptr<SystemStatsSource> make_procfs_stats_source();

struct SystemInformationDiagnosticsPlugin {
    // CPU shares are measured between two readings; a second apart keeps them steady.
    Duration interval = std::chrono::seconds(1);
    std::size_t max_history = 120;
    std::function<std::unique_ptr<SystemStatsSource>()> source;  // procfs when empty
    void build(App& app);
};

}  // namespace ostrel
