#include "fennick/fennick.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>
#include <variant>

#include "common/fatal.hpp"
#include "common/log.hpp"
#include "common/print.hpp"
#include "corvell/json.hpp"
#include "fennick/filter_limits.hpp"
#include "glimwick/hid_manager.hpp"

namespace fennick {

namespace {

using ketterin::FusionCommand;
using ketterin::FusionEvent;
namespace ev = ketterin::fusion_event;
namespace cmd = ketterin::fusion_command;

auto& log() {
    static const auto logger = common::log::get("fennick");
    return *logger;
}

// The display text of an opening error, with the system's own words where it has them:
// "I/O error: Address already in use (os error 98)".
std::string cause_text(const glimwick::GlassesError& error) {
    if (const auto* io = std::get_if<glimwick::glasses_error::IoError>(&error)) {
        return glimwick::to_string(error) + ": " + glimwick::to_string(io->error);
    }
    if (const auto* hid = std::get_if<glimwick::glasses_error::HidError>(&error)) {
        return glimwick::to_string(error) + ": " + glimwick::to_string(hid->error);
    }
    return glimwick::to_string(error);
}

struct BridgeThread {
    BridgeSettings settings;
    // Declared before `commands` so it is dropped after it: once the engine sees the event
    // channel close, commands already fail.
    common::Sender<FusionEvent> events;
    common::Receiver<FusionCommand> commands;
    // The filter the state runs, for the line that refuses another.
    corvell::ImuFilterType filter_;

    // The kind asked for, else the first glasses found. When the kind cannot be opened, its
    // error is what the user can act on (a busy port, a bad address): it is said even when
    // other glasses stand in, and it is the one reported when none do.
    glimwick::OpenResult open() {
        if (!settings.kind) return settings.glasses.open_any();
        auto asked = settings.glasses.open_kind(*settings.kind);
        if (asked) return asked;
        const std::string kind = corvell::json::to_debug(*settings.kind);
        auto any = settings.glasses.open_any();
        if (!any) return asked;
        common::print_line("Could not open " + kind + ": " + cause_text(asked.error()) +
                           "; using the first glasses found instead");
        return any;
    }

    // Refuses settings that would drive the filter's state to infinity; the filter stays.
    bool filter_usable(const corvell::ImuFilterType& choice, const corvell::ImuFilterType& current) {
        const auto problem = filter_settings_problem(choice);
        if (!problem) return true;
        common::print_line("Refused orientation filter " + corvell::json::to_debug(choice) + ": " + *problem +
                           "; the filter stays " + corvell::json::to_debug(current));
        return false;
    }

    void send_logged(FusionEvent event, const char* what) {
        if (!events.send(std::move(event))) log().error("Error sending {} event: {}", what, "SendError(..)");
    }

    // Runs until the glasses fail, a shutdown arrives or the engine side is gone.
    void run() {
        common::print_line("Starting fennick");

        auto opened = open();
        if (!opened) {
            const std::string cause = cause_text(opened.error());
            // Said here too: without a companion nobody else would.
            common::print_line("Failed to open the glasses: " + cause);
            (void)events.send(ev::Error{"GlassesError: " + cause});
            return;
        }
        auto driver = std::move(opened).value();
        const std::string model(driver->name());
        if (!filter_usable(settings.filter, corvell::ImuFilterType{})) settings.filter = corvell::ImuFilterType{};
        filter_ = settings.filter;
        auto state = FusionState::create(model, driver->pitch_adjustment(), events, settings.storage_folder,
                                         settings.filter, settings.clock);
        if (!state) {
            // Already logged with the file's error; the companion hears of it too.
            (void)events.send(ev::Error{"CalibrationError: failed to initialize persistent data for " + model});
            return;
        }

        send_logged(ev::GlassConnected{model}, "GlassConnected");
        send_logged(ev::Calibrated{state->calibration().is_calibrated()}, "Calibrated");

        for (;;) {
            // Every waiting command is carried out before the next reading.
            auto command = commands.try_recv();
            if (command) {
                if (!carry_out(command.value(), *state, model)) return;
                continue;
            }
            // Nobody can send commands or read events any more.
            if (command.error() == common::RecvError::Disconnected) return;

            auto reading = driver->read_event();
            if (!reading) {
                (void)events.send(ev::Error{"ReadError: " + glimwick::debug_string(reading.error())});
                (void)events.send(ev::GlassDisconnected{model});
                return;
            }
            if (reading.value()) state->handle_glasses_event(*reading.value());
        }
    }

