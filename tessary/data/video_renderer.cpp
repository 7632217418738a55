#include "tessary/data/video_renderer.hpp"

#include <pthread.h>

#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/print.hpp"
#include "tessary/data/failure_line.hpp"
#include "trevolt/capturer.hpp"
#include "trevolt/convert.hpp"

namespace tessary::data {

namespace {
constexpr std::string_view kLogTarget = "tessary::data::video_renderer";
}  // namespace

// ---- the slot --------------------------------------------------------------------------------

std::optional<CapturedFrame> FrameSlot::put(CapturedFrame frame) {
    std::lock_guard lock(mutex_);
    std::optional<CapturedFrame> replaced = std::move(frame_);
    frame_ = std::move(frame);
    return replaced;
}

std::optional<CapturedFrame> FrameSlot::take() {
    std::lock_guard lock(mutex_);
    std::optional<CapturedFrame> out = std::move(frame_);
    frame_.reset();
    return out;
}

void FrameSlot::give_back(common::ByteBuffer bytes) {
    if (bytes.capacity() == 0) return;
    {
        std::lock_guard lock(mutex_);
        if (given_back_.size() < kGivenBackLimit) {
            given_back_.push_back(std::move(bytes));
            return;
        }
    }
    // Nobody collects: freed here, outside the lock.
}

void FrameSlot::collect_given_back(std::vector<common::ByteBuffer>& out) {
    out.clear();
    std::lock_guard lock(mutex_);
    given_back_.swap(out);
}

// ---- the capture package as the seam's real side ------------------------------------------------

namespace {

class PackageSession final : public CaptureSession {
public:
    explicit PackageSession(trevolt::ScreenCapturer capturer) : capturer_(std::move(capturer)) {}

