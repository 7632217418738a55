#pragma once
// The capture side of a virtual screen: one thread per screen pulls frames from the capture
// package and keeps only the newest in the screen's slot, where the engine's texture update
// takes it from. The slot and the stop flag are the only things the two sides share.
//
// A frame's buffer goes round rather than being made and freed per frame (8 MB at 1080p):
// the capture takes it from its session's frame pool, the engine swaps it into the screen's
// image, and the image's former pixels go back through the slot to the capture thread,
// which gives them to its pool for a later grab. Neither side allocates, fills or frees a
// frame in the steady state, and the engine thread never frees one at all.
//
// Threads are owned by `ScreenCaptures`, an engine resource: stopping a screen only raises
// its flag, and the thread, which waits for frames at most `frame_wait` at a time, ends by
// itself soon after, whether frames still come or not. Dropping the resource (the app
// ending) stops and joins every thread, so none outlives the program's world.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glm/vec2.hpp>

#include "common/byte_buffer.hpp"
#include "common/channel.hpp"
#include "common/expected.hpp"
#include "corvell/records/rendering_window.hpp"
#include "ostrel/render/assets.hpp"
#include "ostrel/render/image.hpp"
#include "trevolt/frame.hpp"
#include "trevolt/frame_pool.hpp"
#include "trevolt/options.hpp"
#include "trevolt/targets.hpp"

namespace tessary::data {

// One picture as the capture thread hands it over: 4 bytes per pixel in the byte order of
// the screen's image (`screen_texture_format`), rows top to bottom without gaps.
struct CapturedFrame {
    common::ByteBuffer data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The format of every screen's image. The capture is asked for frames in this byte order,
// so a frame's bytes go to the texture as they are.
inline constexpr ostrel::TextureFormat screen_texture_format = ostrel::TextureFormat::Bgra8UnormSrgb;
inline constexpr std::uint8_t screen_capture_pixel_format = trevolt::kPixelFormatBgra;

// The newest-frame slot, and the way back for the bytes the engine is done with. The lock is
// held only to exchange a frame or a buffer, never while one is converted, copied or freed.
class FrameSlot {
public:
    // Buffers waiting to go back at most. A capture thread collects them before every frame
    // it puts in, so two is the most it meets; more means it no longer collects (it ended).
    static constexpr std::size_t kGivenBackLimit = 4;

    FrameSlot() { given_back_.reserve(kGivenBackLimit); }

    // Puts `frame` in; hands back the unread frame it replaced, for the caller to reuse or free.
    std::optional<CapturedFrame> put(CapturedFrame frame);
    // Takes the frame out, leaving the slot empty.
    std::optional<CapturedFrame> take();

    // Pixel bytes the reader is done with (an image's former pixels), for the capture thread
    // to use again. Empty buffers are ignored; past `kGivenBackLimit` waiting, `bytes` is
    // freed here.
    void give_back(common::ByteBuffer bytes);
    // The buffers given back since the last call, in place of what `out` held (cleared
    // first). The two lists swap their storage, so neither side allocates.
    void collect_given_back(std::vector<common::ByteBuffer>& out);

private:
    std::mutex mutex_;
    std::optional<CapturedFrame> frame_;
    std::vector<common::ByteBuffer> given_back_;
};

// The component that links a screen to its capture thread.
struct VideoRenderer {
    ostrel::Handle<ostrel::Image> image;  // the same image as the screen's `VideoRendererInfo`
    std::shared_ptr<FrameSlot> latest_frame = std::make_shared<FrameSlot>();
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    float aspect_ratio = 1.0f;  // the source's width / height
};

// ---- the capture seam ----------------------------------------------------------------------

// A capture as the screen's thread drives it: the capture package's, or a test's.
class CaptureSession {
public:
    virtual ~CaptureSession() = default;
    // Starts grabbing; the error says why it cannot.
    virtual common::Expected<void, std::string> start() = 0;
    // The next frame, waiting at most `timeout` (fails with Timeout).
    virtual common::RecvResult<trevolt::CaptureFrame> next_frame(std::chrono::nanoseconds timeout) = 0;
    // No frame will come any more (the captured window closed, the display went away).
    virtual bool ended() const = 0;
    virtual void stop() = 0;
    // Where the session takes its frames' buffers from, and where the screen's spent buffers
    // go back to; none: they are freed instead.
    virtual std::shared_ptr<trevolt::FramePool> frame_pool() const { return nullptr; }
};

struct CaptureFactory {
    std::function<common::Expected<std::vector<trevolt::CaptureTarget>, trevolt::TargetError>()> list_targets;
    // Builds a capture; the error is the capture package's name for what failed
    // ("NotSupported").
    std::function<common::Expected<std::unique_ptr<CaptureSession>, std::string>(const trevolt::CaptureOptions&)> create;

