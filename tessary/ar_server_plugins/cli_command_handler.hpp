#pragma once
// The server-mode console: commands typed on standard input reach the engine as messages,
// one per frame.

#include <cstddef>
#include <iosfwd>

#include "common/channel.hpp"
#include "lassock/cli_command.hpp"
#include "ostrel/ostrel.hpp"

namespace tessary {

struct CliCommandHandler {
    common::Receiver<lassock::CliCommand> receiver;
};

struct CliCommandHandlerPlugin {
    void build(ostrel::App& app);
};

namespace cli_command_handler {

// Commands are short: a longer line is refused whole, and only this much of it is kept.
inline constexpr std::size_t max_console_line = 64 * 1024;

// Prompts on `out` and reads lines from `in` until the input ends or fails, or the engine's
// end of the channel is gone.
void cli_listener_thread(common::Sender<lassock::CliCommand> commands, std::istream& in, std::ostream& out);

void setup_cli_listener(ostrel::Commands commands);
void handle_cli_commands(ostrel::ResMut<CliCommandHandler> handler, ostrel::MessageWriter<lassock::CliCommand> writer);

}  // namespace cli_command_handler

}  // namespace tessary
