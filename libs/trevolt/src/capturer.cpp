/*
 * Gives callers a thin front to `CaptureEngine` and puts its errors into words. `create` checks
 * for support and builds the engine, `start` and `stop` run its session, and `next_frame` takes
 * images and sound from the one queue that the session and recording threads fill.
 */
#include "trevolt/capturer.hpp"

#include "engine.hpp"

namespace trevolt {

std::string_view text(CaptureBuildError error) {
    return error == CaptureBuildError::NotSupported ? "NotSupported" : "PermissionNotGranted";
}

std::string_view text(SessionEnd end) { return end == SessionEnd::TargetClosed ? "Target closed" : "Display lost"; }

// `CreateError` holds either a build error or an audio error, so the `get` below cannot miss once
// the first test fails.
std::string text(const CreateError& error) {
    if (const auto* build = std::get_if<CaptureBuildError>(&error)) return std::string(text(*build));
    return std::get<AudioError>(error).text();
}

std::string StartError::text() const {
    std::string out;
    switch (kind) {
        case Kind::NoDisplay: out = "No display"; break;
        case Kind::TargetNotFound: out = "Target not found"; break;
        case Kind::Unsupported: out = "Capture not supported"; break;
        case Kind::AlreadyStarted: out = "Already started"; break;
        case Kind::Thread: out = "Failed to spawn capture thread"; break;
    }
    // A detail of "DP-1" gives "Target not found: DP-1"; without one the colon is left out too.
    if (!detail.empty()) out += ": " + detail;
    return out;
}

common::Expected<ScreenCapturer, CreateError> ScreenCapturer::create(CaptureOptions options, CaptureSeams seams) {
    auto supported = capture_supported();
    // A support check that itself fails counts as not supported.
    if (!supported || !*supported) return CreateError{CaptureBuildError::NotSupported};
    auto engine = CaptureEngine::create(std::move(options), std::move(seams));
    // Only the audio recorder can fail here; the screen is first opened in `start`.
    if (!engine) return CreateError{engine.error()};
    return ScreenCapturer(std::move(engine).value());
}

ScreenCapturer::ScreenCapturer(std::unique_ptr<CaptureEngine> engine) : engine_(std::move(engine)) {}
// A moved-from capturer has no engine, so it may only be assigned to or destroyed.
ScreenCapturer::ScreenCapturer(ScreenCapturer&&) noexcept = default;
ScreenCapturer& ScreenCapturer::operator=(ScreenCapturer&&) noexcept = default;
ScreenCapturer::~ScreenCapturer() = default;

common::Expected<void, StartError> ScreenCapturer::start() { return engine_->start(); }
void ScreenCapturer::stop() { engine_->stop(); }

common::RecvResult<CaptureFrame> ScreenCapturer::next_frame() { return engine_->frames().pop(std::nullopt); }
common::RecvResult<CaptureFrame> ScreenCapturer::next_frame(std::chrono::nanoseconds timeout) {
    return engine_->frames().pop(timeout);
}

// Empty while the session runs, and still empty if `stop` ended it: only a closed target or a lost
// display stores a reason.
std::optional<SessionEnd> ScreenCapturer::session_end() const { return engine_->session_end(); }
const std::shared_ptr<FramePool>& ScreenCapturer::frame_pool() const { return engine_->frame_pool(); }
std::size_t ScreenCapturer::queued_frames() const { return engine_->frames().images(); }
std::uint64_t ScreenCapturer::frames_delivered() const { return engine_->frames().pushed(); }
std::uint64_t ScreenCapturer::looks() const { return engine_->looks(); }
const CaptureOptions& ScreenCapturer::options() const { return engine_->options(); }

}  // namespace trevolt
