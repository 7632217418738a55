#pragma once
// The messages to the companion held back while the link has no connection. The engine side
// holds back what it cannot hand over; the socket thread writes them first once connected, and
// gives back what it could not write when its connection ends or never came. Shared by both,
// behind one lock.
//
// A disconnected spell, from the first message held back to the next successful flush, is
// announced once, however many messages it holds back. The list keeps each distinct message
// once, at the place of its latest occurrence (so that Started, Complete, Started reaches
// the companion as Complete, Started: the state it ends in), and only the newest `limit`, so a long spell (a
// calibration reporting its progress a thousand times a second with nobody listening) cannot fill memory; how many were
// dropped is said once, when the spell ends.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "common/channel.hpp"
#include "lassock/messages.hpp"

namespace lassock {

class PendingMessages {
public:
    static constexpr std::size_t limit = 1000;

    // Adds `message` at the end, taking an equal one out from where it waits; beyond the
    // limit the oldest goes.
    void hold_back(ClientMessage message);
    // The same for several, in order.
    void hold_back(std::vector<ClientMessage> messages);

    // What an ending socket thread still holds: `unwritten` (taken from the channel first),
    // then what is left in `outgoing`, which is closed. Closed under the list's lock, so a
    // message that the engine side fails to hand over after the close is held back after
    // these, in the order the messages were written.
    void take_back(std::optional<ClientMessage> unwritten, common::Receiver<ClientMessage>& outgoing);

    // Hands every held-back message to `write`, oldest first, with the list locked until the
    // last one is written, so that nothing is held back behind them meanwhile. `write` returns
    // false when the connection failed: that message and the ones after it stay held back,
    // and the spell goes on. Returns true when everything was written.
    bool flush(const std::function<bool(const ClientMessage&)>& write);

    std::vector<ClientMessage> messages() const;

private:
    void add_locked(ClientMessage message);

    mutable std::mutex mutex_;
    std::deque<ClientMessage> messages_;
    bool spell_announced_ = false;
    bool overflow_announced_ = false;
    std::size_t dropped_ = 0;
};

}  // namespace lassock