    common::Expected<void, std::string> start() override {
        auto started = capturer_.start();
        if (!started) return started.error().text();
        return {};
    }
    common::RecvResult<trevolt::CaptureFrame> next_frame(std::chrono::nanoseconds timeout) override {
        return capturer_.next_frame(timeout);
    }
    bool ended() const override { return capturer_.session_ended(); }
    void stop() override { capturer_.stop(); }
    std::shared_ptr<trevolt::FramePool> frame_pool() const override { return capturer_.frame_pool(); }

private:
    trevolt::ScreenCapturer capturer_;
};

}  // namespace

CaptureFactory CaptureFactory::system() {
    return {
        [] { return trevolt::list_targets(); },
        [](const trevolt::CaptureOptions& options) -> common::Expected<std::unique_ptr<CaptureSession>, std::string> {
            auto created = trevolt::ScreenCapturer::create(options);
            if (!created) return trevolt::text(created.error());
            return std::unique_ptr<CaptureSession>(std::make_unique<PackageSession>(std::move(created).value()));
        },
    };
}

// ---- target and options -------------------------------------------------------------------------

std::optional<trevolt::CaptureTarget> find_capture_target(const corvell::RenderingWindow& source,
                                                          const std::vector<trevolt::CaptureTarget>& targets) {
    for (const auto& target : targets) {
        if (target.info.target_id == source.id || target.info.title == source.name) return target;
    }
    return std::nullopt;
}

trevolt::CaptureOptions capture_options(const corvell::RenderingWindow& source, const trevolt::CaptureTarget& target) {
    trevolt::CaptureOptions options;
    options.target = target;
    options.source_id = source.id;
    options.fps = corvell::value(source.properties.capture_fps);
    options.show_cursor = true;
    options.show_border = false;
    options.capture_audio = false;
    options.pixel_format = screen_capture_pixel_format;
    // The two size-class enumerations are numbered alike.
    options.resolution = static_cast<trevolt::OutputResolution>(source.properties.capture_resolution);
    return options;
}

// ---- conversion ---------------------------------------------------------------------------------

namespace {

std::uint32_t side(std::int32_t v) { return v > 0 ? static_cast<std::uint32_t>(v) : 0u; }

// Whole 4-byte pixels only: a ragged tail is dropped.
void whole_pixels(common::ByteBuffer& data) { data.resize(data.size() / 4 * 4); }

const char* kind_name(const trevolt::ImageFrame& frame) {
    constexpr const char* names[] = {"YUVFrame", "RGB", "RGBx", "XBGR", "BGRx", "BGR0", "BGRA"};
    return names[frame.index()];
}

}  // namespace

std::optional<CapturedFrame> convert_frame(trevolt::ImageFrame frame, std::uint8_t pixel_format) {
    if (auto* bgra = std::get_if<trevolt::BGRAFrame>(&frame)) {
        CapturedFrame out{std::move(bgra->data), side(bgra->width), side(bgra->height)};
        whole_pixels(out.data);
        // Asked for in the image's order, the bytes stay as they are; otherwise they come as
        // red, green, blue, alpha and red and blue change places, in place.
        if (pixel_format != trevolt::kPixelFormatBgra) trevolt::swap_red_blue(out.data);
        return out;
    }
    if (auto* bgrx = std::get_if<trevolt::BGRxFrame>(&frame)) {
        CapturedFrame out{std::move(bgrx->data), side(bgrx->width), side(bgrx->height)};
        whole_pixels(out.data);
        for (std::size_t i = 3; i < out.data.size(); i += 4) out.data[i] = 0xFF;
        return out;
    }
    if (auto* bgr = std::get_if<trevolt::BGRFrame>(&frame)) {
        CapturedFrame out{common::ByteBuffer(), side(bgr->width), side(bgr->height)};
        const std::size_t pixels = bgr->data.size() / 3;
        out.data.resize(pixels * 4);
        for (std::size_t p = 0; p < pixels; ++p) {
            out.data[p * 4] = bgr->data[p * 3];
            out.data[p * 4 + 1] = bgr->data[p * 3 + 1];
            out.data[p * 4 + 2] = bgr->data[p * 3 + 2];
            out.data[p * 4 + 3] = 0xFF;
        }
        return out;
    }
    // The kind and size only: the frame's bytes would make a line of megabytes.
    const auto size = std::visit([](const auto& f) { return std::make_pair(f.width, f.height); }, frame);
    common::print_line("Unhandled Frame {} ({} x {})", kind_name(frame), size.first, size.second);
    return std::nullopt;
}

// ---- the thread ----------------------------------------------------------------------------------

namespace {

// Where a capture thread's spent buffers go: to the pool when they fit the frames grabbed
// now, else freed (on this thread, never the engine's). A buffer of another size (grabbed
// before the monitor or window was resized) would only take a spare's place in the pool.
class SpentBuffers {
public:
    explicit SpentBuffers(std::shared_ptr<trevolt::FramePool> pool) : pool_(std::move(pool)) {
        collected_.reserve(FrameSlot::kGivenBackLimit);
    }

    void frame_size(std::size_t bytes) { frame_bytes_ = bytes; }

    void recycle(common::ByteBuffer bytes) {
        if (pool_ && bytes.size() == frame_bytes_) pool_->give_back(std::move(bytes));
    }

