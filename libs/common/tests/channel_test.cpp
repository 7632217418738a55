#include "common/channel.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using common::RecvError;
using common::SendError;

constexpr std::size_t kUnbounded = 0;  // table shorthand for unbounded_channel()

// Values are move-only so a test fails to compile if the channel ever copies one, and a value
// handed back by a failed send is provably the one that went in.
using Item = std::unique_ptr<int>;

std::pair<common::Sender<Item>, common::Receiver<Item>> make(std::size_t capacity) {
    return capacity == kUnbounded ? common::unbounded_channel<Item>() : common::channel<Item>(capacity);
}

// Long enough for a thread that was just started to reach its blocking call in practice. The
// tests stay correct if it has not: they only check outcomes, never how long anything took.
void let_other_thread_block() { std::this_thread::sleep_for(30ms); }

enum class SendOp { TrySend, SendTimeout, Send };

TEST(Channel, SendOutcomeByChannelState) {
    struct Case {
        const char* why;
        std::size_t capacity;
        int queued;
        bool receiver_alive;
        SendOp op;
        std::optional<SendError> expected;  // nullopt: the send succeeds
    };
    const Case cases[] = {
        // Room left: accepted.
        {"room", 5, 0, true, SendOp::TrySend, std::nullopt},
        // Exactly one slot left still accepts: capacity is inclusive.
        {"last slot", 5, 4, true, SendOp::TrySend, std::nullopt},
        // Full: refused without waiting, value handed back.
        {"full", 5, 5, true, SendOp::TrySend, SendError::Full},
        // Full and nobody drains: the timed send gives up and hands the value back.
        {"full, timed", 5, 5, true, SendOp::SendTimeout, SendError::Timeout},
        // Capacity one, the smallest allowed.
        {"capacity one, full", 1, 1, true, SendOp::TrySend, SendError::Full},
        // Unbounded: never full however much is queued.
        {"unbounded", kUnbounded, 10000, true, SendOp::TrySend, std::nullopt},
        // Receiver gone with room left: still refused, nothing could ever read it.
        {"receiver gone", 5, 0, false, SendOp::TrySend, SendError::Disconnected},
        // Receiver gone on a full channel: Disconnected wins over Full, retrying is pointless.
        {"receiver gone, full", 5, 5, false, SendOp::TrySend, SendError::Disconnected},
        // A blocking send does not wait for room that can never come.
        {"receiver gone, blocking", 5, 5, false, SendOp::Send, SendError::Disconnected},
        // Nor does a timed one: Disconnected, not Timeout.
        {"receiver gone, timed", 5, 5, false, SendOp::SendTimeout, SendError::Disconnected},
        {"receiver gone, unbounded", kUnbounded, 0, false, SendOp::Send, SendError::Disconnected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto [tx, rx] = make(c.capacity);
        for (int i = 0; i < c.queued; ++i) {
            ASSERT_TRUE(tx.try_send(std::make_unique<int>(i)));
        }
        std::optional<common::Receiver<Item>> receiver(std::move(rx));
        if (!c.receiver_alive) {
            receiver.reset();
        }

        auto item = std::make_unique<int>(-1);
        int* const sent = item.get();
        auto result = c.op == SendOp::TrySend       ? tx.try_send(std::move(item))
                      : c.op == SendOp::SendTimeout ? tx.send_timeout(std::move(item), 20ms)
                                                    : tx.send(std::move(item));
        if (!c.expected) {
            EXPECT_TRUE(result.ok());
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), *c.expected);
        Item back = std::move(result).value();
        EXPECT_EQ(back.get(), sent) << "the failed send must hand back the very value it was given";
    }
}

enum class RecvOp { TryRecv, RecvTimeout, Recv };

