#pragma once
// What a capturer owns: its options, its frame queue, the session thread while it runs and,
// with audio, the recording thread.

#include <atomic>
#include <memory>
#include <thread>

#include "audio_recorder.hpp"
#include "trevolt/capturer.hpp"
#include "trevolt/frame_queue.hpp"

namespace trevolt {

class CaptureEngine {
public:
    static Result<std::unique_ptr<CaptureEngine>, AudioError> create(CaptureOptions options, CaptureSeams seams);
    ~CaptureEngine();

    Result<Done, StartError> start();
    void stop();

    FrameQueue& frames() { return *frames_; }
    bool session_ended() const { return ended_->load(); }
    const CaptureOptions& options() const { return options_; }

private:
    CaptureEngine(CaptureOptions options, std::shared_ptr<SessionClock> clock)
        : options_(std::move(options)), clock_(std::move(clock)) {}

    CaptureOptions options_;
    std::shared_ptr<SessionClock> clock_;
    std::shared_ptr<FrameQueue> frames_ = std::make_shared<FrameQueue>();
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<AudioRecorder> audio_;
    std::jthread session_;
};

}  // namespace trevolt
