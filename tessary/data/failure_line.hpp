#pragma once
// A line about a failure of something that lives on the X server: a hook, a capture, the
// monitor list, state that comes only while the app runs on. When the server has gone away,
// such failures come along with it, the loss's own line has said all there is, and the app is
// ending: the line then goes to the log at debug level (under `target`) instead of standard
// output. With the server there it is printed as ever.

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "common/log.hpp"
#include "common/print.hpp"
#include "xlink/connection.hpp"

namespace tessary::data {

inline void print_failure(std::string_view target, std::string_view text) {
    if (xlink::ServerWatch::server_lost()) {
        common::log::get(target)->debug("{}", text);
    } else {
        common::print_line(text);
    }
}

template <class... Args>
requires(sizeof...(Args) > 0) void print_failure(std::string_view target, fmt::format_string<Args...> format,
                                                 Args&&... args) {
    print_failure(target, std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

}  // namespace tessary::data
