#pragma once
// Pixel buffers of one capture session, used again and again. A frame is megabytes (8 MB at
// 1080p, 33 MB at 2160p); making a new one per grab costs an allocation, the kernel's fresh
// pages and a fill with zeros before the pixels are even written, every frame, on every
// screen. The session takes its buffers from here instead, and whoever is done with a
// frame's bytes (the frame queue when it drops an old frame, the screen once the bytes are
// shown) gives them back.
//
// A session that grabs through shared memory keeps segments here: each buffer is a segment
// the X server writes into, so a frame's bytes are never copied out of one. Buffers of other
// memory (plain heap bytes) serve sessions that cannot share memory with the server.
//
// Shared between the session thread and the frame's readers: every call is thread-safe and
// holds the lock only to move a buffer in or out, never to allocate or free one.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/byte_buffer.hpp"
#include "trevolt/frame.hpp"

namespace trevolt {

class FramePool {
public:
    // Enough to keep every buffer of a session whose reader keeps up (one being grabbed, two
    // queued, one being read: with the one being grabbed always out, up to three come back
    // at once), so that a reader that falls behind for a moment costs no new buffers later;
    // buffers beyond that were made for a reader that holds on to frames, and go.
    static constexpr std::size_t kDefaultSpares = 3;

    explicit FramePool(std::size_t max_spares = kDefaultSpares) : max_spares_(max_spares) {
        spares_.reserve(max_spares);
    }

    // A buffer of exactly `bytes` bytes. Its content is whatever it held before: the caller
    // writes every byte. A kept buffer of that size is preferred; then one that can hold it
    // without moving; only when none is kept is a new one made.
    common::ByteBuffer take(std::size_t bytes);

    // A kept buffer of `maker`'s memory (`ByteBuffer::maker`) that holds `bytes`, cut to that
    // size, the exact size preferred; empty when none is kept, and the caller makes one. Kept
    // buffers of other memory are let go on the way: they would only hold the place of one
    // the maker can use.
    common::ByteBuffer take_made_by(const void* maker, std::size_t bytes);

    // Keeps `buffer` for a later `take`, or frees it when enough are kept already. Empty
    // buffers are not kept.
    void give_back(common::ByteBuffer buffer);
    // The pixel bytes of `frame`, given back.
    void give_back(ImageFrame frame);

    std::size_t spares() const;          // buffers kept now
    std::uint64_t buffers_made() const;  // `take`s that found nothing to use again

private:
    mutable std::mutex mutex_;
    std::vector<common::ByteBuffer> spares_;
    std::size_t max_spares_;
    std::uint64_t made_ = 0;
};

}  // namespace trevolt
