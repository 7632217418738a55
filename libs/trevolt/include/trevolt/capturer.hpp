#pragma once
// Capture of one display or window as a stream of frames.
//
//     auto capturer = trevolt::ScreenCapturer::create(options);   // or a CreateError
//     if (auto started = capturer->start(); !started) ...          // a StartError
//     auto frame = capturer->next_frame(std::chrono::milliseconds(500));
//     ...                                                          // show the bytes, then
//     capturer->frame_pool()->give_back(std::move(bytes));         // let the next grab reuse them
//     capturer->stop();
//
// `start` runs a session thread that owns its own X connection and looks at the target
// `options.fps` times a second; it grabs only when the picture changed since its last frame
// (the X server's DAMAGE reports, the pointer over it), so a still target sends one frame and
// then none until it changes; on a server without DAMAGE every look grabs, and a grab equal to
// the last frame's picture (the pointer where it was) is no frame either. Frames wait in a
// queue that keeps only the newest two. A frame's bytes are the shared-memory segment the
// server grabbed into. A captured window that closes ends the session with the line "Closed"
// on standard output. A captured monitor that is resized is followed (frames take its new
// size). One that is removed (unplugged, asleep, or missing for a moment while RandR changes
// it) sends no frames, with the line "Monitor <name> is gone: its screen keeps its last
// picture", and the session waits for it on its connection; when a monitor of that name is
// there again, frames come again, with the line "Monitor <name> is back: its screen shows it
// again". An X server that goes away ends the session (the connection logs that once).
// Frames then stop, and `session_end` says why. `stop` (and the destructor) end the session
// thread and join it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "common/channel.hpp"
#include "common/expected.hpp"
#include "trevolt/audio.hpp"
#include "trevolt/frame.hpp"
#include "trevolt/frame_pool.hpp"
#include "trevolt/options.hpp"

namespace trevolt {

enum class CaptureBuildError : std::uint8_t { NotSupported, PermissionNotGranted };

// "NotSupported", "PermissionNotGranted".
std::string_view text(CaptureBuildError error);

// Why `create` failed: the capture cannot run here, or the requested audio cannot.
using CreateError = std::variant<CaptureBuildError, AudioError>;
std::string text(const CreateError& error);

// Why a running session ended on its own.
enum class SessionEnd : std::uint8_t {
    TargetClosed,  // the captured window was destroyed
    DisplayLost,   // the X server went away
};

// "Target closed", "Display lost".
std::string_view text(SessionEnd end);

struct StartError {
    enum class Kind : std::uint8_t {
        NoDisplay,       // the X display cannot be opened
        TargetNotFound,  // no such monitor, or the window is gone
        Unsupported,     // the server or the target's pixels cannot be captured
        AlreadyStarted,
        Thread,  // the session thread could not be made
    };
    Kind kind = Kind::NoDisplay;
    std::string detail;
    std::string text() const;
};

// The session's sense of time, so that tests can pace grabs without waiting.
class SessionClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~SessionClock() = default;
    virtual TimePoint now() = 0;
    // Waits until `deadline`; false when `stop` was requested first.
    virtual bool wait_until(TimePoint deadline, std::stop_token stop) = 0;
};

std::shared_ptr<SessionClock> steady_session_clock();

// The next grab time after one at `previous`, seen at `now`: one period on, or, when the
// grab overran, the next slot of the same grid, so a slow grab drops slots instead of
// bunching the frames that follow.
SessionClock::TimePoint next_grab_time(SessionClock::TimePoint previous, SessionClock::TimePoint now,
                                       std::chrono::nanoseconds period);

// What a capturer is built with besides its options.
struct CaptureSeams {
    std::shared_ptr<SessionClock> clock;  // none: the steady clock
    std::shared_ptr<AudioBackend> audio;  // none: PulseAudio, made only when audio is asked for
    // Where the session takes the buffers of its frames from; none: a pool of its own
    // (`frame_pool()`). A reader that keeps frames elsewhere can make the pool first and
    // hand it in here, so the place the bytes end up knows where to give them back.
    std::shared_ptr<FramePool> frame_pool{};
};

class CaptureEngine;

class ScreenCapturer {
public:
    static common::Expected<ScreenCapturer, CreateError> create(CaptureOptions options, CaptureSeams seams = {});

    ScreenCapturer(ScreenCapturer&&) noexcept;
    ScreenCapturer& operator=(ScreenCapturer&&) noexcept;
    ~ScreenCapturer();  // stops a running session and joins its thread

    // Opens the session's connection, finds the target and starts grabbing. Nothing is
    // grabbed after a failure.
    common::Expected<void, StartError> start();
    // Ends the session and joins its thread; harmless when it is not running.
    void stop();

    // Waits for a frame for as long as it takes (a closed target makes that for ever).
    common::RecvResult<CaptureFrame> next_frame();
    // Waits at most `timeout`; fails with RecvError::Timeout.
    common::RecvResult<CaptureFrame> next_frame(std::chrono::nanoseconds timeout);

    // The session ended on its own: its window closed, or the display went away.
    bool session_ended() const { return session_end().has_value(); }
    // Why it did; nothing while it runs, or when only `stop` ended it.
    std::optional<SessionEnd> session_end() const;
    // The pool the session's frame buffers come from. Giving a frame's bytes back here once
    // they are used (shown, or copied away) lets the next grab write into them: no
    // allocation and no zero fill per frame. Bytes never given back are simply freed.
    const std::shared_ptr<FramePool>& frame_pool() const;

    std::size_t queued_frames() const;
    std::uint64_t frames_delivered() const;  // queued since creation, read or dropped
    // Times the session looked at its source, at `options.fps`. A look grabs only when
    // something was drawn into the source, or the pointer moved over it, since the last
    // frame (the first look always does): a still source makes no frames, and costs no grab.
    // Without DAMAGE every look grabs, and sends a frame only when the grab differs from the
    // last frame's picture or the pointer moved over it. After a look that found nothing new
    // the next comes when the server reports something, or 50 ms later.
    std::uint64_t looks() const;
    const CaptureOptions& options() const;

private:
    explicit ScreenCapturer(std::unique_ptr<CaptureEngine> engine);
    std::unique_ptr<CaptureEngine> engine_;
};

}  // namespace trevolt