    // False when the thread is to end.
    bool carry_out(const FusionCommand& command, FusionState& state, const std::string& model) {
        return std::visit(
            [&](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, cmd::StartCalibration>) {
                    state.start_calibration();
                } else if constexpr (std::is_same_v<C, cmd::StopCalibration>) {
                    state.stop_calibration();
                } else if constexpr (std::is_same_v<C, cmd::ResetCalibration>) {
                    state.reset_calibration();
                } else if constexpr (std::is_same_v<C, cmd::Shutdown>) {
                    (void)events.send(ev::GlassDisconnected{model});
                    return false;
                } else if constexpr (std::is_same_v<C, cmd::Recenter>) {
                    state.recenter();
                } else if (filter_usable(c.filter, filter_)) {
                    state.set_filter(c.filter);
                    filter_ = c.filter;
                }
                return true;
            },
            static_cast<const FusionCommand::variant&>(command));
    }
};

}  // namespace

GlassesSource GlassesSource::system() {
    return {[](corvell::ArDeviceType kind) { return glimwick::open_glasses(std::move(kind)); },
            [] { return glimwick::any_glasses(); }};
}

Fennick Fennick::start(std::optional<corvell::ArDeviceType> kind, std::string storage_folder,
                       corvell::ImuFilterType filter) {
    BridgeSettings settings;
    settings.kind = std::move(kind);
    settings.storage_folder = std::move(storage_folder);
    settings.filter = std::move(filter);
    return start(std::move(settings));
}

Fennick Fennick::start(BridgeSettings settings) {
    auto [event_sender, event_receiver] = common::channel<FusionEvent>(event_capacity);
    auto [command_sender, command_receiver] = common::channel<FusionCommand>(command_capacity);
    try {
        // Not joined: the thread ends on its own once the engine's ends of the channels are
        // gone (or the glasses fail), at the latest one driver read later.
        std::thread([bridge = BridgeThread{
                         std::move(settings), std::move(event_sender), std::move(command_receiver), {}}]() mutable {
            pthread_setname_np(pthread_self(), "fennick");
            bridge.run();
        }).detach();
    } catch (const std::system_error&) {
        common::fatal("failed to spawn thread");
    }
    return Fennick(std::move(command_sender), std::move(event_receiver));
}

void Fennick::send_command(FusionCommand command) {
    if (waiting_.size() >= queued_command_limit) {
        queue_full_reports_.occurred("Bridge command queue is full (" + std::to_string(queued_command_limit) +
                                         " commands waiting for the glasses): dropped " +
                                         corvell::json::to_debug(command),
                                     [](const std::string& line) { log().error("{}", line); });
        hand_over_commands();
        return;
    }
    waiting_.push_back(std::move(command));
    hand_over_commands();
}

void Fennick::hand_over_commands() {
    while (!waiting_.empty()) {
        auto sent = command_sender_.try_send(std::move(waiting_.front()));
        if (sent) {
            waiting_.pop_front();
            continue;
        }
        if (sent.error() == common::SendError::Full) {
            // The bridge is reading or opening: the command waits for the next step.
            waiting_.front() = std::move(sent).value();
            break;
        }
        // The bridge has ended: nothing will ever take these.
        waiting_.pop_front();
        bridge_gone_reports_.occurred("Error sending command: SendError(..)",
                                      [](const std::string& line) { log().error("{}", line); });
    }
    const auto say = [](const std::string& line) { log().error("{}", line); };
    queue_full_reports_.tick(say);
    bridge_gone_reports_.tick(say);
}

}  // namespace fennick
