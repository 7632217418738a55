/*
 * Passes captured frames from a producer to a consumer that may lag behind, so that neither memory
 * nor delay grows without limit. Each kind of frame has its own capacity, and a full kind loses
 * its oldest frame, so a burst of sound cannot push out pictures. Arrival order is kept across
 * both kinds. The frames and both counters share one mutex; a push wakes one waiting pop.
 */
#include "trevolt/frame_queue.hpp"

#include <algorithm>

namespace trevolt {

void FrameQueue::push(CaptureFrame frame) {
    std::optional<CaptureFrame> dropped;
    {
        std::lock_guard lock(mutex_);
        const auto kind = frame.index();
        const std::size_t capacity = kind == 0 ? kImageCapacity : kAudioCapacity;
        std::size_t same = 0;
        // One push adds one frame, so removing a single frame of that kind is enough to stay
        // within its capacity.
        for (const auto& f : frames_) same += f.index() == kind;
        if (same >= capacity) {
            const auto oldest = std::find_if(frames_.begin(), frames_.end(),
                                             [&](const auto& f) { return f.index() == kind; });
            dropped = std::move(*oldest);
            frames_.erase(oldest);
            ++dropped_;
        }
        frames_.push_back(std::move(frame));
        ++pushed_;
    }
    ready_.notify_one();
    // `dropped` (megabytes of pixels) goes back to the pool, or is freed, outside the lock.
    if (pool_ && dropped && dropped->index() == 0) pool_->give_back(std::get<ImageFrame>(std::move(*dropped)));
}

common::RecvResult<CaptureFrame> FrameQueue::pop(std::optional<std::chrono::nanoseconds> timeout) {
    std::unique_lock lock(mutex_);
    // Checked again after every wake-up, so a spurious one cannot reach front() on an empty queue.
    const auto has_frame = [this] { return !frames_.empty(); };
    if (timeout) {
        if (!ready_.wait_for(lock, *timeout, has_frame)) {
            return common::RecvResult<CaptureFrame>::failed(common::RecvError::Timeout);
        }
    } else {
        ready_.wait(lock, has_frame);
    }
    auto result = common::RecvResult<CaptureFrame>::received(std::move(frames_.front()));
    frames_.pop_front();
    return result;
}

std::size_t FrameQueue::size() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
}

std::size_t FrameQueue::images() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(frames_.begin(), frames_.end(), [](const auto& f) { return f.index() == 0; }));
}

std::uint64_t FrameQueue::pushed() const {
    std::lock_guard lock(mutex_);
    return pushed_;
}

std::uint64_t FrameQueue::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

}  // namespace trevolt