    void collect(FrameSlot& slot) {
        slot.collect_given_back(collected_);
        for (auto& bytes : collected_) recycle(std::move(bytes));
        collected_.clear();
    }

private:
    std::shared_ptr<trevolt::FramePool> pool_;
    std::vector<common::ByteBuffer> collected_;
    std::size_t frame_bytes_ = 0;
};

}  // namespace

void screen_capture_thread(std::string friendly_name, trevolt::CaptureOptions options, const CaptureFactory& factory,
                           std::shared_ptr<FrameSlot> slot, std::shared_ptr<std::atomic<bool>> stop) {
    auto created = factory.create(options);
    if (!created) {
        print_failure(kLogTarget, "Failed to build capturer: {}", created.error());
        return;
    }
    CaptureSession& session = **created;
    if (auto started = session.start(); !started) {
        print_failure(kLogTarget, "Failed to start screen capture for monitor: {}: {}", friendly_name, started.error());
        return;
    }
    common::print_line("Started screen capture for monitor: {}", friendly_name);
    SpentBuffers spent(session.frame_pool());
    while (!stop->load()) {
        auto next = session.next_frame(frame_wait);
        spent.collect(*slot);
        if (!next) {
            if (next.error() == common::RecvError::Timeout) {
                // A closed window or a lost display sends nothing more: nothing to wait for.
                if (session.ended()) break;
                continue;
            }
            // The capture can deliver nothing any more; asking again would only spin.
            print_failure(kLogTarget, "Failed to get next frame: RecvError");
            break;
        }
        auto* image = std::get_if<trevolt::ImageFrame>(&*next);
        if (image == nullptr) continue;  // sound: not asked for
        if (auto converted = convert_frame(std::move(*image), options.pixel_format)) {
            spent.frame_size(converted->data.size());
            // An unread older frame comes back and goes to the pool, outside the slot's lock.
            if (auto replaced = slot->put(std::move(*converted))) spent.recycle(std::move(replaced->data));
        }
    }
    common::print_line("Stopping screen capture for monitor: {}", friendly_name);
    session.stop();
    // What the engine gave back meanwhile is freed here rather than on its thread.
    spent.collect(*slot);
}

// ---- the owner ----------------------------------------------------------------------------------

ScreenCaptures::ScreenCaptures(CaptureFactory factory, ThreadStarter start_thread)
    : factory_(std::make_shared<const CaptureFactory>(std::move(factory))), start_thread_(std::move(start_thread)) {
    if (!start_thread_) start_thread_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
}

ScreenCaptures::~ScreenCaptures() {
    for (auto& t : threads_) t.stop->store(true);
    for (auto& t : threads_) {
        if (t.thread.joinable()) t.thread.join();
    }
}

const std::vector<trevolt::CaptureTarget>& ScreenCaptures::list_targets() {
    if (targets_) return *targets_;
    auto targets = factory_->list_targets();
    if (!targets) {
        print_failure(kLogTarget, "Failed to list capture targets: {}", trevolt::text(targets.error()));
        return targets_.emplace();
    }
    return targets_.emplace(std::move(targets).value());
}

void ScreenCaptures::start_for(const VideoRenderer& renderer, const corvell::RenderingWindow& source,
                               const trevolt::CaptureTarget& target) {
    collect_ended();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    try {
        auto thread = start_thread_([factory = factory_, name = source.friendly_name,
                                     options = capture_options(source, target), slot = renderer.latest_frame,
                                     stop = renderer.stop, ended]() mutable {
            pthread_setname_np(pthread_self(), "tessary-capture");
            screen_capture_thread(std::move(name), std::move(options), *factory, std::move(slot), std::move(stop));
            ended->store(true);
        });
        threads_.push_back({std::move(thread), renderer.stop, std::move(ended)});
    } catch (const std::system_error& error) {
        // Out of threads (too many of everything on this machine): this screen stays grey,
        // the others go on.
        common::print_line("Failed to start screen capture for monitor: {}: {}", source.friendly_name, error.what());
    }
}

VideoRenderer ScreenCaptures::start(ostrel::Handle<ostrel::Image> image, const corvell::RenderingWindow& source,
                                    const std::optional<trevolt::CaptureTarget>& target) {
    VideoRenderer renderer;
    renderer.image = image;
    renderer.aspect_ratio = static_cast<float>(source.width) / static_cast<float>(source.height);
    // Without a target nothing is captured: capturing something else in its place (the
    // primary display, say) could show what the user never chose to show.
    if (target) start_for(renderer, source, *target);
    return renderer;
}

void ScreenCaptures::collect_ended() {
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (!it->ended->load()) {
            ++it;
            continue;
        }
        it->thread.join();  // it has returned already: this does not wait
        it = threads_.erase(it);
    }
}

}  // namespace tessary::data
