#pragma once
// Buffered messages. Each message type has one store with two buffers: messages written
// this frame and messages of the previous frame. Every reader keeps its own cursor, so each
// reader sees each message once, during the frame it was written or the next one.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace ostrel {

class MessageStoreBase {
public:
    virtual ~MessageStoreBase() = default;
    // Drops the older buffer and starts a fresh one for the coming frame.
    virtual void update() = 0;
};

template <class T>
class Messages final : public MessageStoreBase {
public:
    struct Entry {
        std::uint64_t id;
        T value;
    };

    void write(T value) { current_.push_back({next_id_++, std::move(value)}); }

    void update() override {
        std::swap(previous_, current_);
        current_.clear();
    }

    // Id the next message will get; a reader at this cursor has read everything.
    std::uint64_t next_id() const { return next_id_; }
    std::size_t len() const { return previous_.size() + current_.size(); }
    bool is_empty() const { return len() == 0; }

    // Calls f(const T&) for each message at or after `cursor`, oldest first, and returns the
    // new cursor.
    template <class F>
    std::uint64_t read_from(std::uint64_t cursor, F&& f) const {
        for (const auto* buffer : {&previous_, &current_}) {
            for (const auto& entry : *buffer) {
                if (entry.id >= cursor) f(entry.value);
            }
        }
        return next_id_;
    }

    std::size_t unread(std::uint64_t cursor) const {
        std::size_t n = 0;
        for (const auto* buffer : {&previous_, &current_}) {
            for (const auto& entry : *buffer) n += entry.id >= cursor ? 1 : 0;
        }
        return n;
    }

private:
    std::vector<Entry> previous_;
    std::vector<Entry> current_;
    std::uint64_t next_id_ = 0;
};

}  // namespace ostrel
