#pragma once
// The one way both glasses managers (windowed and server mode) talk to the head-tracking
// bridge each fixed step: this step's commands go out first, so what was asked reaches the
// bridge before its answers, then the waiting events come in.

#include <utility>

#include "common/print.hpp"
#include "corvell/json.hpp"
#include "fennick/fennick.hpp"
#include "ketterin/events.hpp"
#include "ostrel/ostrel.hpp"

namespace tessary {

// Sends every command of the step, each announced with "Sending fusion command: <command>",
// then hands the events waiting in the bridge's channel to `on_event` one by one, oldest
// first, until the channel is empty or `on_event` returns false (the rest then wait in the
// channel for the next step).
template <class OnEvent>
void pump_bridge(ostrel::MessageReader<ketterin::FusionCommand>& commands, ostrel::ResMut<fennick::Fennick>& bridge,
                 OnEvent&& on_event) {
    for (const ketterin::FusionCommand& command : commands.read()) {
        common::print_line("Sending fusion command: " + corvell::json::to_debug(command));
        bridge.read().send_command(command);
    }
    // Taking events is not a change anyone reacts to.
    auto& receiver = bridge.bypass_change_detection().event_receiver();
    for (auto next = receiver.try_recv(); next; next = receiver.try_recv()) {
        if (!on_event(std::move(next).value())) return;
    }
}

}  // namespace tessary
