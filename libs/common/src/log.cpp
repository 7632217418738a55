/*
 * Hands out one spdlog logger per target name, all writing to a shared fan-out sink, and sets
 * their levels from a comma-separated filter. The filter text becomes a list of directives, and
 * for each target the longest directive covering it decides, then the bare default level, then
 * info. Loggers and directives live in one process-wide registry, so a new filter also re-levels
 * loggers already handed out, and the order of `get` and `set_filter` does not matter. A capture
 * adds its own sink to the same fan-out and therefore sees only what the logger's level lets
 * through.
 */
#include "common/log.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include <spdlog/details/console_globals.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

namespace common::log {
namespace {

// Upper-case level names ("INFO") instead of spdlog's own lower-case ones.
class UpperLevel final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        // Indexed by the numeric value of spdlog's level, so the order must stay that of its enum,
        // trace = 0 to off = 6.
        static constexpr std::string_view names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "CRITICAL", "OFF"};
        const auto name = names[static_cast<std::size_t>(msg.level)];
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<UpperLevel>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter(bool colour) {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // The flag must be added before `set_pattern`, which compiles the pattern with the flags known
    // at that moment.
    formatter->add_flag<UpperLevel>('*');
    // Coloured, the whole line takes its level's colour, so that warnings and errors stand
    // out of a scrolling console as a whole.
    formatter->set_pattern(colour ? "%^%* [%n] %v%$" : "%* [%n] %v");
    return formatter;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t width = 0;
        // Bounds for the second byte only; later bytes take the full 80..BF. Four lead bytes
        // narrow them: E0 80 would be overlong, ED A0 a surrogate, F0 80 overlong, and F4 90 would
        // start at U+110000.
        unsigned char low = 0x80, high = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 are left out because they could only encode values below 0x80, which is
        // overlong.
        if (b >= 0xC2 && b <= 0xDF) {
            width = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            width = 3;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            width = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid; this check also keeps the loop
        // below inside the text.
        if (i + width > text.size()) return false;
        for (std::size_t k = 1; k < width; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
        }
        i += width;
    }
    return true;
}

struct Directive {
    std::string target;  // empty: the default level
    spdlog::level::level_enum level;
};

// Ignores case. For a word not listed the result is empty: `parse_filter` then takes a bare one as
// a target, and drops the directive if it stood after `=`.
std::optional<spdlog::level::level_enum> parse_level(std::string_view word) {
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "trace") return spdlog::level::trace;
    if (lower == "debug") return spdlog::level::debug;
    if (lower == "info") return spdlog::level::info;
    if (lower == "warn" || lower == "warning") return spdlog::level::warn;
    if (lower == "error") return spdlog::level::err;
    if (lower == "off") return spdlog::level::off;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Keeps the directives in written order and skips empty items. For example "warn, net=debug,=x"
// gives {"", warn} and {"net", debug}, and sets `clean` to false because "=x" has no target.
std::vector<Directive> parse_filter(std::string_view filter, bool report, bool* clean = nullptr) {
    std::vector<Directive> out;
    if (clean) *clean = true;
    while (!filter.empty()) {
        const auto comma = filter.find(',');
        const auto item = trim(filter.substr(0, comma));
        // Without the npos case, `comma + 1` would wrap to 0 and the last item would be parsed
        // forever.
        filter = comma == std::string_view::npos ? std::string_view{} : filter.substr(comma + 1);
        if (item.empty()) continue;
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = parse_level(item)) {
                out.push_back({"", *level});
            } else {
                // A bare word that is no level names a target that logs everything.
                out.push_back({std::string(item), spdlog::level::trace});
            }
            continue;
        }
        const auto target = trim(item.substr(0, eq));
        const auto level = parse_level(trim(item.substr(eq + 1)));
        if (target.empty() || !level) {
            if (clean) *clean = false;
            // Written straight to stderr: `set_filter` calls this with the registry's mutex held,
            // and `get` would lock it again.
            if (report)
                std::fprintf(stderr, "log filter: ignoring directive '%.*s'\n", static_cast<int>(item.size()),
                             item.data());
            continue;
        }
        out.push_back({std::string(target), *level});
    }
    return out;
}

