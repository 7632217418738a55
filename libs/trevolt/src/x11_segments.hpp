#pragma once
// Frame buffers that are MIT-SHM segments attached to the session's X connection: the server
// grabs straight into a frame's own bytes, and the frame goes on to its reader without a
// copy out of shared memory. A buffer is one segment; the frame pool keeps them between
// grabs, so a session in its steady state makes none.
//
// A segment's bytes may end on any thread (the reader frees a frame, the pool lets a spare
// go). That thread only unmaps them; the server's side is detached by the session thread,
// which alone uses the connection, at its next grab. Segments are marked for removal as soon
// as both sides hold them, so none outlives the process.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/byte_buffer.hpp"
#include "trevolt/frame_pool.hpp"
#include "xlink/connection.hpp"

namespace trevolt::x11 {

class Segments {
public:
    // Grabs in `visual` at `depth`; none when frames cannot be shared this way (no MIT-SHM,
    // a remote server, pixels other than 32 bits).
    static std::unique_ptr<Segments> open(xlink::Connection& c, Visual* visual, int depth);
    ~Segments();
    Segments(const Segments&) = delete;
    Segments& operator=(const Segments&) = delete;

    // A buffer of width x height x 4 bytes for the next grab: a kept segment of this
    // session's from `pool`, else a new one; empty when no segment can be made.
    common::ByteBuffer take(FramePool& pool, unsigned width, unsigned height);

    // Reads the area of `buffer`'s size (`take`'s width and height) at `x`, `y` of
    // `drawable` into `buffer`. False on an X error, which `error` then holds.
    bool read(Drawable drawable, int x, int y, common::ByteBuffer& buffer, std::optional<xlink::XError>& error);

    // Segments made since the session started, for tests and benchmarks.
    std::size_t made() const { return made_; }

private:
    struct Retired {
        std::mutex mutex;
        bool open = true;
        std::vector<ShmSeg> segments;
    };
    class Segment;

    Segments(xlink::Connection& c, Visual* visual, int depth) : c_(c), visual_(visual), depth_(depth) {}
    bool fit_header(unsigned width, unsigned height);
    common::ByteBuffer make(std::size_t bytes);
    void detach_retired();

    xlink::Connection& c_;
    Visual* visual_;
    int depth_;
    XImage* header_ = nullptr;  // describes the pixels of every segment of its size
    XShmSegmentInfo info_{};    // the segment `header_` reads into now
    std::size_t made_ = 0;
    std::shared_ptr<Retired> retired_ = std::make_shared<Retired>();
};

}  // namespace trevolt::x11
