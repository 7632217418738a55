#include "tessary/ostrel_plugins/ostrel_ui_connector.hpp"

#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/fatal.hpp"
#include "common/print.hpp"
#include "tessary/data/app_triggers.hpp"

namespace tessary {

using lassock::ClientMessage;
using lassock::ServerMessage;

void OstrelUiConnectorPlugin::build(ostrel::App& app) {
    using ostrel::fn;
    LocalSocket socket;
    app.insert_resource(std::move(socket))
        .insert_resource(ConnectionTimer{})
        .add_systems(
            ostrel::Update,
            ostrel::system(fn<try_connect_system>).run_if(fn<is_started_from_server>).run_if(fn<socket_is_disconnected>),
            fn<listen_stream>, fn<write_stream>, fn<handle_events>);
}

bool is_started_from_server(ostrel::Res<data::TavrexArgs> args) { return args->connect_ui; }

bool LocalSocket::connection_ended() const {
    std::lock_guard lock(status->mutex);
    return status->connection_ended;
}

// An ended connection is not "disconnected": it asked the program to exit, and reconnecting
// would only race that exit.
bool socket_is_disconnected(ostrel::Res<LocalSocket> socket) {
    return !socket->connected_or_connecting() && !socket->connection_ended();
}

void try_connect_system(ostrel::Res<ostrel::Time> time, ostrel::ResMut<LocalSocket> socket,
                        ostrel::ResMut<ConnectionTimer> timer) {
    // The timer only runs while disconnected, so each attempt follows 2 s of frame time
    // without a connection, the first one included, and attempts go on until one connects.
    timer->timer.tick(time->delta);
    if (timer->timer.just_finished()) connect_to_ui_socket(*socket);
}

void connect_to_ui_socket(LocalSocket& socket) {
    // Retries while nobody listens stay quiet: only the first attempt, and a failure that
    // differs from the one before, are printed.
    bool retry = false;
    {
        std::lock_guard lock(socket.status->mutex);
        retry = !socket.status->last_failure.empty();
    }
    if (!retry) common::print_line("Attempting to connect to UI socket...");
    auto [sender, receiver] = common::unbounded_channel<ClientMessage>();
    socket.sender = std::move(sender);
    auto started = lassock::start_ui_socket_thread(
        {socket.received_messages, socket.pending_messages, socket.status, socket.owner, std::move(receiver)});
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

void write_stream(ostrel::MessageReader<ClientMessage> messages, ostrel::ResMut<LocalSocket> socket) {
    // Handing over or holding back is no change of the link's state.
    LocalSocket& link = socket.bypass_change_detection();
    for (const ClientMessage& message : messages.read()) {
        if (link.sender) {
            auto handed = link.sender->send(message);
            if (handed) continue;
            // The socket thread has ended (it said why) and has put back what it still held:
            // this message joins them, and the ones after it are held back too, until an
            // attempt connects. Nothing is lost on the way.
            socket->sender.reset();
            link.pending_messages->hold_back(std::move(handed).value());
            continue;
        }
        link.pending_messages->hold_back(message);
    }
}

namespace {

// Screen activations and deactivations each make or tear down a screen; a companion sending
// hundreds at once would stall the frame. At most this many are carried out in a frame; the
// messages after them wait for the next frame, in order.
constexpr std::size_t max_screen_changes_per_frame = 32;

std::optional<std::uint32_t> activated(const ServerMessage& m) {
    if (const auto* a = std::get_if<lassock::server_message::Activate>(&m)) return a->window.id;
    return std::nullopt;
}
std::optional<std::uint32_t> deactivated(const ServerMessage& m) {
    if (const auto* d = std::get_if<lassock::server_message::Deactivate>(&m)) return d->window.id;
    return std::nullopt;
}

// What one message from the companion asks for.
void carry_out(const ServerMessage& message, ostrel::Commands& commands, ostrel::MessageWriter<ostrel::AppExit>& exit,
               ostrel::MessageWriter<ClientMessage>& replies,
               ostrel::Query<ostrel::Window, ostrel::With<ostrel::PrimaryWindow>>& primary_window,
               ostrel::MessageWriter<ketterin::FusionCommand>& fusion_commands,
               ostrel::ResMut<ImuConfigResource>& imu_config, ostrel::MessageWriter<data::HotKeyEvent>& hotkeys) {
    namespace sm = lassock::server_message;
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

}  // namespace

void handle_events(ostrel::Commands commands, ostrel::MessageWriter<ostrel::AppExit> exit,
                   ostrel::MessageReader<ServerMessage> received, ostrel::MessageWriter<ClientMessage> replies,
                   ostrel::Query<ostrel::Window, ostrel::With<ostrel::PrimaryWindow>> primary_window,
                   ostrel::MessageWriter<ketterin::FusionCommand> fusion_commands,
                   ostrel::ResMut<ImuConfigResource> imu_config, ostrel::MessageWriter<data::HotKeyEvent> hotkeys,
                   ostrel::Local<WaitingServerMessages> waiting) {
    auto& queue = waiting->messages;
    for (const ServerMessage& message : received.read()) queue.push_back(message);
    std::size_t changes = 0;
    std::size_t withdrawn = 0;
    std::optional<std::uint32_t> just_deactivated;
    while (!queue.empty()) {
        const ServerMessage& message = queue.front();
        const auto activation = activated(message);
        const auto deactivation = deactivated(message);
        // A screen shown and removed again by the very next message leaves the screens as
        // the removal alone does; a second removal right after the first removes nothing.
        if (activation && queue.size() > 1 && deactivated(queue[1]) == activation) {
            ++withdrawn;
            queue.pop_front();
            continue;
        }
        if (deactivation && just_deactivated == deactivation) {
            queue.pop_front();
            continue;
        }
        if (activation || deactivation) {
            if (changes == max_screen_changes_per_frame) break;
            ++changes;
        }
        just_deactivated = deactivation;
        carry_out(message, commands, exit, replies, primary_window, fusion_commands, imu_config, hotkeys);
        queue.pop_front();
    }
    if (withdrawn > 0) common::print_line("Skipped {} screen activations the companion withdrew right away", withdrawn);
}

}  // namespace tessary
