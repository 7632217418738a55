/*
 * Turns the embedding's C message callbacks into C++ handlers and makes sure a response handle is
 * answered exactly once. A handler is stored in `handlers_`, and the address of that entry travels
 * through the embedding as user data until OnMessage casts it back. OnMessage then wraps the raw
 * response in a BinaryReply, which answers with no bytes if it is dropped or overwritten unsent.
 */
#include "flutter/binary_messenger.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace flutter {

BinaryReply::BinaryReply(BinaryReply&& other) noexcept : response_(std::exchange(other.response_, nullptr)) {}

BinaryReply& BinaryReply::operator=(BinaryReply&& other) noexcept {
    if (this != &other) {
        if (response_ != nullptr) {
            EmbedderResponseSend(response_, nullptr, 0);
        }
        response_ = std::exchange(other.response_, nullptr);
    }
    return *this;
}

BinaryReply::~BinaryReply() {
    if (response_ != nullptr) {
        EmbedderResponseSend(response_, nullptr, 0);
    }
}

void BinaryReply::Send(std::span<const std::uint8_t> answer) {
    if (response_ == nullptr) {
        // The sender has had its answer already; a second one would reach whatever the embedding
        // reused the response for.
        std::fprintf(stderr, "binary messenger: a reply was sent twice\n");
        std::abort();
    }
    // The handle is cleared before the call, because sending frees the response and the destructor
    // must not answer it again.
    EmbedderResponseSend(std::exchange(response_, nullptr), answer.data(), answer.size());
}

BinaryMessenger::~BinaryMessenger() {
    for (const auto& [channel, handler] : handlers_) {
        EmbedderMessengerSetCallback(messenger_, channel.c_str(), nullptr, nullptr);
    }
}

void BinaryMessenger::SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
    if (!handler) {
        // Unhook before erasing, so that the embedding does not hold the address of a destroyed
        // handler.
        EmbedderMessengerSetCallback(messenger_, channel.c_str(), nullptr, nullptr);
        handlers_.erase(channel);
        return;
    }
    auto& installed = handlers_[channel];
    installed = std::move(handler);
    // The embedding keeps this address, so entries of `handlers_` must stay in place while other
    // channels are added.
    EmbedderMessengerSetCallback(messenger_, channel.c_str(), &BinaryMessenger::OnMessage, &installed);
}

void BinaryMessenger::OnMessage(const std::uint8_t* message, std::size_t size, EmbedderResponseRef response,
                                void* user_data) {
    const auto& handler = *static_cast<const BinaryMessageHandler*>(user_data);
    handler(std::span<const std::uint8_t>(message, size), BinaryReply(response));
}

}  // namespace flutter
