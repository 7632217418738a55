#pragma once
// Server mode's side of the head-tracking bridge: bridge commands out, orientations remapped
// through the axis settings for the output, every other bridge event to the companion.

#include <glm/gtc/quaternion.hpp>

#include "fennick/fennick.hpp"
#include "ketterin/events.hpp"
#include "lassock/cli_command.hpp"
#include "lassock/messages.hpp"
#include "ostrel/ostrel.hpp"
#include "tessary/data/imu_config.hpp"
#include "tessary/ostrel_plugins/settings_resources.hpp"

namespace tessary {

struct ServerGlassesManager {
    void build(ostrel::App& app);
};

namespace server_glasses_manager {

// The orientation with each axis taken, scaled, inverted and offset as `config` says.
glm::quat remap_orientation(const data::ImuConfig& config, const glm::quat& orientation);

void glasses_event_system(ostrel::MessageReader<ketterin::FusionCommand> commands,
                          ostrel::MessageWriter<ketterin::FusionEvent> orientations,
                          ostrel::MessageWriter<lassock::ClientMessage> companion,
                          ostrel::ResMut<fennick::Fennick> bridge, ostrel::Res<ImuConfigResource> config);

void handle_cli_commands(ostrel::MessageReader<lassock::CliCommand> cli,
                         ostrel::MessageWriter<ketterin::FusionCommand> commands,
                         ostrel::ResMut<ImuConfigResource> config);

}  // namespace server_glasses_manager

}  // namespace tessary
