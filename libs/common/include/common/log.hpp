#pragma once
// Logging shared by every library and thread of the program.
//
// Each module logs through its own named logger (the "target", e.g. "pendrel::persistent").
// Lines read `LEVEL [target] message` on standard output, coloured only on a terminal.
// Which targets log at which level comes from a filter in the form "info,target=off,
// other::target=debug": a bare level sets the default, `target=level` sets a target and
// every target below it ("a" covers "a::b"); the longest matching target wins.

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace common::log {

// The logger for one target, created on first use and cached for the process.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Replaces the filter; applies to loggers that exist and to those created later.
// Directives that do not parse are skipped with a note on standard error.
void set_filter(std::string_view filter);

// True when every directive of `filter` parses.
bool is_valid_filter(std::string_view filter);

// The filter from the environment variable SPDLOG_LEVEL when it is set, is valid UTF-8 text
// and parses without a single bad directive; else `default_spec`. A half-valid variable is
// ignored as a whole.
void init_from_env(std::string_view default_spec);

// The console's sink: one line per record on `file`, the whole line in the colour of its
// level when `mode` says so (automatic: when the file is a terminal). The program's sink
// is the one on standard output.
std::shared_ptr<spdlog::sinks::sink> console_sink(std::FILE* file, spdlog::color_mode mode);

// The level a target would get under `filter` (exposed for tests of the filter rules).
spdlog::level::level_enum level_for(std::string_view filter, std::string_view target);

// Collects every line logged while it lives, formatted as on the console without colour.
// Capturing does not change which lines pass the filter.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view text) const;
    void clear();

    struct Sink;

private:
    std::shared_ptr<Sink> sink_;
};

}  // namespace common::log
