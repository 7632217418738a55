/*
 * Joins text and line feed into one string first, so that a single fwrite carries the whole line,
 * then flushes it at once.
 */
#include "lassock/line_sink.hpp"

#include <cstdio>
#include <string>

namespace lassock {
namespace {

class StdoutLines final : public LineSink {
public:
    void line(std::string_view text) override {
        std::string whole(text);
        whole.push_back('\n');
        std::fwrite(whole.data(), 1, whole.size(), stdout);
        std::fflush(stdout);
    }
};

}  // namespace

std::shared_ptr<LineSink> stdout_lines() { return std::make_shared<StdoutLines>(); }

}  // namespace lassock
