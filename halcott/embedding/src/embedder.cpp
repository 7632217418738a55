/*
 * Keeps each registrar's messenger and destruction callbacks, and carries a message from its
 * sender to the handler set for the channel. Dispatch allocates a response around the sender's
 * reply callback and passes it to the handler; sending that response calls the sender back and
 * frees it. The messenger is a member of the registrar, so its handle is good only until the
 * registrar is destroyed.
 */
#include "embedder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct EmbedderMessenger {
    struct Handler {
        EmbedderMessageCallback callback;
        void* user_data;
    };
    // The transparent comparison lets dispatch look a channel up by string view without building a
    // string.
    std::map<std::string, Handler, std::less<>> handlers;
};

struct EmbedderRegistrar {
    struct DestructionHandler {
        EmbedderDestructionCallback callback;
        void* user_data;
        bool operator==(const DestructionHandler&) const = default;
    };
    EmbedderMessenger messenger;
    std::vector<DestructionHandler> destruction_handlers;
};

// Made by EmbedderMessengerDispatch and freed by EmbedderResponseSend. It stands apart from the
// messenger, so a handler may keep it and answer after the dispatch has returned.
struct EmbedderResponse {
    EmbedderReplyCallback on_reply;
    void* user_data;
};

namespace {

// A null argument is a bug in the caller; going on would only move the crash somewhere less
// obvious, so stop here and say which call it was.
void require(bool handle_given, const char* function) {
    if (!handle_given) {
        std::fprintf(stderr, "embedder: %s called with a null argument\n", function);
        std::abort();
    }
}

}  // namespace

extern "C" {

EmbedderMessengerRef EmbedderRegistrarGetMessenger(EmbedderRegistrarRef registrar) {
    require(registrar != nullptr, __func__);
    return &registrar->messenger;
}

void EmbedderRegistrarAddDestructionHandler(EmbedderRegistrarRef registrar, EmbedderDestructionCallback callback,
                                            void* user_data) {
    require(registrar != nullptr, __func__);
    require(callback != nullptr, __func__);
    const EmbedderRegistrar::DestructionHandler handler{callback, user_data};
    auto& handlers = registrar->destruction_handlers;
    // Both fields are compared: adding the same pair twice still gives one call, while one
    // callback with two different `user_data` values gives two.
    if (std::find(handlers.begin(), handlers.end(), handler) == handlers.end()) {
        handlers.push_back(handler);
    }
}

void EmbedderRegistrarRemoveDestructionHandler(EmbedderRegistrarRef registrar, EmbedderDestructionCallback callback,
                                               void* user_data) {
    require(registrar != nullptr, __func__);
    // A pair that was not added is simply not found, and nothing changes.
    std::erase(registrar->destruction_handlers, EmbedderRegistrar::DestructionHandler{callback, user_data});
}

void EmbedderMessengerSetCallback(EmbedderMessengerRef messenger, const char* channel, EmbedderMessageCallback callback,
                                  void* user_data) {
    require(messenger != nullptr, __func__);
    require(channel != nullptr, __func__);
    if (callback == nullptr) {
        messenger->handlers.erase(channel);
    } else {
        messenger->handlers.insert_or_assign(channel, EmbedderMessenger::Handler{callback, user_data});
    }
}

void EmbedderResponseSend(EmbedderResponseRef response, const uint8_t* data, size_t size) {
    require(response != nullptr, __func__);
    if (response->on_reply != nullptr) {
        // An empty answer arrives as null and 0 whatever pointer was passed, which is also what a
        // sender gets when the channel has no handler.
        response->on_reply(size == 0 ? nullptr : data, size, response->user_data);
    }
    delete response;
}

EmbedderRegistrarRef EmbedderRegistrarCreate(void) { return new EmbedderRegistrar(); }

void EmbedderRegistrarDestroy(EmbedderRegistrarRef registrar) {
    require(registrar != nullptr, __func__);
    // A handler may remove itself (or another) while it is told, so walk a copy.
    const auto handlers = registrar->destruction_handlers;
    for (const auto& [callback, user_data] : handlers) {
        callback(registrar, user_data);
    }
    // Deleted only after the callbacks have run, since they may still use the registrar's
    // messenger, for instance to take their channel handlers off it.
    delete registrar;
}

bool EmbedderMessengerDispatch(EmbedderMessengerRef messenger, const char* channel, const uint8_t* message, size_t size,
                               EmbedderReplyCallback on_reply, void* user_data) {
    require(messenger != nullptr, __func__);
    require(channel != nullptr, __func__);
    const auto found = messenger->handlers.find(std::string_view(channel));
    if (found == messenger->handlers.end()) {
        if (on_reply != nullptr) {
            on_reply(nullptr, 0, user_data);
        }
        return false;
    }
    // Copied out first: the handler may replace or remove itself while it runs.
    const auto handler = found->second;
    handler.callback(size == 0 ? nullptr : message, size, new EmbedderResponse{on_reply, user_data}, handler.user_data);
    // True says that a handler took the message, not that it has answered yet.
    return true;
}

}  // extern "C"
