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
#include <X11/extensions/Xrender.h>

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

    // From now on reads of `drawable` have the server write blue, green, red and alpha 255
    // straight into the segment (a RENDER copy into a pixmap on the segment), where the
    // server can; false where it cannot, and reads stay as the server keeps the pixels.
    // For drawables whose pixels are blue, green, red and a spare byte in memory order.
    bool read_as_bgra(Drawable drawable, Visual* visual);

    // Reads the area of `buffer`'s size (`take`'s width and height) at `x`, `y` of
    // `drawable` into `buffer`. False on an X error, which `error` then holds. `bgra` tells
    // whether the bytes came as blue, green, red, alpha 255 (see `read_as_bgra`) rather than
    // as the server keeps them.
    bool read(Drawable drawable, int x, int y, common::ByteBuffer& buffer, std::optional<xlink::XError>& error,
              bool& bgra);

    // Segments made since the session started, for tests and benchmarks.
    std::size_t made() const { return made_; }

private:
    // What the server holds for a segment: the attachment, and the pixmap and picture made
    // on it for RENDER copies.
    struct ServerSide {
        ShmSeg segment = 0;
        Pixmap pixmap = 0;
        Picture picture = 0;
    };
    struct Retired {
        std::mutex mutex;
        bool open = true;
        std::vector<ServerSide> segments;
    };
    class Segment;

    Segments(xlink::Connection& c, Visual* visual, int depth) : c_(c), visual_(visual), depth_(depth) {}
    bool fit_header(unsigned width, unsigned height);
    common::ByteBuffer make(std::size_t bytes);
    void detach_retired();
    bool copy_as_bgra(Segment& segment, int x, int y, unsigned width, unsigned height,
                      std::optional<xlink::XError>& error);

    xlink::Connection& c_;
    Visual* visual_;
    int depth_;
    XImage* header_ = nullptr;  // describes the pixels of every segment of its size
    XShmSegmentInfo info_{};    // the segment `header_` reads into now
    std::size_t made_ = 0;
    Picture source_ = 0;  // the drawable as a RENDER picture, for `read_as_bgra`
    XRenderPictFormat* argb_ = nullptr;
    std::shared_ptr<Retired> retired_ = std::make_shared<Retired>();
};

}  // namespace trevolt::x11
