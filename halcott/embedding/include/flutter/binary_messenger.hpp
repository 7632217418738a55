#pragma once
// The C++ face of a registrar's messenger: raw byte messages, one handler per channel name.

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>

#include "embedder.h"

namespace flutter {

// The answer owed to one message. It is sent exactly once: by `Send`, or, if its owner drops it
// unsent, as an empty answer on destruction, so that no sender is ever left waiting.
class BinaryReply {
public:
    explicit BinaryReply(EmbedderResponseRef response) : response_(response) {}
    BinaryReply(BinaryReply&& other) noexcept;
    BinaryReply& operator=(BinaryReply&& other) noexcept;
    BinaryReply(const BinaryReply&) = delete;
    BinaryReply& operator=(const BinaryReply&) = delete;
    ~BinaryReply();

    void Send(std::span<const std::uint8_t> answer);

private:
    EmbedderResponseRef response_;
};

using BinaryMessageHandler = std::function<void(std::span<const std::uint8_t> message, BinaryReply reply)>;

class BinaryMessenger {
public:
    explicit BinaryMessenger(EmbedderMessengerRef messenger) : messenger_(messenger) {}
    BinaryMessenger(const BinaryMessenger&) = delete;
    BinaryMessenger& operator=(const BinaryMessenger&) = delete;
    // Takes every handler it installed off the embedding's messenger, which may live on.
    ~BinaryMessenger();

    // Replaces the channel's handler; an empty handler removes it.
    void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler);

private:
    static void OnMessage(const std::uint8_t* message, std::size_t size, EmbedderResponseRef response, void* user_data);

    EmbedderMessengerRef messenger_;
    // A map's nodes stay put, so each handler's address is the user data handed to the C side.
    std::map<std::string, BinaryMessageHandler> handlers_;
};

}  // namespace flutter
