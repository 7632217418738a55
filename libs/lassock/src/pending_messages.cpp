/*
 * Keeps outgoing messages in order while no link can carry them and hands them to a writer once
 * one can. Both hold_back forms and take_back go through add_locked, which removes duplicates and
 * bounds the list; flush empties it from the front. One mutex guards the list together with the
 * announcement flags and the drop count.
 */
#include "lassock/pending_messages.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "common/print.hpp"

namespace lassock {

void PendingMessages::hold_back(ClientMessage message) {
    std::lock_guard lock(mutex_);
    add_locked(std::move(message));
}

void PendingMessages::hold_back(std::vector<ClientMessage> messages) {
    std::lock_guard lock(mutex_);
    for (ClientMessage& message : messages) add_locked(std::move(message));
}

// The unwritten message left the queue before those still in it, so it goes in first to keep the
// sending order.
void PendingMessages::take_back(std::optional<ClientMessage> unwritten, common::Receiver<ClientMessage>& outgoing) {
    std::lock_guard lock(mutex_);
    if (unwritten) add_locked(std::move(*unwritten));
    for (ClientMessage& message : outgoing.close()) add_locked(std::move(message));
}

void PendingMessages::add_locked(ClientMessage message) {
    // An equal message held back earlier moves to this place: what the companion learns
    // last must be what happened last (started, complete, started again ends started).
    if (const auto earlier = std::find(messages_.begin(), messages_.end(), message); earlier != messages_.end()) {
        messages_.erase(earlier);
    }
    if (!spell_announced_) {
        spell_announced_ = true;
        common::print_line("Socket is not connected, adding message to pending messages");
    }
    messages_.push_back(std::move(message));
    // An equal message was erased before this push, so repeating one in a full list drops nothing.
    if (messages_.size() <= limit) return;
    messages_.pop_front();
    ++dropped_;
    if (!overflow_announced_) {
        overflow_announced_ = true;
        common::print_line("Pending messages are limited to the newest " + std::to_string(limit) +
                           ": older ones are dropped");
    }
}

bool PendingMessages::flush(const std::function<bool(const ClientMessage&)>& write) {
    std::lock_guard lock(mutex_);
    while (!messages_.empty()) {
        // A message leaves the list only after its write succeeded. On failure it stays at the
        // front, and the flags and drop count stay too, so the next flush resumes there.
        if (!write(messages_.front())) return false;
        messages_.pop_front();
    }
    if (dropped_ > 0) {
        common::print_line("Dropped " + std::to_string(dropped_) +
                           " pending messages while not connected (only the newest " + std::to_string(limit) +
                           " were kept)");
    }
    spell_announced_ = false;
    overflow_announced_ = false;
    dropped_ = 0;
    return true;
}

std::vector<ClientMessage> PendingMessages::messages() const {
    std::lock_guard lock(mutex_);
    return {messages_.begin(), messages_.end()};
}

}  // namespace lassock
