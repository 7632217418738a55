#pragma once
// The program's plain lines on standard output ("Closed", "Starting calibration", ...),
// as opposed to log lines, which go through common::log.
//
//     common::print_line("Glasses local state: " + text);
//     common::print_line("Local IP address: {}", address);
//
// Every line ends with a line break and is flushed at once: the program may stop right
// after, and a companion or a test reading the output must see the line whole. Lines come
// from any thread; each reaches the sink in one piece.
//
// The sink is standard output unless something else is put in its place: tests keep the
// lines with `PrintedLines` instead of capturing the process's output.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace common {

// Where printed lines go. Must take lines from any thread.
class LineSink {
public:
    virtual ~LineSink() = default;
    // One whole line, without its line break.
    virtual void line(std::string_view text) = 0;
};

// Writes `text` and a line break to the current sink.
void print_line(std::string_view text);

// The same for a formatted line. A text without arguments goes through the plain form, so
// braces in it are printed as they are.
template <class... Args>
requires(sizeof...(Args) > 0) void print_line(fmt::format_string<Args...> format, Args&&... args) {
    print_line(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

// Puts `sink` in place for the whole process (null: standard output again) and hands back
// the sink it replaced.
std::shared_ptr<LineSink> set_line_sink(std::shared_ptr<LineSink> sink);

// Keeps every line printed while it lives, then puts the earlier sink back.
class PrintedLines {
public:
    PrintedLines();
    ~PrintedLines();
    PrintedLines(const PrintedLines&) = delete;
    PrintedLines& operator=(const PrintedLines&) = delete;

    std::vector<std::string> lines() const;
    // The lines as standard output would have shown them, each with its line break.
    std::string text() const;
    std::size_t count(std::string_view line) const;
    bool contains(std::string_view line) const { return count(line) > 0; }
    void clear();
    // True once `line` has been printed `times` times; the limit only keeps a test whose
    // peer is broken from hanging.
    bool wait_for(std::string_view line, std::size_t times = 1,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    struct Sink;

private:
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<LineSink> previous_;
};

}  // namespace common
