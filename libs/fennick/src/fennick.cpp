#include "fennick/fennick.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>
#include <variant>

#include "common/fatal.hpp"
#include "common/log.hpp"
#include "common/print.hpp"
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

struct BridgeThread {
    BridgeSettings settings;
    // Declared before `commands` so it is dropped after it: once the engine sees the event
    // channel close, commands already fail.
    common::Sender<FusionEvent> events;
    common::Receiver<FusionCommand> commands;

    glimwick::OpenResult open() {
        if (settings.kind) {
            auto driver = settings.glasses.open_kind(*settings.kind);
            if (driver) return driver;
            // The kind asked for is not there: any other connected pair will do.
        }
        return settings.glasses.open_any();
    }

    void send_logged(FusionEvent event, const char* what) {
        if (!events.send(std::move(event))) log().error("Error sending {} event: {}", what, "SendError(..)");
    }

    // Runs until the glasses fail, a shutdown arrives or the engine side is gone.
    void run() {
        common::print_line("Starting fennick");

        auto opened = open();
        if (!opened) {
            (void)events.send(ev::Error{"GlassesError: " + glimwick::to_string(opened.error())});
            return;
        }
        auto driver = std::move(opened).value();
        const std::string model(driver->name());
        auto state = FusionState::create(model, driver->pitch_adjustment(), events, settings.storage_folder,
                                         settings.filter, settings.clock);
        if (!state) return;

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
                } else {
                    state.set_filter(c.filter);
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
        std::thread([bridge = BridgeThread{std::move(settings), std::move(event_sender),
                                           std::move(command_receiver)}]() mutable {
            pthread_setname_np(pthread_self(), "fennick");
            bridge.run();
        }).detach();
    } catch (const std::system_error&) {
        common::fatal("failed to spawn thread");
    }
    return Fennick(std::move(command_sender), std::move(event_receiver));
}

void Fennick::send_command(FusionCommand command) const {
    // Bounded: the bridge takes commands only between two driver reads, and the engine's
    // frame must not stall behind a quiet device.
    auto sent = const_cast<common::Sender<FusionCommand>&>(command_sender_).send_timeout(std::move(command), command_wait);
    if (!sent) log().error("Error sending command: {}", "SendError(..)");
}

}  // namespace fennick
