#pragma once
// What a capturer owns: its options, its frame queue and the pool of its frame buffers, the
// session thread while it runs and, with audio, the recording thread.

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "audio_recorder.hpp"
#include "trevolt/capturer.hpp"
#include "trevolt/frame_queue.hpp"

namespace trevolt {

class CaptureEngine {
public:
    static common::Expected<std::unique_ptr<CaptureEngine>, AudioError> create(CaptureOptions options,
                                                                               CaptureSeams seams);
    ~CaptureEngine();

    common::Expected<void, StartError> start();
    void stop();

    // Why the session ended on its own, once it has.
    class EndSlot {
    public:
        void store(SessionEnd end) { value_.store(static_cast<int>(end) + 1); }
        std::optional<SessionEnd> load() const {
            const int v = value_.load();
            return v == 0 ? std::nullopt : std::optional(static_cast<SessionEnd>(v - 1));
        }

    private:
        std::atomic<int> value_{0};
    };

    FrameQueue& frames() { return *frames_; }
    const std::shared_ptr<FramePool>& frame_pool() const { return pool_; }
    std::optional<SessionEnd> session_end() const { return ended_->load(); }
    std::uint64_t looks() const { return looks_->load(); }
    const CaptureOptions& options() const { return options_; }

private:
    CaptureEngine(CaptureOptions options, std::shared_ptr<SessionClock> clock, std::shared_ptr<FramePool> pool)
        : options_(std::move(options)), clock_(std::move(clock)), pool_(std::move(pool)) {}

    CaptureOptions options_;
    std::shared_ptr<SessionClock> clock_;
    std::shared_ptr<FramePool> pool_;
    std::shared_ptr<FrameQueue> frames_ = std::make_shared<FrameQueue>(pool_);
    std::shared_ptr<EndSlot> ended_ = std::make_shared<EndSlot>();
    std::shared_ptr<std::atomic<std::uint64_t>> looks_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::unique_ptr<AudioRecorder> audio_;
    std::jthread session_;
};

}  // namespace trevolt