TEST(Channel, ReceiveDrainsThenReportsWhy) {
    struct Case {
        const char* why;
        std::size_t capacity;
        int queued;
        bool senders_alive;
        RecvOp op;
        RecvError after_drain;  // what the call returns once the queued values are gone
    };
    const Case cases[] = {
        // Nothing queued, senders alive: empty, not disconnected.
        {"empty", 5, 0, true, RecvOp::TryRecv, RecvError::Empty},
        // Queued values come out in order before Empty.
        {"queued", 5, 3, true, RecvOp::TryRecv, RecvError::Empty},
        // Timed receive on an idle live channel gives up with Timeout.
        {"timed, idle", 5, 2, true, RecvOp::RecvTimeout, RecvError::Timeout},
        // Senders gone: what they queued still arrives, then Disconnected.
        {"drain after disconnect", 5, 5, false, RecvOp::TryRecv, RecvError::Disconnected},
        {"drain after disconnect, blocking", 5, 5, false, RecvOp::Recv, RecvError::Disconnected},
        // A timed receive on a dead channel reports Disconnected rather than waiting it out.
        {"drain after disconnect, timed", 64, 3, false, RecvOp::RecvTimeout, RecvError::Disconnected},
        {"unbounded, drain after disconnect", kUnbounded, 1000, false, RecvOp::Recv, RecvError::Disconnected},
        {"unbounded, idle", kUnbounded, 0, true, RecvOp::TryRecv, RecvError::Empty},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto [tx, rx] = make(c.capacity);
        for (int i = 0; i < c.queued; ++i) {
            ASSERT_TRUE(tx.try_send(std::make_unique<int>(i)));
        }
        std::optional<common::Sender<Item>> sender(std::move(tx));
        if (!c.senders_alive) {
            sender.reset();
        }
        auto receive = [&rx = rx, op = c.op] {
            return op == RecvOp::TryRecv       ? rx.try_recv()
                   : op == RecvOp::RecvTimeout ? rx.recv_timeout(20ms)
                                               : rx.recv();
        };
        for (int i = 0; i < c.queued; ++i) {
            auto result = receive();
            ASSERT_TRUE(result.ok()) << "item " << i;
            EXPECT_EQ(**result, i);
        }
        for (int repeat = 0; repeat < 2; ++repeat) {  // the final state is sticky
            auto result = receive();
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.after_drain);
        }
    }
}

