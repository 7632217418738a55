#include "tessary/ar_server_plugins/cli_command_handler.hpp"

#include "common/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

namespace tessary {

void CliCommandHandlerPlugin::build(ostrel::App& app) {
    app.add_systems(ostrel::Startup, ostrel::fn<cli_command_handler::setup_cli_listener>)
        .add_systems(ostrel::Update, ostrel::fn<cli_command_handler::handle_cli_commands>);
}

namespace cli_command_handler {

namespace {

// The characters Unicode calls white space, as UTF-8.
constexpr std::string_view unicode_spaces[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085",
                                               "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
                                               "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u2028",
                                               "\u2029", "\u202f", "\u205f", "\u3000"};

std::string trimmed(std::string_view text) {
    for (bool again = true; again;) {
        again = false;
        for (auto space : unicode_spaces) {
            if (!text.empty() && text.starts_with(space)) {
                text.remove_prefix(space.size());
                again = true;
            }
            if (!text.empty() && text.ends_with(space)) {
                text.remove_suffix(space.size());
                again = true;
            }
        }
    }
    return std::string(text);
}

struct ConsoleLine {
    std::string text;        // at most `max_console_line` bytes
    std::size_t length = 0;  // of the whole line
};

// The next line without its line feed, like std::getline, but keeping at most
// `max_console_line` bytes of it: input without line feeds cannot fill memory. Nothing at the
// end of the input.
std::optional<ConsoleLine> read_console_line(std::istream& in) {
    ConsoleLine line;
    bool any = false;
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        any = true;
        if (c == '\n') return line;
        if (line.text.size() < max_console_line) line.text.push_back(static_cast<char>(c));
        ++line.length;
    }
    if (!any) return std::nullopt;
    return line;
}

}  // namespace

void cli_listener_thread(common::Sender<lassock::CliCommand> commands, std::istream& in, std::ostream& out) {
    out << "Starting CLI command listener\n r: recenter, c: calibrate, help: show commands\n";
    for (;;) {
        out << "> " << std::flush;
        if (!out) {
            std::cerr << "Failed to flush stdout" << std::endl;
            return;
        }
        // The end of the input (a closed or absent console) ends the listener like a failed
        // read: prompting on would spin.
        const auto line = read_console_line(in);
        if (!line) {
            if (!in.eof()) std::cerr << "Failed to read line" << std::endl;
            return;
        }
        if (line->length > max_console_line) {
            out << "Line too long (" << line->length << " bytes), ignored\n";
            continue;
        }
        const auto text = trimmed(line->text);
        std::optional<lassock::CliCommand> command;
        if (text == "r") {
            command = lassock::CliCommand::Recenter;
        } else if (text == "c") {
            command = lassock::CliCommand::Calibrate;
        } else if (text == "ri") {
            command = lassock::CliCommand::ReloadImuConfig;
        } else if (text == "help") {
            out << "Available commands: r, c, help\n";
        } else {
            out << "Unknown command: " << text << "\n";
        }
        if (command && !commands.send(*command)) return;  // the engine is gone
    }
}

void setup_cli_listener(ostrel::Commands commands) {
    auto [sender, receiver] = common::unbounded_channel<lassock::CliCommand>();
    commands.insert_resource(CliCommandHandler{std::move(receiver)});
    try {
        // Never joined: it blocks on the console for as long as the program runs.
        std::thread([tx = std::move(sender)]() mutable {
            cli_listener_thread(std::move(tx), std::cin, std::cout);
        }).detach();
    } catch (const std::system_error&) {
        common::fatal("failed to spawn thread");
    }
}

void handle_cli_commands(ostrel::ResMut<CliCommandHandler> handler, ostrel::MessageWriter<lassock::CliCommand> writer) {
    // One command a frame, so quick typing still arrives in order, spread over frames.
    auto next = handler.bypass_change_detection().receiver.try_recv();
    if (next) writer.write(next.value());
}

}  // namespace cli_command_handler

}  // namespace tessary
