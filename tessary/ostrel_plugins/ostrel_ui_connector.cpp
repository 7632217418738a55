#include "tessary/ostrel_plugins/ostrel_ui_connector.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "common/fatal.hpp"
#include "common/print.hpp"
#include "tessary/data/app_triggers.hpp"

namespace tessary {

using lassock::ClientMessage;
using lassock::ServerMessage;

void OstrelUiConnectorPlugin::build(ostrel::App& app) {
    LocalSocket socket;
    app.insert_resource(std::move(socket))
        .insert_resource(ConnectionTimer{})
        .add_systems(ostrel::Update,
                     ostrel::system(try_connect_system).run_if(is_started_from_server).run_if(socket_is_disconnected),
                     listen_stream, write_stream, handle_events);
}

bool is_started_from_server(ostrel::Res<data::TavrexArgs> args) { return args->connect_ui; }

bool socket_is_disconnected(ostrel::Res<LocalSocket> socket) { return !socket->sender.has_value(); }

void try_connect_system(ostrel::Res<ostrel::Time> time, ostrel::ResMut<LocalSocket> socket,
                        ostrel::ResMut<ConnectionTimer> timer) {
    // The timer only runs while disconnected, so each attempt follows 2 s of frame time
    // without a connection, the first one included.
    timer->timer.tick(time->delta);
    if (timer->timer.just_finished()) connect_to_ui_socket(*socket);
}

void connect_to_ui_socket(LocalSocket& socket) {
    common::print_line("Attempting to connect to UI socket...");
    auto [sender, receiver] = common::unbounded_channel<ClientMessage>();
    socket.sender = std::move(sender);
    auto started = lassock::start_ui_socket_thread(
        {socket.received_messages, socket.pending_messages, socket.owner, std::move(receiver)});
    if (!started) {
        // Without threads the program cannot run its link, its capture or its bridge either.
        common::fatal("failed to spawn thread: " + started.error().text);
    }
}

void listen_stream(ostrel::Res<LocalSocket> socket, ostrel::MessageWriter<ServerMessage> received) {
    std::vector<ServerMessage> taken;
    {
        std::lock_guard lock(socket->received_messages->mutex);
        taken.swap(socket->received_messages->messages);
    }
    for (ServerMessage& message : taken) received.write(std::move(message));
}

namespace {

void hold_back(LocalSocket& socket, ClientMessage message) {
    {
        std::lock_guard lock(socket.pending_messages->mutex);
        auto& held = socket.pending_messages->messages;
        if (std::find(held.begin(), held.end(), message) != held.end()) return;
        held.push_back(std::move(message));
    }
    common::print_line("Socket is not connected, adding message to pending messages");
}

}  // namespace

void write_stream(ostrel::MessageReader<ClientMessage> messages, ostrel::ResMut<LocalSocket> socket,
                  ostrel::Local<UnsentClientMessages> unsent) {
    auto& queue = unsent->messages;
    for (const ClientMessage& message : messages.read()) queue.push_back(message);
    while (!queue.empty()) {
        ClientMessage message = std::move(queue.front());
        queue.pop_front();
        // Handing over to the channel or holding back is no change of the link's state.
        LocalSocket& link = socket.bypass_change_detection();
        if (!link.sender) {
            hold_back(link, std::move(message));
            continue;
        }
        if (auto handed = link.sender->send(std::move(message)); !handed) {
            // The socket thread has ended: this message is lost with the ones already in its
            // channel, and the rest wait for the next frame, which holds them back.
            common::print_line("Failed to send message to socket: SendError { .. }");
            socket->sender.reset();
            return;
        }
    }
}

void handle_events(ostrel::Commands commands, ostrel::MessageWriter<ostrel::AppExit> exit,
                   ostrel::MessageReader<ServerMessage> received, ostrel::MessageWriter<ClientMessage> replies,
                   ostrel::Query<ostrel::Window, ostrel::With<ostrel::PrimaryWindow>> primary_window,
                   ostrel::MessageWriter<ketterin::FusionCommand> fusion_commands,
                   ostrel::ResMut<pendrel::Persistent<data::ImuConfig>> imu_config,
                   ostrel::MessageWriter<data::HotKeyEvent> hotkeys) {
    namespace sm = lassock::server_message;
    for (const ServerMessage& message : received.read()) {
        std::visit(
            [&](const auto& m) {
                using M = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<M, sm::Ping>) {
                    replies.write(lassock::client_message::Pong{});
                } else if constexpr (std::is_same_v<M, sm::Exit>) {
                    exit.write(ostrel::AppExit::success());
                } else if constexpr (std::is_same_v<M, sm::MoveMouseToTavrex>) {
                    // Server mode has no window: nothing to do there.
                    if (auto window = primary_window.single()) {
                        window->set_cursor_position(window.read().size() / 2.0f);
                    }
                } else if constexpr (std::is_same_v<M, sm::Activate>) {
                    commands.trigger(data::ActivateMonitorTrigger{{m.window}});
                } else if constexpr (std::is_same_v<M, sm::Deactivate>) {
                    commands.trigger(data::DeactivateMonitorTrigger{m.window});
                } else if constexpr (std::is_same_v<M, sm::ShowPopup>) {
                    commands.trigger(data::ShowPopupTrigger{m.text});
                } else if constexpr (std::is_same_v<M, sm::StartCalibration>) {
                    common::print_line("Server requested calibration");
                    fusion_commands.write(ketterin::fusion_command::StartCalibration{});
                } else if constexpr (std::is_same_v<M, sm::GlassesCommand>) {
                    fusion_commands.write(m.command);
                } else if constexpr (std::is_same_v<M, sm::ReloadImuConfig>) {
                    // The wrapper reports a failed reload itself.
                    (void)imu_config->reload();
                } else if constexpr (std::is_same_v<M, sm::HotKeyAction>) {
                    hotkeys.write(m.event);
                }
            },
            static_cast<const ServerMessage::variant&>(message));
    }
}

}  // namespace tessary
