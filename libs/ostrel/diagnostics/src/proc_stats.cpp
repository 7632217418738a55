/*
 * Turns the kernel's procfs text into CPU and memory percentages in the DiagnosticsStore.
 * ProcfsSource reads whole files and hands them to the parse functions, which answer nullopt when
 * a needed field is missing or not a number. The plugin's build stores a source, a timer and an
 * empty baseline as the SystemSampler resource, and measure_system_information then takes a
 * reading per interval in Last. CPU shares are differences between two readings, so they start
 * with the second; memory shares are available from the first.
 */
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>

#include "ostrel/diagnostics/diagnostics.hpp"
#include "ostrel/ostrel.hpp"

namespace ostrel {

namespace {

// from_chars skips no blanks and takes no sign for an unsigned value. It stops at the first other
// character, so "12kB" gives 12, while a number too large for 64 bits gives nullopt.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end == s.data()) return std::nullopt;
    return v;
}

// The words are views into the caller's text, which must outlive them. A newline does not separate
// words, so it stays attached to the last one.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const auto start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

// The key has to stand at the start of a line. Without a match the result is empty, which words()
// turns into no words and the callers' size checks then catch.
std::string_view line_starting(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        // A last line without a newline makes find return npos; min turns that into the end of the
        // text.
        const auto end = std::min(text.find('\n', at), text.size());
        const auto line = text.substr(at, end - at);
        if (line.substr(0, key.size()) == key) return line;
        at = end + 1;
    }
    return {};
}

// Procfs files usually report size 0, so the text is streamed to its end instead of being sized
// first. A file that cannot be opened gives an empty string, which the parsers reject.
std::string read_file(const char* path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ProcfsSource final : public SystemStatsSource {
public:
    std::optional<CpuTimes> cpu() override { return parse_proc_stat(read_file("/proc/stat")); }
    std::optional<MemInfo> memory() override { return parse_meminfo(read_file("/proc/meminfo")); }
    std::optional<ProcessTimes> process() override {
        // The temporary string lives until the parser returns, which is long enough because the
        // parser gives back a number and not a view.
        const auto ticks = parse_process_cpu_ticks(read_file("/proc/self/stat"));
        const auto rss = parse_process_rss_kib(read_file("/proc/self/status"));
        if (!ticks || !rss) return std::nullopt;
        return ProcessTimes{*ticks, *rss};
    }
    double ticks_per_second() override {
        const long t = sysconf(_SC_CLK_TCK);
        // sysconf answers -1 on failure; falling back to 100 keeps the later division valid.
        return t > 0 ? static_cast<double>(t) : 100.0;
    }
    // hardware_concurrency may return 0 when the count is unknown. At least one core keeps the
    // upper limit of the process share above zero.
    unsigned core_count() override { return std::max(1u, std::thread::hardware_concurrency()); }
};

struct SystemSampler {
    std::unique_ptr<SystemStatsSource> source;
    Timer timer;
    std::optional<CpuTimes> last_cpu;
    std::optional<std::uint64_t> last_process_ticks;
    Duration last_time{0};
    bool started = false;
};

// The timer is not ticked until started is set, so the first frame reads at once and the interval
// runs from there.
void measure_system_information(Res<Time> time, ResMut<SystemSampler> sampler_res, ResMut<DiagnosticsStore> store_res) {
    auto& sampler = sampler_res.bypass_change_detection();
    auto& store = store_res.bypass_change_detection();
    // The first reading only sets the baseline that CPU shares are measured against.
    if (sampler.started && !sampler.timer.tick(time->delta).just_finished()) return;
    const auto now = time->elapsed;
    auto& src = *sampler.source;
    const auto cpu = src.cpu();
    const auto mem = src.memory();
    const auto proc = src.process();

    // The total must have grown: this prevents a division by zero and an unsigned wrap. A total up
    // by 1000 with idle up by 250 gives 75 percent.
    if (cpu && sampler.last_cpu && cpu->total > sampler.last_cpu->total) {
        const double total = static_cast<double>(cpu->total - sampler.last_cpu->total);
        // An idle count below the previous one would wrap around; min makes the difference 0
        // instead.
        const double idle = static_cast<double>(cpu->idle - std::min(cpu->idle, sampler.last_cpu->idle));
        store.add_measurement(diagnostic_paths::system_cpu_usage,
                              {now, std::clamp(100.0 * (1.0 - idle / total), 0.0, 100.0)});
    }
    if (proc && sampler.last_process_ticks && sampler.started) {
        const double seconds = std::chrono::duration<double>(now - sampler.last_time).count();
        if (seconds > 0.0) {
            const double used = static_cast<double>(proc->cpu_ticks -
                                                    std::min(proc->cpu_ticks, *sampler.last_process_ticks)) /
                                src.ticks_per_second();
            // 150 ticks at 100 per second are 1.5 CPU seconds; over one second that is 150
            // percent. With 4 cores the limit is 400.
            const double share = std::clamp(100.0 * used / seconds, 0.0, 100.0 * src.core_count());
            store.add_measurement(diagnostic_paths::process_cpu_usage, {now, share});
        }
    }
    if (mem && mem->total_kib > 0) {
        const double total = static_cast<double>(mem->total_kib);
        // Capping available memory at the total gives 0 used, not a huge wrapped number, should it
        // ever exceed the total.
        const double used = static_cast<double>(mem->total_kib - std::min(mem->available_kib, mem->total_kib));
        store.add_measurement(diagnostic_paths::system_mem_usage, {now, 100.0 * used / total});
        if (proc)
            store.add_measurement(diagnostic_paths::process_mem_usage,
                                  {now, 100.0 * static_cast<double>(proc->rss_kib) / total});
    }
    // The baseline moves only after the shares are computed from the old one. A failed CPU reading
    // leaves last_cpu alone, so the next share spans the longer gap.
    if (cpu) sampler.last_cpu = cpu;
    if (proc) sampler.last_process_ticks = proc->cpu_ticks;
    sampler.last_time = now;
    sampler.started = true;
}

}  // namespace