// One thread blocks in a channel call, the main thread does something that must release it.
TEST(Channel, BlockedCallsWakeUp) {
    enum class Blocked { Send, SendTimeout, Recv, RecvTimeout };
    enum class Release { Recv, DropReceiver, Send, DropSenders };
    struct Case {
        const char* why;
        Blocked blocked;
        Release release;
        int extra_senders;  // copies of the sender dropped one by one before the last one
        bool succeeds;      // else Disconnected
    };
    const Case cases[] = {
        // Full channel, a recv frees a slot: the blocked send completes.
        {"send released by recv", Blocked::Send, Release::Recv, 0, true},
        {"timed send released by recv", Blocked::SendTimeout, Release::Recv, 0, true},
        // Receiver dropped: the blocked sender wakes with Disconnected and its value.
        {"send released by receiver drop", Blocked::Send, Release::DropReceiver, 0, false},
        {"timed send released by receiver drop", Blocked::SendTimeout, Release::DropReceiver, 0, false},
        // Empty channel, a send arrives: the blocked recv gets it.
        {"recv released by send", Blocked::Recv, Release::Send, 0, true},
        {"timed recv released by send", Blocked::RecvTimeout, Release::Send, 0, true},
        // Last sender dropped: the blocked recv wakes with Disconnected.
        {"recv released by sender drop", Blocked::Recv, Release::DropSenders, 0, false},
        {"timed recv released by sender drop", Blocked::RecvTimeout, Release::DropSenders, 0, false},
        // Copies are senders too: the recv stays blocked until the last of them goes.
        {"recv waits for the last copy", Blocked::Recv, Release::DropSenders, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto [tx, rx] = common::channel<Item>(1);
        std::optional<common::Sender<Item>> sender(std::move(tx));
        std::optional<common::Receiver<Item>> receiver(std::move(rx));
        std::vector<common::Sender<Item>> copies(static_cast<std::size_t>(c.extra_senders), *sender);
        const bool blocks_in_send = c.blocked == Blocked::Send || c.blocked == Blocked::SendTimeout;
        if (blocks_in_send) {
            ASSERT_TRUE(sender->try_send(std::make_unique<int>(1)));  // now full
        }

        std::atomic<bool> done{false};
        bool ok = false;
        std::optional<SendError> send_error;
        std::optional<RecvError> recv_error;
        int value = 0;
        std::thread blocked([&] {
            switch (c.blocked) {
                case Blocked::Send:
                case Blocked::SendTimeout: {
                    auto result = c.blocked == Blocked::Send ? sender->send(std::make_unique<int>(2))
                                                             : sender->send_timeout(std::make_unique<int>(2), 1h);
                    ok = result.ok();
                    if (!ok) {
                        send_error = result.error();
                        value = *result.value();
                    }
                    break;
                }
                case Blocked::Recv:
                case Blocked::RecvTimeout: {
                    auto result = c.blocked == Blocked::Recv ? receiver->recv() : receiver->recv_timeout(1h);
                    ok = result.ok();
                    if (ok) {
                        value = **result;
                    } else {
                        recv_error = result.error();
                    }
                    break;
                }
            }
            done = true;
        });

        let_other_thread_block();
        EXPECT_FALSE(done) << "the call returned before it was released";
        switch (c.release) {
            case Release::Recv: {
                auto first = receiver->recv();
                ASSERT_TRUE(first.ok());
                EXPECT_EQ(**first, 1);
                break;
            }
            case Release::DropReceiver: receiver.reset(); break;
            case Release::Send: ASSERT_TRUE(sender->send(std::make_unique<int>(3))); break;
            case Release::DropSenders:
                while (!copies.empty()) {
                    copies.pop_back();
                    let_other_thread_block();
                    EXPECT_FALSE(done) << "woke while a sender copy was still alive";
                }
                sender.reset();
                break;
        }
        blocked.join();

        EXPECT_EQ(ok, c.succeeds);
        if (c.succeeds && blocks_in_send) {
            auto second = receiver->try_recv();
            ASSERT_TRUE(second.ok());
            EXPECT_EQ(**second, 2) << "the released send delivered its value";
        } else if (c.succeeds) {
            EXPECT_EQ(value, 3);
        } else if (blocks_in_send) {
            EXPECT_EQ(send_error, SendError::Disconnected);
            EXPECT_EQ(value, 2) << "the value comes back to the blocked sender";
        } else {
            EXPECT_EQ(recv_error, RecvError::Disconnected);
        }
    }
}

TEST(Channel, ManyProducersDeliverEverythingOnceInOrder) {
    struct Case {
        const char* why;
        std::size_t capacity;
        int producers;
        int per_producer;
    };
    const Case cases[] = {
        // Tiny buffer: producers spend most of their time blocked, exercising the wake-ups.
        {"bounded 5", 5, 8, 2000},
        // Typical sample queue size.
        {"bounded 64", 64, 4, 5000},
        // Producers never wait; the consumer races them.
        {"unbounded", kUnbounded, 4, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto channel = c.capacity == kUnbounded ? common::unbounded_channel<std::pair<int, int>>()
                                                : common::channel<std::pair<int, int>>(c.capacity);
        std::optional<common::Sender<std::pair<int, int>>> tx(std::move(channel.first));
        auto rx = std::move(channel.second);

        std::vector<std::thread> producers;
        for (int p = 0; p < c.producers; ++p) {
            producers.emplace_back([sender = *tx, p, n = c.per_producer]() mutable {
                for (int i = 0; i < n; ++i) {
                    if (!sender.send({p, i})) {
                        return;  // cannot happen while the receiver lives; the check below would fail
                    }
                }
            });
        }
        tx.reset();  // from now on only the producers keep the channel open

        std::vector<int> next(static_cast<std::size_t>(c.producers), 0);
        int total = 0;
        for (auto item = rx.recv(); item; item = rx.recv()) {
            const auto [p, i] = *item;
            ASSERT_GE(p, 0);
            ASSERT_LT(p, c.producers);
            ASSERT_EQ(i, next[static_cast<std::size_t>(p)]) << "producer " << p << " out of order or duplicated";
            ++next[static_cast<std::size_t>(p)];
            ++total;
        }
        for (auto& t : producers) {
            t.join();
        }
        EXPECT_EQ(total, c.producers * c.per_producer);
        for (int p = 0; p < c.producers; ++p) {
            EXPECT_EQ(next[static_cast<std::size_t>(p)], c.per_producer) << "producer " << p;
        }
    }
}

TEST(Channel, UnboundedSendNeverBlocks) {
    // Nobody receives while this thread sends far more than any bounded capacity used in the
    // program; a send that waited would hang here until the test timeout.
    auto [tx, rx] = common::unbounded_channel<int>();
    constexpr int kCount = 100000;
    std::thread producer([tx = std::move(tx)]() mutable {
        for (int i = 0; i < kCount; ++i) {
            ASSERT_TRUE(tx.send(i));
        }
    });
    producer.join();
    int expected = 0;
    for (auto item = rx.try_recv(); item; item = rx.try_recv()) {
        ASSERT_EQ(*item, expected++);
    }
    EXPECT_EQ(expected, kCount);
    EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
}

TEST(Channel, CopiesCountAsSendersMovesDoNot) {
    auto [tx, rx] = common::channel<int>(5);
    std::optional<common::Sender<int>> original(std::move(tx));
    std::optional<common::Sender<int>> copy(*original);
    std::optional<common::Sender<int>> moved(std::move(*original));
    original.reset();  // moved-from: dropping it must not count as a sender leaving
    EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);

    auto receiver = std::move(rx);  // the moved-to receiver is the live one
    common::Sender<int> assigned = *copy;
    assigned = *moved;  // copy-assignment: still exactly one count per live object
    moved.reset();
    copy.reset();
    EXPECT_EQ(receiver.try_recv().error(), RecvError::Empty) << "`assigned` is still alive";
    ASSERT_TRUE(assigned.send(7));
    { common::Sender<int> gone = std::move(assigned); }
    auto last = receiver.try_recv();
    ASSERT_TRUE(last.ok());
    EXPECT_EQ(*last, 7);
    EXPECT_EQ(receiver.try_recv().error(), RecvError::Disconnected);
}

}  // namespace

