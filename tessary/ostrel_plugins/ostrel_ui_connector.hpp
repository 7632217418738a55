#pragma once
// The companion link inside the engine. Systems anywhere write `ClientMessage`s; this plugin
// sends them over the socket thread's channel, or holds them back (each distinct message
// once, the newest thousand) while there is no connection. Lines the socket thread received
// come back as `ServerMessage` engine messages, once per frame. With `--connect-ui` a
// connection is attempted every 2 s of frame time for as long as there is none, until the
// companion is there. When a connection ends, the program ends (the companion's exit).
//
// The message types are registered by the application core, not here.

#include <deque>
#include <memory>
#include <optional>

#include "common/channel.hpp"
#include "ketterin/events.hpp"
#include "lassock/messages.hpp"
#include "lassock/socket_thread.hpp"
#include "ostrel/app.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/window/window.hpp"
#include "tessary/data/hotkey_event.hpp"
#include "tessary/data/imu_config.hpp"
#include "tessary/data/tavrex_args.hpp"
#include "tessary/ostrel_plugins/settings_resources.hpp"

namespace tessary {

struct LocalSocket {
    // Absent: never attempted, or the last socket thread was found gone. Set by each
    // connection attempt. A sender whose thread has ended counts as disconnected too.
    std::optional<common::Sender<lassock::ClientMessage>> sender;
    std::shared_ptr<lassock::ReceivedMessages> received_messages = std::make_shared<lassock::ReceivedMessages>();
    std::shared_ptr<lassock::PendingMessages> pending_messages = std::make_shared<lassock::PendingMessages>();
    std::shared_ptr<lassock::LinkStatus> status = std::make_shared<lassock::LinkStatus>();
    // Socket threads end once the link, and with it this token, is gone.
    std::shared_ptr<const lassock::LinkOwner> owner = std::make_shared<const lassock::LinkOwner>();

    bool connected_or_connecting() const { return sender && !sender->receiver_gone(); }
    // A connection was made and has ended: the program is about to exit, not to reconnect.
    bool connection_ended() const;
};

struct ConnectionTimer {
    static constexpr double period_seconds = 2.0;
    ostrel::Timer timer = ostrel::Timer::from_seconds(period_seconds, ostrel::TimerMode::Repeating);
};

struct OstrelUiConnectorPlugin {
    void build(ostrel::App& app);
};

// Run conditions.
bool is_started_from_server(ostrel::Res<data::TavrexArgs> args);
bool socket_is_disconnected(ostrel::Res<LocalSocket> socket);

void try_connect_system(ostrel::Res<ostrel::Time> time, ostrel::ResMut<LocalSocket> socket,
                        ostrel::ResMut<ConnectionTimer> timer);
// Starts a socket thread on a new channel whose sending end replaces the old one.
void connect_to_ui_socket(LocalSocket& socket);

void listen_stream(ostrel::Res<LocalSocket> socket, ostrel::MessageWriter<lassock::ServerMessage> received);
void write_stream(ostrel::MessageReader<lassock::ClientMessage> messages, ostrel::ResMut<LocalSocket> socket);

// Messages from the companion not carried out yet, oldest first.
struct WaitingServerMessages {
    std::deque<lassock::ServerMessage> messages;
};

// Carries out what the companion asks for, message by message in the order received. A
// burst of screen activations and deactivations cannot stall the frame: an activation that
// the very next message withdraws is skipped (the removal alone leaves the same screens), so
// is a removal repeated right after itself, and at most a few dozen screen changes are made
// in one frame; the messages after them wait for the next frame.
void handle_events(ostrel::Commands commands, ostrel::MessageWriter<ostrel::AppExit> exit,
                   ostrel::MessageReader<lassock::ServerMessage> received,
                   ostrel::MessageWriter<lassock::ClientMessage> replies,
                   ostrel::Query<ostrel::Window, ostrel::With<ostrel::PrimaryWindow>> primary_window,
                   ostrel::MessageWriter<ketterin::FusionCommand> fusion_commands,
                   ostrel::ResMut<ImuConfigResource> imu_config, ostrel::MessageWriter<data::HotKeyEvent> hotkeys,
                   ostrel::Local<WaitingServerMessages> waiting);

}  // namespace tessary
