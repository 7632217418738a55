#pragma once
// Grabs of one display or window on the session's own X connection.

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <variant>

#include "trevolt/capturer.hpp"
#include "trevolt/frame.hpp"
#include "trevolt/frame_pool.hpp"

namespace trevolt::x11 {

// A grab that gave nothing this time (an unmapped window) but may give a frame later.
struct Skipped {};
// Nothing was drawn into the source and the pointer did not move over it since the last
// frame: that frame still shows it, and nothing was grabbed.
struct Unchanged {};
// The target is gone for good: its window was destroyed.
struct Closed {};
// The monitor is not there (removed, unplugged, or missing for a moment while RandR changes
// it): nothing was grabbed. Looks go on, and grab it again once a monitor of its name is back.
struct MonitorGone {};
// The X server went away under the session.
struct DisplayLost {};
// The crop could not be read: it lies off the source, or the server refused the read.
struct CropFailed {};

using GrabOutcome = std::variant<BGRAFrame, Skipped, Unchanged, Closed, MonitorGone, DisplayLost, CropFailed>;

class Grabber {
public:
    // Opens the connection and prepares the target of `options` (the primary display when it
    // names none). Frames are written into buffers from `pool`.
    static common::Expected<std::unique_ptr<Grabber>, StartError> open(const CaptureOptions& options,
                                                                       std::shared_ptr<FramePool> pool);
    virtual ~Grabber() = default;
    virtual GrabOutcome grab() = 0;
    // After a look that found nothing new: waits until the server reports something that may
    // change the picture (damage, pointer, monitors), `longest` has passed or `stop` is
    // requested. False once stopped. Without such reports it returns at once, and the next
    // look comes at the period.
    virtual bool wait_for_news(std::chrono::milliseconds longest, std::stop_token stop) {
        (void)longest;
        return !stop.stop_requested();
    }
    // After a look that found the monitor gone: waits until the server reports anything, it
    // is time to look for the monitor again anyway, or `stop` is requested. False once
    // stopped.
    virtual bool wait_for_monitor(std::stop_token stop) { return !stop.stop_requested(); }
};

}  // namespace trevolt::x11