// Closing hands back what was queued, and from then on every send fails and returns its value:
// between the two nothing can be lost, even with a producer sending all the while.
TEST(Channel, CloseHandsBackTheQueueAndLosesNothing) {
    auto [tx, rx] = common::unbounded_channel<int>();
    EXPECT_FALSE(tx.receiver_gone());
    constexpr int kCount = 20000;
    std::vector<int> refused;
    std::thread producer([&tx = tx, &refused] {
        for (int i = 0; i < kCount; ++i) {
            auto sent = tx.send(i);
            if (!sent) refused.push_back(std::move(sent).value());
        }
    });
    std::vector<int> taken;
    while (taken.size() < 100) {
        if (auto item = rx.try_recv()) taken.push_back(*item);
    }
    std::vector<int> left = rx.close();
    producer.join();
    EXPECT_TRUE(tx.receiver_gone());

    std::vector<int> all = taken;
    all.insert(all.end(), left.begin(), left.end());
    all.insert(all.end(), refused.begin(), refused.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(all[static_cast<std::size_t>(i)], i) << "in order, each once";

    // A bounded sender waiting for room wakes up and fails.
    auto [btx, brx] = common::channel<int>(1);
    ASSERT_TRUE(btx.send(1));
    std::thread waiting([&btx = btx] { EXPECT_EQ(btx.send(2).error(), SendError::Disconnected); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(brx.close(), std::vector<int>{1});
    waiting.join();
}
