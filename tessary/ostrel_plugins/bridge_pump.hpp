#pragma once
// The one way both glasses managers (windowed and server mode) talk to the head-tracking
// bridge each fixed step: this step's commands go out first, so what was asked reaches the
// bridge before its answers, then the waiting events come in. Nothing here waits for the
// bridge: commands it has no room for yet wait on the engine side and go at the next step.

#include <utility>

#include "common/print.hpp"
#include "corvell/json.hpp"
#include "fennick/fennick.hpp"
#include "ketterin/events.hpp"
#include "ostrel/ostrel.hpp"

namespace tessary {

// Queues every command of the step, each announced with "Sending fusion command: <command>",
// and hands over what the bridge has room for; then hands the events waiting in the bridge's
// channel to `on_event` one by one, oldest first, until the channel is empty or `on_event`
// returns false (the rest then wait in the channel for the next step). Taking events frees a
// bridge that waited to send them, so it can take commands again: those still waiting are
// offered once more after the events.
template <class OnEvent>
void pump_bridge(ostrel::MessageReader<ketterin::FusionCommand>& commands, ostrel::ResMut<fennick::Fennick>& bridge,
                 OnEvent&& on_event) {
    // Queueing commands and taking events are no change anyone reacts to.
    fennick::Fennick& link = bridge.bypass_change_detection();
    for (const ketterin::FusionCommand& command : commands.read()) {
        common::print_line("Sending fusion command: " + corvell::json::to_debug(command));
        link.send_command(command);
    }
    link.hand_over_commands();
    auto& receiver = link.event_receiver();
    for (auto next = receiver.try_recv(); next; next = receiver.try_recv()) {
        if (!on_event(std::move(next).value())) return;
    }
    link.hand_over_commands();
}

}  // namespace tessary
