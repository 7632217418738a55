#pragma once
// The frames waiting for a capturer's caller. Only the newest few of each kind are kept: a
// caller that reads slower than frames arrive loses the older ones instead of piling up
// memory. Images and sound are counted apart so that a stream of small audio chunks never
// pushes the images out. An image dropped unread gives its bytes back to the session's
// frame pool, when the queue has one.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "common/channel.hpp"
#include "trevolt/frame.hpp"
#include "trevolt/frame_pool.hpp"

namespace trevolt {

class FrameQueue {
public:
    // Two images: one being read while the next is written, without a gap in between.
    static constexpr std::size_t kImageCapacity = 2;
    // About half a second of sound at the usual chunk sizes.
    static constexpr std::size_t kAudioCapacity = 64;

    FrameQueue() = default;
    explicit FrameQueue(std::shared_ptr<FramePool> pool) : pool_(std::move(pool)) {}

    // Queues a frame, dropping the oldest one of its kind when that kind is full.
    void push(CaptureFrame frame);

    // Waits for a frame; `timeout` of none waits for ever. Fails with Timeout only.
    common::RecvResult<CaptureFrame> pop(std::optional<std::chrono::nanoseconds> timeout);

    std::size_t size() const;
    std::size_t images() const;
    std::uint64_t pushed() const;
    std::uint64_t dropped() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<CaptureFrame> frames_;
    std::shared_ptr<FramePool> pool_;
    std::uint64_t pushed_ = 0;
    std::uint64_t dropped_ = 0;
};

}  // namespace trevolt
