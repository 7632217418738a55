// The held-back messages: each distinct one once, only the newest `limit`, one line per
// disconnected spell however many it holds back, and nothing lost by a flush that fails.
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
    EXPECT_EQ(pending.messages(), (std::vector<ClientMessage>{cm::AddDisplay{1920, 1080}, cm::Pong{}, progress(0.1f),
                                                              progress(0.2f)}));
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

TEST(PendingMessages, KeepsTheNewestAndSaysHowManyWereDropped) {
    common::PrintedLines lines;
    PendingMessages pending;
    constexpr int total = 2500;
    for (int k = 0; k < total; ++k) pending.hold_back(progress(static_cast<float>(k)));
    const auto kept = pending.messages();
    ASSERT_EQ(kept.size(), PendingMessages::limit);
    EXPECT_EQ(kept.front(), progress(static_cast<float>(total - PendingMessages::limit)));
    EXPECT_EQ(kept.back(), progress(static_cast<float>(total - 1)));
    EXPECT_EQ(lines.lines(), (std::vector<std::string>{
                                 held_back, "Pending messages are limited to the newest 1000: older ones are dropped"}));

    lines.clear();
    EXPECT_TRUE(pending.flush([](const ClientMessage&) { return true; }));
    EXPECT_EQ(lines.lines(),
              std::vector<std::string>{"Dropped 1500 pending messages while not connected (only the newest 1000 were kept)"});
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
