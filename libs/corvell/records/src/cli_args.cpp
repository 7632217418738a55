#include "corvell/data/cli_args.hpp"

#include "common/print.hpp"

namespace corvell::data {

std::optional<CliArgs> parse_cli_args_json(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    auto parsed = corvell::json::from_json<CliArgs>(*text);
    // The program has no console of its own; whoever started it reads these lines from
    // the captured stream, so each goes out whole and at once.
    if (!parsed) {
        common::print_line("Failed to parse CLI Args: " + parsed.error().debug_string());
        return std::nullopt;
    }
    common::print_line("Parsed CLI Args: " + corvell::json::to_debug(*parsed));
    return std::move(parsed).value();
}

}  // namespace corvell::data
