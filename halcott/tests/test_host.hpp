#pragma once
// The host's side of the embedding, as the tests drive it: a registrar they own, and messages
// sent to its messenger with every answer counted and kept.

#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "embedder.h"

namespace halcott::test {

using Bytes = std::vector<std::uint8_t>;

struct Exchange {
    bool handled = false;  // a handler was installed on the channel
    int replies = 0;       // how often the answer came; exactly once is the contract
    Bytes reply;
};

// Built by appending one byte at a time: GCC 12 at -O3 misreads range inserts into a short
// vector as out of bounds (-Warray-bounds).
inline Bytes Concatenate(const Bytes& head, const Bytes& tail) {
    Bytes bytes;
    bytes.reserve(head.size() + tail.size());
    for (const Bytes* part : {&head, &tail}) {
        for (const std::uint8_t byte : *part) {
            bytes.push_back(byte);
        }
    }
    return bytes;
}

class HostRegistrar {
public:
    HostRegistrar() : registrar_(EmbedderRegistrarCreate()) {}
    ~HostRegistrar() { EmbedderRegistrarDestroy(registrar_); }
    HostRegistrar(const HostRegistrar&) = delete;
    HostRegistrar& operator=(const HostRegistrar&) = delete;

    EmbedderRegistrarRef get() const { return registrar_; }

    Exchange Send(const char* channel, const Bytes& message) const {
        Exchange exchange;
        exchange.handled = EmbedderMessengerDispatch(EmbedderRegistrarGetMessenger(registrar_), channel, message.data(),
                                                     message.size(), &Record, &exchange);
        return exchange;
    }

private:
    static void Record(const std::uint8_t* reply, std::size_t size, void* user_data) {
        auto& exchange = *static_cast<Exchange*>(user_data);
        ++exchange.replies;
        exchange.reply.assign(reply, reply + size);
    }

    EmbedderRegistrarRef registrar_;
};

// The wire bytes of a short string, written by hand so that tests do not check the codec
// against itself.
inline Bytes ShortString(std::string_view text) {
    if (text.size() >= 254) {
        throw std::length_error("a short string has fewer than 254 bytes");
    }
    return Concatenate({0x07, static_cast<std::uint8_t>(text.size())}, Bytes(text.begin(), text.end()));
}

// A call of `method` whose arguments are the given, already encoded, value (null by default).
inline Bytes MethodCallBytes(std::string_view method, const Bytes& arguments = {0x00}) {
    return Concatenate(ShortString(method), arguments);
}

// A success envelope around a short string.
inline Bytes SuccessWithString(std::string_view text) { return Concatenate({0x00}, ShortString(text)); }

}  // namespace halcott::test
