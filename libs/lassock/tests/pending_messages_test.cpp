// The held-back messages: each distinct one once, at the place of its latest occurrence, only
// the newest `limit`, one line per disconnected spell however many it holds back, and nothing
// lost by a flush that fails or by a socket thread that ends.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "lassock/pending_messages.hpp"

namespace {

using lassock::ClientMessage;
using lassock::PendingMessages;
namespace cm = lassock::client_message;
namespace ev = ketterin::fusion_event;

constexpr const char* held_back = "Socket is not connected, adding message to pending messages";

ClientMessage progress(float value) { return cm::GlassesFusionEvent{ev::CalibrationProgress{value}}; }

TEST(PendingMessages, OneLinePerSpellAndEachMessageOnce) {
    common::PrintedLines lines;
    PendingMessages pending;
    pending.hold_back(cm::AddDisplay{1920, 1080});
    pending.hold_back(cm::Pong{});
    pending.hold_back(cm::AddDisplay{1920, 1080});  // equal: held back once
    pending.hold_back({progress(0.1f), progress(0.2f), cm::Pong{}});
    EXPECT_EQ(pending.messages(),
              (std::vector<ClientMessage>{cm::AddDisplay{1920, 1080}, progress(0.1f), progress(0.2f), cm::Pong{}}));
    EXPECT_EQ(lines.count(held_back), 1u);

    std::vector<ClientMessage> written;
    EXPECT_TRUE(pending.flush([&](const ClientMessage& m) {
        written.push_back(m);
        return true;
    }));
    EXPECT_EQ(written.size(), 4u);
    EXPECT_TRUE(pending.messages().empty());

    // A new spell is announced again.
    pending.hold_back(cm::Pong{});
    EXPECT_EQ(lines.count(held_back), 2u);
}

// What the companion learns last is what happened last: an equal message held back again
// moves to the end instead of being kept at its first place.
TEST(PendingMessages, EachMessageStaysAtItsLatestPlace) {
    const ClientMessage started = cm::CalibrationStarted{};
    const ClientMessage complete = cm::CalibrationComplete{};
    const ClientMessage connected = cm::GlassesFusionEvent{ev::GlassConnected{"XREAL Air"}};
    const ClientMessage disconnected = cm::GlassesFusionEvent{ev::GlassDisconnected{"XREAL Air"}};
    const ClientMessage add = cm::AddDisplay{1920, 1080};
    const ClientMessage remove_all = cm::RemoveAllDisplays{};
    struct Case {
        const char* why;
        std::vector<ClientMessage> written;
        std::vector<ClientMessage> held;
    };
    const Case cases[] = {
        {"calibrated, then started again: ends started", {started, complete, started}, {complete, started}},
        {"started twice, then complete: ends complete", {started, started, complete}, {started, complete}},
        {"glasses back after they left: ends connected",
         {connected, disconnected, connected},
         {disconnected, connected}},
        {"glasses gone after they came back: ends disconnected",
         {disconnected, connected, disconnected},
         {connected, disconnected}},
        {"a display added after all were removed stays last", {add, remove_all, add}, {remove_all, add}},
        {"removed after the add again: ends removed", {remove_all, add, remove_all}, {add, remove_all}},
        {"a repeat of the last changes nothing", {add, remove_all, remove_all}, {add, remove_all}},
        {"others keep their order around the moved one",
         {started, cm::Pong{}, add, started},
         {cm::Pong{}, add, started}},
        // Unequal payloads are different messages: both stay, in their order.
        {"different sizes are both kept", {add, cm::AddDisplay{1280, 720}, add}, {cm::AddDisplay{1280, 720}, add}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        common::PrintedLines lines;
        PendingMessages pending;
        for (const auto& message : c.written) pending.hold_back(message);
        EXPECT_EQ(pending.messages(), c.held);
        PendingMessages as_list;
        as_list.hold_back(c.written);
        EXPECT_EQ(as_list.messages(), c.held) << "several at once are held back one after the other";
    }
}

// An ending socket thread gives back the message it failed to write, then its channel's queue,
// before anything the engine side holds back after the close.
TEST(PendingMessages, WhatAThreadGivesBackComesBeforeLaterMessages) {
    common::PrintedLines lines;
    PendingMessages pending;
    pending.hold_back(cm::Ping{});  // left from a flush that failed
    auto [sender, receiver] = common::unbounded_channel<ClientMessage>();
    ASSERT_TRUE(sender.send(cm::CalibrationComplete{}));
    ASSERT_TRUE(sender.send(cm::CalibrationStarted{}));
    pending.take_back(ClientMessage{cm::Pong{}}, receiver);
    // The engine side's next hand-over fails and is held back.
    auto late = sender.send(cm::CalibrationComplete{});
    ASSERT_FALSE(late);
    pending.hold_back(std::move(late).value());
    EXPECT_EQ(pending.messages(), (std::vector<ClientMessage>{cm::Ping{}, cm::Pong{}, cm::CalibrationStarted{},
                                                              cm::CalibrationComplete{}}));
}

TEST(PendingMessages, KeepsTheNewestAndSaysHowManyWereDropped) {
    common::PrintedLines lines;
    PendingMessages pending;
    constexpr int total = 2500;
    for (int k = 0; k < total; ++k) pending.hold_back(progress(static_cast<float>(k)));
    const auto kept = pending.messages();
    ASSERT_EQ(kept.size(), PendingMessages::limit);
    EXPECT_EQ(kept.front(), progress(static_cast<float>(total - PendingMessages::limit)));
    EXPECT_EQ(kept.back(), progress(static_cast<float>(total - 1)));
    EXPECT_EQ(lines.lines(),
              (std::vector<std::string>{held_back,
                                        "Pending messages are limited to the newest 1000: older ones are dropped"}));

    lines.clear();
    EXPECT_TRUE(pending.flush([](const ClientMessage&) { return true; }));
    EXPECT_EQ(lines.lines(), std::vector<std::string>{
                                 "Dropped 1500 pending messages while not connected (only the newest 1000 were kept)"});
}

TEST(PendingMessages, AFailedFlushKeepsTheRest) {
    common::PrintedLines lines;
    PendingMessages pending;
    pending.hold_back({cm::Ping{}, cm::Pong{}, cm::RemoveAllDisplays{}});
    int calls = 0;
    EXPECT_FALSE(pending.flush([&](const ClientMessage&) { return ++calls < 2; }));
    EXPECT_EQ(pending.messages(), (std::vector<ClientMessage>{cm::Pong{}, cm::RemoveAllDisplays{}}));
    // The spell goes on: holding back more says nothing new.
    pending.hold_back(cm::Ping{});
    EXPECT_EQ(lines.count(held_back), 1u);
}

}  // namespace
