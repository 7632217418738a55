// The channel layer the plug-in stands on: every call gets exactly one answer, whatever the
// handler does, and handlers live exactly as long as the registrar wrapper that installed them.

#include <functional>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "flutter/method_channel.hpp"
#include "flutter/plugin_registrar.hpp"
#include "test_host.hpp"

namespace {

using halcott::test::Bytes;
using halcott::test::HostRegistrar;
using halcott::test::MethodCallBytes;

using Answer = std::function<void(flutter::MethodResult&)>;

TEST(HalcottMethodChannel, EveryCallIsAnsweredOnce) {
    struct Case {
        const char* why;
        Answer answer;  // what the handler does with the result before dropping it
        Bytes reply;
    };
    const Case cases[] = {
        {"success carries the result", [](auto& result) { result.Success(true); }, {0x00, 0x01}},
        {"an error carries code, message and details",
         [](auto& result) { result.Error("E", "m"); },
         {0x01, 0x07, 0x01, 'E', 0x07, 0x01, 'm', 0x00}},
        {"not implemented is the empty answer", [](auto& result) { result.NotImplemented(); }, {}},
        {"a result dropped unanswered still answers, empty", [](auto&) {}, {}},
    };
    for (const auto& c : cases) {
        const HostRegistrar host;
        flutter::PluginRegistrarWindows registrar(host.get());
        flutter::MethodChannel(registrar.messenger(), "channel", flutter::StandardMethodCodec())
            .SetMethodCallHandler(
                [&c](const flutter::MethodCall&, std::unique_ptr<flutter::MethodResult> result) { c.answer(*result); });

        const auto exchange = host.Send("channel", MethodCallBytes("any"));
        EXPECT_EQ(exchange.replies, 1) << c.why;
        EXPECT_EQ(exchange.reply, c.reply) << c.why;
    }
}

TEST(HalcottMethodChannel, HandlersLeaveWithTheRegistrarWrapper) {
    const HostRegistrar host;
    auto registrar = std::make_unique<flutter::PluginRegistrarWindows>(host.get());
    {
        // The channel object is gone at once; its handler stays with the messenger.
        const flutter::MethodChannel channel(registrar->messenger(), "channel", flutter::StandardMethodCodec());
        channel.SetMethodCallHandler(
            [](const flutter::MethodCall& call, std::unique_ptr<flutter::MethodResult> result) {
                result->Success(call.method_name());
            });
    }
    EXPECT_EQ(host.Send("channel", MethodCallBytes("hi")).reply, (Bytes{0x00, 0x07, 0x02, 'h', 'i'}));

    registrar.reset();
    const auto exchange = host.Send("channel", MethodCallBytes("hi"));
    EXPECT_FALSE(exchange.handled);
    EXPECT_EQ(exchange.replies, 1);
}

}  // namespace
