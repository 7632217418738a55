#pragma once
// Channels: queues that hand values from any number of producer threads to one consumer.
//
//     auto [tx, rx] = common::channel<Sample>(64);       // bounded: send waits while 64 are queued
//     auto [tx, rx] = common::unbounded_channel<Event>();  // send never waits
//
// `Sender<T>` is copyable and every copy is a producer; `Receiver<T>` is move-only, so there
// is exactly one consumer. The two ends see each other go away:
//   - when the last sender is destroyed, the receiver still gets everything already queued and
//     then `RecvError::Disconnected`; a receiver blocked in `recv` wakes up for it;
//   - when the receiver is destroyed, whatever was queued is dropped and every send fails with
//     `SendError::Disconnected`; a sender blocked in `send` wakes up for it.
// A failed send hands the value back inside its `SendResult`, so a caller that wants to keep it
// (retry, log, count drops) can; both result types are [[nodiscard]] so a failure is never
// ignored by accident: write `(void)tx.send(x)` to drop it on purpose.
//
// The implementation is one mutex and two condition variables over a ring of slots. At the rates this
// carries (kilohertz sensor samples) the lock is uncontended most of the time, and it keeps the
// disconnect and wake-up rules easy to reason about.

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace common {

enum class SendError {
    Full,          // try_send: a bounded channel holds `capacity` values
    Timeout,       // send_timeout: still full when the timeout ran out
    Disconnected,  // the receiver is gone; the value can never be delivered
};

enum class RecvError {
    Empty,         // try_recv: nothing queued, senders still alive
    Timeout,       // recv_timeout: nothing arrived before the timeout ran out
    Disconnected,  // nothing queued and every sender is gone: nothing will ever arrive
};

constexpr std::string_view to_string(SendError error) noexcept {
    switch (error) {
        case SendError::Full: return "full";
        case SendError::Timeout: return "timeout";
        case SendError::Disconnected: return "disconnected";
    }
    return "unknown";
}

constexpr std::string_view to_string(RecvError error) noexcept {
    switch (error) {
        case RecvError::Empty: return "empty";
        case RecvError::Timeout: return "timeout";
        case RecvError::Disconnected: return "disconnected";
    }
    return "unknown";
}

inline std::ostream& operator<<(std::ostream& out, SendError error) { return out << to_string(error); }
inline std::ostream& operator<<(std::ostream& out, RecvError error) { return out << to_string(error); }

// Outcome of a send: success, or the reason it failed together with the value that was not sent.
template <class T>
class [[nodiscard]] SendResult {
public:
    static SendResult sent() noexcept { return SendResult(); }
    static SendResult failed(SendError error, T&& unsent) { return SendResult(error, std::move(unsent)); }

    bool ok() const noexcept { return !unsent_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    // Only meaningful when !ok().
    SendError error() const noexcept {
        assert(!ok());
        return error_;
    }

    // The value handed back by a failed send. Only valid when !ok().
    T& value() & {
        assert(!ok());
        return *unsent_;
    }
    const T& value() const& {
        assert(!ok());
        return *unsent_;
    }
    T&& value() && {
        assert(!ok());
        return std::move(*unsent_);
    }

private:
    SendResult() noexcept = default;
    SendResult(SendError error, T&& unsent) : unsent_(std::move(unsent)), error_(error) {}

    std::optional<T> unsent_;
    SendError error_ = SendError::Disconnected;
};

// Outcome of a receive: the value, or the reason there is none.
template <class T>
class [[nodiscard]] RecvResult {
public:
    static RecvResult received(T&& value) { return RecvResult(std::in_place, std::move(value)); }
    static RecvResult failed(RecvError error) noexcept { return RecvResult(error); }

    bool ok() const noexcept { return value_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    // Only meaningful when !ok().
    RecvError error() const noexcept {
        assert(!ok());
        return error_;
    }

    // The received value. Only valid when ok().
    T& value() & {
        assert(ok());
        return *value_;
    }
    const T& value() const& {
        assert(ok());
        return *value_;
    }
    T&& value() && {
        assert(ok());
        return std::move(*value_);
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    RecvResult(std::in_place_t, T&& value) : value_(std::move(value)) {}
    explicit RecvResult(RecvError error) noexcept : error_(error) {}

    std::optional<T> value_;
    RecvError error_ = RecvError::Disconnected;
};

template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {

inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

// First-in first-out storage in one ring of slots. A bounded channel gets all its slots at
// creation, so passing values through it never allocates; an unbounded one doubles the ring
// when it fills.
template <class T>
class RingQueue {
public:
    explicit RingQueue(std::size_t slots) : slots_(std::max<std::size_t>(slots, 1)) {}

    bool empty() const noexcept { return size_ == 0; }
    std::size_t size() const noexcept { return size_; }

    void push_back(T value) {
        if (size_ == slots_.size()) grow();
        slots_[(head_ + size_) % slots_.size()].emplace(std::move(value));
        ++size_;
    }

    T take_front() {
        T value = std::move(*slots_[head_]);
        slots_[head_].reset();
        head_ = (head_ + 1) % slots_.size();
        --size_;
        return value;
    }

    void swap(RingQueue& other) noexcept {
        slots_.swap(other.slots_);
        std::swap(head_, other.head_);
        std::swap(size_, other.size_);
    }

private:
    void grow() {
        std::vector<std::optional<T>> bigger(slots_.size() * 2);
        for (std::size_t i = 0; i < size_; ++i) bigger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
        slots_.swap(bigger);
        head_ = 0;
    }

    std::vector<std::optional<T>> slots_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t cap) : queue(cap == kUnbounded ? 16 : cap), capacity(cap) {}

    bool full() const noexcept { return queue.size() >= capacity; }

    std::mutex mutex;
    std::condition_variable not_empty;  // the receiver waits here for a value or the last sender
    std::condition_variable not_full;   // senders wait here for room or the receiver's departure
    RingQueue<T> queue;
    const std::size_t capacity;  // kUnbounded for channels that never fill
    std::size_t senders = 1;     // live Sender objects (moved-from ones do not count)
    bool receiver_alive = true;
};

// Deadline for a relative timeout on the clock the waits use. Saturates rather than overflowing,
// so "wait practically forever" durations such as hours::max() behave.
template <class Rep, class Period>
std::chrono::steady_clock::time_point deadline_after(const std::chrono::duration<Rep, Period>& timeout) {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    if (timeout <= timeout.zero()) {
        return now;
    }
    const std::chrono::duration<double> room = Clock::time_point::max() - now;
    if (std::chrono::duration<double>(timeout) >= room) {
        return Clock::time_point::max();
    }
    return now + std::chrono::duration_cast<Clock::duration>(timeout);
}

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity);

}  // namespace detail

// The producing end. Copies are independent producers; the channel stays connected while any
// copy lives. One Sender object is not meant to be used from two threads at once; give each
// thread its own copy instead (copying is cheap).
template <class T>
class Sender {
public:
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    // A moved-from sender is empty: it no longer counts and must not be used except to be
    // assigned to or destroyed.
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender& other) {
        Sender copy(other);
        swap(copy);
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        Sender taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~Sender() { release(); }

    // Waits while a bounded channel is full. Fails only with Disconnected.
    SendResult<T> send(T value) {
        assert(state_ && "use of a moved-from Sender");
        std::unique_lock lock(state_->mutex);
        state_->not_full.wait(lock, [this] { return !state_->receiver_alive || !state_->full(); });
        return push(lock, std::move(value));
    }

    // Never waits. Fails with Disconnected, or Full when the receiver is alive but there is no room.
    SendResult<T> try_send(T value) {
        assert(state_ && "use of a moved-from Sender");
        std::unique_lock lock(state_->mutex);
        if (state_->receiver_alive && state_->full()) {
            return SendResult<T>::failed(SendError::Full, std::move(value));
        }
        return push(lock, std::move(value));
    }

    // Waits at most `timeout` for room. Fails with Disconnected or Timeout.
    template <class Rep, class Period>
    SendResult<T> send_timeout(T value, std::chrono::duration<Rep, Period> timeout) {
        assert(state_ && "use of a moved-from Sender");
        const auto deadline = detail::deadline_after(timeout);
        std::unique_lock lock(state_->mutex);
        if (!state_->not_full.wait_until(lock, deadline,
                                         [this] { return !state_->receiver_alive || !state_->full(); })) {
            return SendResult<T>::failed(SendError::Timeout, std::move(value));
        }
        return push(lock, std::move(value));
    }

    void swap(Sender& other) noexcept { state_.swap(other.state_); }

    // True once the receiver is gone (destroyed or closed): every later send fails. Lets a
    // producer notice a dead consumer without having to offer it a value.
    bool receiver_gone() const {
        assert(state_ && "use of a moved-from Sender");
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> detail::make_channel<T>(std::size_t);

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) noexcept : state_(std::move(state)) {}

    // Called with the lock held and room available (or the receiver gone); releases the lock
    // before notifying so the woken receiver does not immediately block on it.
    SendResult<T> push(std::unique_lock<std::mutex>& lock, T&& value) {
        if (!state_->receiver_alive) {
            lock.unlock();
            return SendResult<T>::failed(SendError::Disconnected, std::move(value));
        }
        state_->queue.push_back(std::move(value));
        lock.unlock();
        state_->not_empty.notify_one();
        return SendResult<T>::sent();
    }

    void release() noexcept {
        if (!state_) {
            return;
        }
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) {
            state_->not_empty.notify_all();
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// The consuming end. Move-only: there is one consumer per channel.
template <class T>
class Receiver {
public:
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    // A moved-from receiver is empty: destroying it does not disconnect the channel.
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        Receiver taken(std::move(other));
        state_.swap(taken.state_);
        return *this;
    }
    ~Receiver() { release(); }

    // Waits for a value. Fails only with Disconnected, once the queue is drained and every
    // sender is gone.
    RecvResult<T> recv() {
        assert(state_ && "use of a moved-from Receiver");
        std::unique_lock lock(state_->mutex);
        state_->not_empty.wait(lock, [this] { return !state_->queue.empty() || state_->senders == 0; });
        return pop(lock);
    }

    // Never waits. Fails with Empty while senders live, else Disconnected.
    RecvResult<T> try_recv() {
        assert(state_ && "use of a moved-from Receiver");
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty() && state_->senders > 0) {
            return RecvResult<T>::failed(RecvError::Empty);
        }
        return pop(lock);
    }

    // Waits at most `timeout` for a value. Fails with Disconnected or Timeout.
    template <class Rep, class Period>
    RecvResult<T> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
        assert(state_ && "use of a moved-from Receiver");
        const auto deadline = detail::deadline_after(timeout);
        std::unique_lock lock(state_->mutex);
        if (!state_->not_empty.wait_until(lock, deadline,
                                          [this] { return !state_->queue.empty() || state_->senders == 0; })) {
            return RecvResult<T>::failed(RecvError::Timeout);
        }
        return pop(lock);
    }

    // Disconnects the channel as destroying the receiver would, but hands back what was still
    // queued, oldest first, instead of dropping it. In one step under the channel's lock, so no
    // value can slip in between the last one taken and the close: a send either lands in the
    // returned list or fails and gets its value back. Afterwards the receiver is empty, like a
    // moved-from one.
    std::vector<T> close() {
        assert(state_ && "use of a moved-from Receiver");
        std::vector<T> left;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            left.reserve(state_->queue.size());
            while (!state_->queue.empty()) left.push_back(state_->queue.take_front());
        }
        state_->not_full.notify_all();
        state_.reset();
        return left;
    }

private:
    friend std::pair<Sender<T>, Receiver<T>> detail::make_channel<T>(std::size_t);

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) noexcept : state_(std::move(state)) {}

    // Called with the lock held and either a value queued or no sender left.
    RecvResult<T> pop(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) {
            return RecvResult<T>::failed(RecvError::Disconnected);
        }
        T value = state_->queue.take_front();
        const bool bounded = state_->capacity != detail::kUnbounded;
        lock.unlock();
        if (bounded) {
            // One slot freed: one waiting sender can use it. Each pop wakes its own sender, so
            // several pops in a row wake several senders.
            state_->not_full.notify_one();
        }
        return RecvResult<T>::received(std::move(value));
    }

    void release() noexcept {
        if (!state_) {
            return;
        }
        detail::RingQueue<T> dropped(1);
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
        }
        state_->not_full.notify_all();
        state_.reset();
        // `dropped` is destroyed here, outside the lock: a queued value's destructor may do
        // anything, including touching another channel.
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
void swap(Sender<T>& a, Sender<T>& b) noexcept {
    a.swap(b);
}

namespace detail {

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    static_assert(std::is_object_v<T> && !std::is_const_v<T>, "a channel carries plain values");
    static_assert(std::is_move_constructible_v<T>, "a channel moves its values");
    auto state = std::make_shared<ChannelState<T>>(capacity);
    // Two statements, not one braced return: the Receiver takes `state` by move, and the order
    // in which constructor arguments are evaluated is not fixed by the language.
    Sender<T> tx(state);
    Receiver<T> rx(std::move(state));
    return {std::move(tx), std::move(rx)};
}

}  // namespace detail

// A channel that holds at most `capacity` values; `send` waits while it is full.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
    // Zero would mean a rendezvous channel, which this implementation does not provide: every
    // send would wait forever.
    assert(capacity > 0 && "a bounded channel needs room for at least one value");
    assert(capacity != detail::kUnbounded && "use unbounded_channel()");
    return detail::make_channel<T>(capacity);
}

// A channel without a limit; `send` never waits. For producers that must never stall, at the
// cost of memory when the consumer falls behind.
template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
    return detail::make_channel<T>(detail::kUnbounded);
}

}  // namespace common
