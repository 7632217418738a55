/*
 * Connects method calls to a binary channel: bytes are decoded into a MethodCall, the handler gets
 * it with a result object, and the answer goes back as an encoded envelope. The public answer
 * methods of MethodResult first pass through MarkAnswered and then call the virtual method that
 * does the sending. The installed closure carries its own name, codec and handler, so it needs
 * nothing from the channel object.
 */
#include "flutter/method_channel.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace flutter {
namespace {

// Answers a call received on a channel by sending the encoded envelope back to the caller.
class ReplyMethodResult final : public MethodResult {
public:
    ReplyMethodResult(StandardMethodCodec codec, BinaryReply reply) : codec_(codec), reply_(std::move(reply)) {}

protected:
    void SuccessInternal(const EncodableValue& result) override { reply_.Send(codec_.EncodeSuccessEnvelope(result)); }
    void ErrorInternal(const std::string& code, const std::optional<std::string>& message,
                       const EncodableValue& details) override {
        reply_.Send(codec_.EncodeErrorEnvelope(code, message, details));
    }
    // Zero bytes differ from a success with a null result, which is two bytes: the envelope's 0
    // and the null type byte.
    void NotImplementedInternal() override { reply_.Send({}); }

private:
    StandardMethodCodec codec_;
    // If the handler drops the result unanswered, this member's destructor sends the empty answer,
    // so the caller sees the same as for NotImplemented.
    BinaryReply reply_;
};

}  // namespace

void MethodResult::Success(const EncodableValue& result) {
    MarkAnswered("Success");
    SuccessInternal(result);
}

void MethodResult::Error(const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details) {
    MarkAnswered("Error");
    ErrorInternal(code, message, details);
}

void MethodResult::NotImplemented() {
    MarkAnswered("NotImplemented");
    NotImplementedInternal();
}

void MethodResult::MarkAnswered(const char* how) {
    if (answered_) {
        std::fprintf(stderr, "method result: %s after the call was already answered\n", how);
        std::abort();
    }
    // Set before anything is encoded or sent, so a second answer made during the first one is
    // caught too.
    answered_ = true;
}

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name, StandardMethodCodec codec)
    : messenger_(messenger), name_(std::move(name)), codec_(codec) {}

void MethodChannel::SetMethodCallHandler(MethodCallHandler handler) const {
    if (!handler) {
        messenger_->SetMessageHandler(name_, nullptr);
        return;
    }
    messenger_->SetMessageHandler(name_, [name = name_, codec = codec_, handler = std::move(handler)](
                                             std::span<const std::uint8_t> message, BinaryReply reply) {
        auto call = codec.DecodeMethodCall(message);
        if (!call) {
            // Nothing in it can be trusted, not even a method name to report; the caller
            // still gets its one answer, the same as for a method nobody implements.
            std::fprintf(stderr, "method channel %s: dropped %zu bytes that are not a call\n", name.c_str(),
                         message.size());
            reply.Send({});
            return;
        }
        // The reply moves into the result, which the handler owns and may keep to answer later.
        handler(*call, std::make_unique<ReplyMethodResult>(codec, std::move(reply)));
    });
}

}  // namespace flutter