std::optional<CpuTimes> parse_proc_stat(std::string_view text) {
    const auto line = line_starting(text, "cpu ");
    const auto w = words(line);
    // cpu user nice system idle iowait irq softirq steal ...; guest time is inside user.
    if (w.size() < 5) return std::nullopt;
    CpuTimes out;
    // Stopping after the eighth counter keeps guest time from being added twice. Counters after
    // idle may be absent; those present must be numbers.
    for (std::size_t i = 1; i < w.size() && i <= 8; ++i) {
        const auto v = parse_u64(w[i]);
        if (!v) return std::nullopt;
        out.total += *v;
        if (i == 4 || i == 5) out.idle += *v;
    }
    return out;
}

std::optional<MemInfo> parse_meminfo(std::string_view text) {
    const auto total = words(line_starting(text, "MemTotal:"));
    const auto avail = words(line_starting(text, "MemAvailable:"));
    if (total.size() < 2 || avail.size() < 2) return std::nullopt;
    const auto t = parse_u64(total[1]);
    const auto a = parse_u64(avail[1]);
    if (!t || !a) return std::nullopt;
    return MemInfo{*t, *a};
}

std::optional<std::uint64_t> parse_process_cpu_ticks(std::string_view stat_text) {
    // The command name in parentheses may hold spaces and parentheses; the fields after the
    // last ')' are plain: state is the first, utime the 12th, stime the 13th.
    const auto close = stat_text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    const auto w = words(stat_text.substr(close + 1));
    if (w.size() < 13) return std::nullopt;
    const auto user = parse_u64(w[11]);
    const auto system = parse_u64(w[12]);
    if (!user || !system) return std::nullopt;
    return *user + *system;
}

std::optional<std::uint64_t> parse_process_rss_kib(std::string_view status_text) {
    const auto w = words(line_starting(status_text, "VmRSS:"));
    if (w.size() < 2) return std::nullopt;
    return parse_u64(w[1]);
}

std::unique_ptr<SystemStatsSource> make_procfs_stats_source() { return std::make_unique<ProcfsSource>(); }

void SystemInformationDiagnosticsPlugin::build(App& app) {
    auto& store = app.world().init_resource<DiagnosticsStore>();
    for (auto path : {diagnostic_paths::system_cpu_usage, diagnostic_paths::system_mem_usage,
                      diagnostic_paths::process_cpu_usage, diagnostic_paths::process_mem_usage}) {
        // add keeps a series already registered under the path, along with its history limit.
        store.add(Diagnostic(std::string(path), max_history));
    }
    SystemSampler sampler;
    sampler.source = source ? source() : make_procfs_stats_source();
    sampler.timer = Timer(interval, TimerMode::Repeating);
    // The sampler owns its source through a unique_ptr, so it can only be moved into the world.
    app.insert_resource(std::move(sampler)).add_systems(Last, fn<measure_system_information>);
}

}  // namespace ostrel
