#pragma once
// Where the companion link's plain lines go. The program prints them on standard output;
// tests hand in a sink that keeps them. Lines come from the engine's thread and from the
// socket thread alike, so a sink must take them from any thread.

#include <memory>
#include <string_view>

namespace lassock {

class LineSink {
public:
    virtual ~LineSink() = default;
    // One whole line, without its line break.
    virtual void line(std::string_view text) = 0;
};

// Standard output, one write and one flush per line so that lines from two threads never
// interleave and are out before the program may end.
std::shared_ptr<LineSink> stdout_lines();

}  // namespace lassock
