#include "trevolt/frame_pool.hpp"

#include <iterator>
#include <type_traits>
#include <variant>

namespace trevolt {

common::ByteBuffer FramePool::take(std::size_t bytes) {
    common::ByteBuffer buffer;
    {
        std::lock_guard lock(mutex_);
        // The latest given back first: its bytes are the likeliest to be in the cache still.
        auto pick = spares_.end();
        for (auto it = spares_.rbegin(); it != spares_.rend(); ++it) {
            if (it->size() == bytes) {
                pick = std::prev(it.base());
                break;
            }
        }
        if (pick == spares_.end()) {
            // The smallest that holds it; failing that, any, so that buffers of a size no
            // longer grabbed (a window that was resized) leave the pool one by one.
            pick = spares_.end();
            for (auto it = spares_.begin(); it != spares_.end(); ++it) {
                if (it->capacity() >= bytes && (pick == spares_.end() || it->capacity() < pick->capacity())) pick = it;
            }
            if (pick == spares_.end() && !spares_.empty()) pick = spares_.begin();
        }
        if (pick != spares_.end()) {
            buffer = std::move(*pick);
            spares_.erase(pick);
        }
        if (buffer.capacity() < bytes) ++made_;
    }
    if (buffer.capacity() < bytes) {
        // Free the small one first rather than have the vector copy its bytes across.
        buffer = common::ByteBuffer();
    }
    buffer.resize(bytes);  // no fill when the buffer had this size already
    return buffer;
}

common::ByteBuffer FramePool::take_made_by(const void* maker, std::size_t bytes) {
    common::ByteBuffer buffer;
    std::vector<common::ByteBuffer> foreign;
    {
        std::lock_guard lock(mutex_);
        for (auto it = spares_.begin(); it != spares_.end();) {
            if (it->maker() == maker) {
                ++it;
                continue;
            }
            foreign.push_back(std::move(*it));
            it = spares_.erase(it);
        }
        // The exact size first, the latest given back among those; else the smallest that holds it.
        auto pick = spares_.end();
        for (auto it = spares_.begin(); it != spares_.end(); ++it) {
            if (it->capacity() < bytes) continue;
            if (pick == spares_.end() || it->size() == bytes ||
                (pick->size() != bytes && it->capacity() < pick->capacity())) {
                pick = it;
            }
        }
        if (pick != spares_.end()) {
            buffer = std::move(*pick);
            spares_.erase(pick);
        } else {
            ++made_;
        }
    }
    // `foreign` (megabytes each) is freed here, outside the lock.
    if (buffer.capacity() >= bytes) buffer.resize(bytes);
    return buffer;
}

void FramePool::give_back(common::ByteBuffer buffer) {
    if (buffer.capacity() == 0) return;
    {
        std::lock_guard lock(mutex_);
        if (spares_.size() < max_spares_) {
            spares_.push_back(std::move(buffer));
            return;
        }
    }
    // One too many: freed here, outside the lock.
}

void FramePool::give_back(ImageFrame frame) {
    std::visit(
        [this](auto& f) {
            if constexpr (std::is_base_of_v<PackedFrame, std::decay_t<decltype(f)>>) give_back(std::move(f.data));
        },
        frame);
}

std::size_t FramePool::spares() const {
    std::lock_guard lock(mutex_);
    return spares_.size();
}

std::uint64_t FramePool::buffers_made() const {
    std::lock_guard lock(mutex_);
    return made_;
}

}  // namespace trevolt
