/*
 * Sends printed lines to one process-wide sink that can be swapped at run time. PrintedLines
 * installs a recording sink when constructed and puts the previous one back when destroyed, so
 * nested instances must end in reverse order of creation. The slot and each recording have
 * separate mutexes. fatal bypasses the sink and writes to stderr before aborting.
 */
#include "common/print.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/fatal.hpp"

namespace common {

namespace {

class StdoutLines final : public LineSink {
public:
    void line(std::string_view text) override {
        // One write per line, so that lines of two threads never interleave.
        std::string whole;
        whole.reserve(text.size() + 1);
        whole.append(text);
        whole.push_back('\n');
        std::fwrite(whole.data(), 1, whole.size(), stdout);
        std::fflush(stdout);
    }
};

struct SinkSlot {
    std::mutex mutex;
    std::shared_ptr<LineSink> sink;
};

SinkSlot& slot() {
    // Never destroyed: threads may still print while static objects are torn down at exit.
    static auto* s = new SinkSlot{{}, std::make_shared<StdoutLines>()};
    return *s;
}

}  // namespace

void print_line(std::string_view text) {
    std::shared_ptr<LineSink> sink;
    {
        auto& s = slot();
        std::lock_guard lock(s.mutex);
        // The copied pointer keeps the sink alive if another thread swaps it out meanwhile.
        // Calling it after the lock is released lets a sink print or swap sinks itself without
        // deadlock.
        sink = s.sink;
    }
    sink->line(text);
}

std::shared_ptr<LineSink> set_line_sink(std::shared_ptr<LineSink> sink) {
    // Null means back to stdout, so the slot never holds a null sink and print_line needs no
    // check.
    if (!sink) sink = std::make_shared<StdoutLines>();
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    std::swap(s.sink, sink);
    return sink;
}

struct PrintedLines::Sink final : LineSink {
    void line(std::string_view text) override {
        {
            std::lock_guard lock(mutex);
            lines.emplace_back(text);
        }
        changed.notify_all();
    }

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::string> lines;
};

// previous_ is initialised from sink_, so sink_ has to be declared first in the class.
PrintedLines::PrintedLines() : sink_(std::make_shared<Sink>()), previous_(set_line_sink(sink_)) {}

PrintedLines::~PrintedLines() { set_line_sink(std::move(previous_)); }

std::vector<std::string> PrintedLines::lines() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->lines;
}

std::string PrintedLines::text() const {
    std::string out;
    for (const auto& line : lines()) {
        out += line;
        out += '\n';
    }
    return out;
}

std::size_t PrintedLines::count(std::string_view line) const {
    std::lock_guard lock(sink_->mutex);
    return static_cast<std::size_t>(std::count(sink_->lines.begin(), sink_->lines.end(), line));
}

void PrintedLines::clear() {
    std::lock_guard lock(sink_->mutex);
    sink_->lines.clear();
}

bool PrintedLines::wait_for(std::string_view line, std::size_t times, std::chrono::milliseconds limit) const {
    std::unique_lock lock(sink_->mutex);
    // The count is taken under the lock before waiting and after each wake-up, so lines recorded
    // earlier count too and times == 0 succeeds at once.
    return sink_->changed.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(std::count(sink_->lines.begin(), sink_->lines.end(), line)) >= times;
    });
}

void fatal(std::string_view message) {
    // abort need not flush stdio buffers, so pending output is pushed out first.
    std::fflush(stdout);
    std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace common