// Matches whole path segments: "net" covers "net" and "net::udp" but not "network".
bool covers(std::string_view directive, std::string_view target) {
    if (!target.starts_with(directive)) return false;
    return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

// With "warn,net=debug,net::udp=off", the target "net::udp::rx" gets off, "net::tcp" debug and
// "ui" warn. If a directive is repeated, the later one wins, because equal length also replaces
// the match.
spdlog::level::level_enum resolve(const std::vector<Directive>& directives, std::string_view target) {
    auto fallback = spdlog::level::info;
    std::optional<spdlog::level::level_enum> matched;
    std::size_t best = 0;
    for (const auto& d : directives) {
        if (d.target.empty()) {
            fallback = d.level;
        } else if (covers(d.target, target) && d.target.size() >= best) {
            best = d.target.size();
            matched = d.level;
        }
    }
    return matched.value_or(fallback);
}

// `mutex` guards `loggers` and `directives`; the fan-out sink has its own lock, so captures attach
// without taking this one.
struct Registry {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> fanout;
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
    std::vector<Directive> directives;

    Registry() : fanout(std::make_shared<spdlog::sinks::dist_sink_mt>()) {
        fanout->add_sink(console_sink(stdout, spdlog::color_mode::automatic));
    }
};

Registry& registry() {
    // Never destroyed: threads may still log while the process exits.
    static auto* r = new Registry();
    return *r;
}

}  // namespace

struct Capture::Sink final : spdlog::sinks::base_sink<std::mutex> {
    std::vector<std::string> lines;

    Sink() { set_formatter_(make_formatter(false)); }

    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex_);
        return lines;
    }
    void reset() {
        std::lock_guard lock(mutex_);
        lines.clear();
    }

protected:
    // The base class calls this with `mutex_` already held, so it must not lock again, unlike
    // `snapshot` and `reset`.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        std::string line(buf.data(), buf.size());
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        lines.push_back(std::move(line));
    }
    void flush_() override {}
    void set_formatter_(std::unique_ptr<spdlog::formatter> f) override { formatter_ = std::move(f); }
};

// The coloured pattern only marks a range; `mode` decides whether the sink emits colour codes.
std::shared_ptr<spdlog::sinks::sink> console_sink(std::FILE* file, spdlog::color_mode mode) {
    auto sink = std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(file, mode);
    sink->set_formatter(make_formatter(true));
    return sink;
}

// The lock spans lookup and insertion, so threads asking for the same target share one logger.
std::shared_ptr<spdlog::logger> get(std::string_view target) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(target), r.fanout);
    logger->set_level(resolve(r.directives, target));
    // Trace is the lowest level, so each line written is flushed at once.
    logger->flush_on(spdlog::level::trace);
    r.loggers.emplace(std::string(target), logger);
    return logger;
}

void set_filter(std::string_view filter) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.directives = parse_filter(filter, true);
    for (auto& [name, logger] : r.loggers) logger->set_level(resolve(r.directives, name));
}

bool is_valid_filter(std::string_view filter) {
    bool clean = true;
    parse_filter(filter, false, &clean);
    return clean;
}

// One malformed directive rejects the whole variable: "info,net=loud" falls back to
// `default_spec`. The emptiness test is needed because an empty filter counts as valid.
void init_from_env(std::string_view default_spec) {
    const char* env = std::getenv("SPDLOG_LEVEL");
    const bool usable = env != nullptr && *env != '\0' && is_utf8(env) && is_valid_filter(env);
    set_filter(usable ? std::string_view(env) : default_spec);
}

spdlog::level::level_enum level_for(std::string_view filter, std::string_view target) {
    return resolve(parse_filter(filter, false), target);
}

Capture::Capture() : sink_(std::make_shared<Sink>()) { registry().fanout->add_sink(sink_); }

Capture::~Capture() { registry().fanout->remove_sink(sink_); }

std::vector<std::string> Capture::lines() const { return sink_->snapshot(); }

// Searches a copy of the lines, one at a time, including the prefix, as in "INFO [net] ready".
bool Capture::contains(std::string_view text) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

void Capture::clear() { sink_->reset(); }

}  // namespace common::log
