#pragma once
// Method calls over a messenger channel, encoded with the standard method codec.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "flutter/binary_messenger.hpp"
#include "flutter/encodable_value.hpp"
#include "flutter/method_call.hpp"
#include "flutter/standard_codec.hpp"

namespace flutter {

// The answer to one method call. Exactly one of the three may be given, once; a second answer
// is a bug in the handler and stops the program.
class MethodResult {
public:
    MethodResult() = default;
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;
    virtual ~MethodResult() = default;

    void Success(const EncodableValue& result = EncodableValue());
    void Error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
               const EncodableValue& details = EncodableValue());
    void NotImplemented();

protected:
    virtual void SuccessInternal(const EncodableValue& result) = 0;
    virtual void ErrorInternal(const std::string& code, const std::optional<std::string>& message,
                               const EncodableValue& details) = 0;
    virtual void NotImplementedInternal() = 0;

private:
    void MarkAnswered(const char* how);

    bool answered_ = false;
};

using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

// Only a way to install a handler: the handler stays with the messenger after the channel object
// is gone, so a channel can be a local of the code that sets it up.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger* messenger, std::string name, StandardMethodCodec codec);

    // Replaces the channel's handler; an empty handler removes it. A message that is not a
    // method call is logged and answered empty, as an unknown method would be.
    void SetMethodCallHandler(MethodCallHandler handler) const;

private:
    BinaryMessenger* messenger_;
    std::string name_;
    StandardMethodCodec codec_;
};

}  // namespace flutter
