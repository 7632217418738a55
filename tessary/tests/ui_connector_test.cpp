// The companion link's engine side without a socket: holding messages back while
// disconnected, a channel whose thread has ended, and received messages becoming engine
// messages. The socket itself is tested in threaded/ui_connector_socket_test.cpp.
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "tessary/tests/link_test_support.hpp"

namespace {

using namespace std::chrono_literals;
using lassock::ClientMessage;
using lassock::ServerMessage;
using link_test::LinkApp;
namespace cm = lassock::client_message;
namespace sm = lassock::server_message;

constexpr const char* held_back = "Socket is not connected, adding message to pending messages";
constexpr const char* attempting = "Attempting to connect to UI socket...";

// Without --connect-ui no attempt is ever made, and each distinct message is held back once.
TEST(UiConnector, WithoutConnectUiHoldsEachDistinctMessageOnce) {
    LinkApp link(false);
    link.frame();
    link.write(cm::Pong{});
    link.write(cm::Pong{});
    link.frame();
    link.write(cm::Pong{});  // a later frame finds it held back already
    link.frames_for(10s);

    EXPECT_EQ(link.lines()->lines(), std::vector<std::string>{held_back});
    EXPECT_EQ(link.pending(), std::vector<ClientMessage>{cm::Pong{}});
    EXPECT_FALSE(link.socket().sender.has_value());
    EXPECT_EQ(link.lines()->count(attempting), 0u);
}

TEST(UiConnector, HoldsBackByEquality) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<ClientMessage> written;
        std::vector<ClientMessage> held;
    };
    const Case cases[] = {
        // Same size twice: once.
        {{cm::AddDisplay{1920, 1080}, cm::AddDisplay{1920, 1080}}, {cm::AddDisplay{1920, 1080}}},
        // Different sizes: both, in order.
        {{cm::AddDisplay{1920, 1080}, cm::AddDisplay{1280, 720}},
         {cm::AddDisplay{1920, 1080}, cm::AddDisplay{1280, 720}}},
        // An equal message later on moves its twin to the latest place: the companion learns
        // the state things ended in.
        {{cm::CalibrationStarted{}, cm::CalibrationComplete{}, cm::CalibrationStarted{}},
         {cm::CalibrationComplete{}, cm::CalibrationStarted{}}},
        // NaN equals nothing, so such a message is held back every time.
        {{cm::AddDisplay{nan, 1}, cm::AddDisplay{nan, 1}}, {cm::AddDisplay{nan, 1}, cm::AddDisplay{nan, 1}}},
    };
    for (const auto& c : cases) {
        LinkApp link(false);
        for (const auto& m : c.written) link.write(m);
        link.frame();
        const auto held = link.pending();
        ASSERT_EQ(held.size(), c.held.size());
        for (std::size_t k = 0; k < held.size(); ++k) {
            // NaN payloads cannot be compared; their lines can.
            EXPECT_EQ(held[k].serialize().value(), c.held[k].serialize().value());
        }
        // One line for the whole disconnected spell, however many it holds back.
        EXPECT_EQ(link.lines()->count(held_back), 1u);
    }
}

// A channel whose socket thread has ended: the link is disconnected, and every message is
// held back for the next connection, the first one included.
TEST(UiConnector, AHandOverToAnEndedThreadLosesNothing) {
    LinkApp link(false);
    {
        auto [sender, receiver] = common::unbounded_channel<ClientMessage>();
        link.socket().sender = std::move(sender);
    }
    link.write(cm::AddDisplay{1, 1});
    link.write(cm::AddDisplay{2, 2});
    link.write(cm::AddDisplay{3, 3});
    link.frame();
    EXPECT_FALSE(link.socket().sender.has_value());
    EXPECT_EQ(link.pending(),
              (std::vector<ClientMessage>{cm::AddDisplay{1, 1}, cm::AddDisplay{2, 2}, cm::AddDisplay{3, 3}}));
    EXPECT_EQ(link.lines()->lines(), std::vector<std::string>{held_back});
}

// While a sender is present no attempt is made and the retry timer stands still.
TEST(UiConnector, MakesNoAttemptWhileASenderIsPresent) {
    LinkApp link(true);
    auto [sender, receiver] = common::unbounded_channel<ClientMessage>();
    link.socket().sender = std::move(sender);
    link.frames_for(10s);
    EXPECT_EQ(link.lines()->count(attempting), 0u);
    EXPECT_EQ(link.app().world().resource<tessary::ConnectionTimer>().timer.elapsed(), ostrel::Duration{0});

    // Connected messages go to the channel, in order.
    link.write(cm::Ping{});
    link.write(cm::Pong{});
    link.frame();
    EXPECT_EQ(receiver.try_recv().value(), ClientMessage(cm::Ping{}));
    EXPECT_EQ(receiver.try_recv().value(), ClientMessage(cm::Pong{}));
    EXPECT_TRUE(link.pending().empty());
}

TEST(UiConnector, DrainsReceivedMessagesIntoEngineMessagesInOrder) {
    LinkApp link(false);
    {
        std::lock_guard lock(link.socket().received_messages->mutex);
        link.socket().received_messages->messages = {sm::Ping{}, sm::ShowPopup{"a"}, sm::Exit{}};
    }
    link.frame();
    EXPECT_EQ(link.take_received(), (std::vector<ServerMessage>{sm::Ping{}, sm::ShowPopup{"a"}, sm::Exit{}}));
    EXPECT_TRUE(link.socket().received_messages->messages.empty());
    link.frame();
    EXPECT_TRUE(link.take_received().empty());
}

}  // namespace