    // The capture package on this desktop.
    static CaptureFactory system();
};

// ---- choosing and configuring the capture --------------------------------------------------

// The first target, in list order, whose id is the source's `id` or whose title is the
// source's `name` exactly; none when no target is either.
std::optional<trevolt::CaptureTarget> find_capture_target(const corvell::RenderingWindow& source,
                                                          const std::vector<trevolt::CaptureTarget>& targets);

// What the screen asks of the capture for `target`: the source's frame rate and size class,
// the cursor drawn in, frames in the image's byte order.
trevolt::CaptureOptions capture_options(const corvell::RenderingWindow& source, const trevolt::CaptureTarget& target);

// A frame of the capture package as the slot takes it, or none (with the line "Unhandled
// Frame {}") for a kind without four bytes per pixel in reach. `pixel_format` is the one the
// capture was asked for: it says which byte order a `BGRA` frame carries.
std::optional<CapturedFrame> convert_frame(trevolt::ImageFrame frame, std::uint8_t pixel_format);

// ---- the threads -----------------------------------------------------------------------------

// How long a capture thread waits for a frame before it looks at its stop flag again.
inline constexpr std::chrono::milliseconds frame_wait{100};

// The body of one screen's capture thread: captures `target` with `options` into `slot`
// until `stop` is raised or the capture ends on its own, then stops the capture. Buffers
// the engine gave back through `slot`, and frames it never took, go to the capture's frame
// pool when their size is the one grabbed now; others (grabbed before a resize) are freed.
void screen_capture_thread(std::string friendly_name, trevolt::CaptureOptions options, const CaptureFactory& factory,
                           std::shared_ptr<FrameSlot> slot, std::shared_ptr<std::atomic<bool>> stop);

// Starts `body` on a thread of its own, or throws std::system_error when the system gives no
// thread (as std::thread does).
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

// The engine resource that starts capture threads and owns them.
class ScreenCaptures {
public:
    // `start_thread`: none starts plain threads.
    explicit ScreenCaptures(CaptureFactory factory = CaptureFactory::system(), ThreadStarter start_thread = {});
    ScreenCaptures(ScreenCaptures&&) noexcept = default;
    ScreenCaptures& operator=(ScreenCaptures&&) noexcept = delete;
    ~ScreenCaptures();  // raises every flag, then joins every thread

    // The capture targets. They are listed once and kept until `forget_targets`, so that many
    // screens made in one frame (a burst from the companion) ask the desktop once; a listing
    // that fails is printed and counts as none.
    const std::vector<trevolt::CaptureTarget>& list_targets();
    // The next `list_targets` lists the desktop afresh.
    void forget_targets() { targets_.reset(); }

    // Starts the capture thread of the screen `renderer` belongs to, capturing `source` from
    // `target`. A thread the system cannot give is that screen's error: one line, and the
    // screen stays as its image was made (grey).
    void start_for(const VideoRenderer& renderer, const corvell::RenderingWindow& source,
                   const trevolt::CaptureTarget& target);

    // The component for a new screen of `source` showing `image`, with its capture thread
    // started on `target`; without a target no thread starts and the screen stays as its
    // image was made (grey).
    VideoRenderer start(ostrel::Handle<ostrel::Image> image, const corvell::RenderingWindow& source,
                        const std::optional<trevolt::CaptureTarget>& target);

    // Threads not yet joined (running, or ended and not yet collected).
    std::size_t threads() const { return threads_.size(); }
    // Joins the threads that have ended; never waits for one still running.
    void collect_ended();

private:
    struct Thread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> stop;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    std::shared_ptr<const CaptureFactory> factory_;
    ThreadStarter start_thread_;
    std::optional<std::vector<trevolt::CaptureTarget>> targets_;
    std::vector<Thread> threads_;
};

// A screen made in this frame whose capture starts at the frame's end, if the screen is
// still there then: its picture at the capture size and its thread cost nothing for a
// screen that a burst of requests makes and removes again within one frame.
struct PendingCapture {
    VideoRenderer renderer;  // shares the screen's slot and stop flag
    corvell::RenderingWindow source;
    trevolt::CaptureTarget target;
    glm::uvec2 picture{0};  // the size of the grey picture the screen shows until its first frame
};

// The engine resource of the captures still to start.
struct PendingCaptures {
    std::vector<PendingCapture> starts;
};

}  // namespace tessary::data
