#include "tessary/ar_server_plugins/server_glasses_manager.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <variant>

#include "common/math.hpp"
#include "common/print.hpp"
#include "corvell/json.hpp"
#include "tessary/ostrel_plugins/bridge_pump.hpp"

namespace tessary {

void ServerGlassesManager::build(ostrel::App& app) {
    app.add_systems(ostrel::FixedPreUpdate, ostrel::fn<server_glasses_manager::glasses_event_system>)
        .add_systems(ostrel::Update, ostrel::fn<server_glasses_manager::handle_cli_commands>);
}

namespace server_glasses_manager {

glm::quat remap_orientation(const data::ImuConfig& config, const glm::quat& orientation) {
    const auto angles = common::math::yxz_from_quat(orientation);
    const auto out = config.apply({angles.yaw, angles.pitch, angles.roll});
    return glm::normalize(common::math::quat_from_yxz(out.yaw, out.pitch, out.roll));
}

void glasses_event_system(ostrel::MessageReader<ketterin::FusionCommand> commands,
                          ostrel::MessageWriter<ketterin::FusionEvent> orientations,
                          ostrel::MessageWriter<lassock::ClientMessage> companion,
                          ostrel::ResMut<fennick::Fennick> bridge, ostrel::Res<ImuConfigResource> config) {
    pump_bridge(commands, bridge, [&](ketterin::FusionEvent event) {
        if (auto* update = std::get_if<ketterin::fusion_event::UpdateImu>(&event)) {
            // Read anew for every orientation, so a reload applies from the next one on.
            orientations.write(ketterin::fusion_event::UpdateImu{remap_orientation(config->get(), update->orientation),
                                                                 update->position});
        } else if (!std::holds_alternative<ketterin::fusion_event::CalibrationRefused>(event)) {
            // A refusal has no message of the companion's: it learns of the window's end and
            // of `Calibrated` with false, the reports sent before it, as it always has.
            companion.write(lassock::client_message::GlassesFusionEvent{std::move(event)});
        }
        return true;
    });
}

void handle_cli_commands(ostrel::MessageReader<lassock::CliCommand> cli,
                         ostrel::MessageWriter<ketterin::FusionCommand> commands,
                         ostrel::ResMut<ImuConfigResource> config) {
    for (const lassock::CliCommand& command : cli.read()) {
        common::print_line("Received CLI command: " + corvell::json::to_debug(command));
        switch (command) {
            case lassock::CliCommand::Recenter: commands.write(ketterin::fusion_command::Recenter{}); break;
            case lassock::CliCommand::Calibrate: commands.write(ketterin::fusion_command::StartCalibration{}); break;
            case lassock::CliCommand::ReloadImuConfig:
                // The wrapper reports a failed reload itself and keeps the old settings.
                (void)config->reload();
                break;
        }
    }
}

}  // namespace server_glasses_manager

}  // namespace tessary
