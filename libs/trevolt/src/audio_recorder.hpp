#pragma once
// The recording thread of the audio path: builds the stream, waits to be told to begin,
// and turns each chunk into an audio frame in the capturer's queue.

#include <memory>
#include <thread>

#include "common/channel.hpp"
#include "trevolt/audio.hpp"
#include "trevolt/frame_queue.hpp"

namespace trevolt {

class AudioRecorder {
public:
    // Starts the thread and waits for its report: the stream is built, or why not.
    static common::Expected<std::unique_ptr<AudioRecorder>, AudioError> spawn(std::shared_ptr<AudioBackend> backend,
                                                                              std::shared_ptr<FrameQueue> frames);
    ~AudioRecorder();  // ends the recording and joins the thread
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    void begin();
    void end();

private:
    AudioRecorder(common::Sender<bool> control, std::thread thread)
        : control_(std::move(control)), thread_(std::move(thread)) {}
    common::Sender<bool> control_;  // false: begin, true: end
    std::thread thread_;
};

}  // namespace trevolt
