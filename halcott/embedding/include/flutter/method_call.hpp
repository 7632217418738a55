#pragma once

#include <string>
#include <utility>

#include "flutter/encodable_value.hpp"

namespace flutter {

// One call received on a method channel: the method's name and its arguments (null when none).
class MethodCall {
public:
    MethodCall(std::string method_name, EncodableValue arguments)
        : method_name_(std::move(method_name)), arguments_(std::move(arguments)) {}

    const std::string& method_name() const { return method_name_; }
    const EncodableValue& arguments() const { return arguments_; }

    bool operator==(const MethodCall&) const = default;

private:
    std::string method_name_;
    EncodableValue arguments_;
};

}  // namespace flutter
