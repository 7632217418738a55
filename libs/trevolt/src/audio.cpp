/*
 * Records the sound output on a thread of its own and queues it as audio frames. `spawn` starts
 * the thread and blocks until `record` reports through the ready channel that the stream is built
 * or why it failed. The thread then waits on the control channel: `begin` lets the stream play,
 * `end` stops it. Stream callbacks only post chunks to a sample channel; the loop turns them into
 * frames and pushes them to the queue shared with the caller.
 */
#include <pthread.h>

#include <variant>

#include "audio_recorder.hpp"

namespace trevolt {

// Bytes in one sample of one channel. `make_audio_frame` divides by it, so a value outside the
// enum yields 1 rather than 0.
std::uint32_t sample_size(AudioFormat format) {
    switch (format) {
        case AudioFormat::I8:
        case AudioFormat::U8: return 1;
        case AudioFormat::I16:
        case AudioFormat::U16: return 2;
        case AudioFormat::I32:
        case AudioFormat::U32:
        case AudioFormat::F32: return 4;
        case AudioFormat::I64:
        case AudioFormat::U64:
        case AudioFormat::F64: return 8;
    }
    return 1;
}

std::string AudioError::text() const {
    switch (kind) {
        case Kind::AudioStreamConfig: return "AudioStreamConfig(" + detail + ")";
        case Kind::BuildAudioStream: return "BuildAudioStream(" + detail + ")";
        case Kind::SpawnFailed: return "Audio spawn panicked";
    }
    return detail;
}

std::optional<AudioFrame> make_audio_frame(const AudioConfig& config, std::vector<std::uint8_t> bytes,
                                           std::chrono::system_clock::time_point time) {
    // Zero channels would make the divisor below zero.
    if (config.channels == 0) return std::nullopt;
    AudioFrame frame;
    frame.format = config.format;
    frame.channels = config.channels;
    frame.sample_rate = config.sample_rate;
    // Samples per channel: 3840 bytes of F32 stereo give 3840 / (4 * 2) = 480. A trailing partial
    // group is not counted but stays in the data. The size has to be read before `bytes` is moved
    // from.
    frame.sample_count = bytes.size() / (std::size_t{sample_size(config.format)} * config.channels);
    frame.timestamp = time;
    frame.data = std::move(bytes);
    return frame;
}

namespace {

struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::chrono::system_clock::time_point time;
};
struct StreamFailed {
    std::string error;
};
using SampleItem = std::variant<Chunk, StreamFailed>;
using ReadyReport = std::optional<AudioError>;  // none: the stream is built

// How often the loop looks at its control channel when no sound arrives.
constexpr auto kControlPoll = std::chrono::milliseconds(100);

// Unless something throws, every path sends one report, because `spawn` blocks until a report
// arrives or the sender is gone.
void record(AudioBackend& backend, FrameQueue& frames, common::Sender<ReadyReport> ready,
            common::Receiver<bool> control) {
    auto [sample_tx, sample_rx] = common::unbounded_channel<SampleItem>();
    auto config = backend.default_output_config();
    if (!config) {
        (void)ready.send(AudioError{AudioError::Kind::AudioStreamConfig, config.error()});
        return;
    }
    // Without channels a chunk has no sample count; such a device cannot be recorded.
    if (config->channels == 0) {
        (void)ready.send(AudioError{AudioError::Kind::AudioStreamConfig, "the output device reports no channels"});
        return;
    }
    auto stream = backend.build_loopback_stream(
        *config,
        [tx = sample_tx](const std::uint8_t* bytes, std::size_t length) mutable {
            (void)tx.send(Chunk{{bytes, bytes + length}, std::chrono::system_clock::now()});
        },
        [tx = sample_tx](std::string error) mutable { (void)tx.send(StreamFailed{std::move(error)}); });
    // Only the stream's callbacks keep the sample channel open from here on.
    { auto dropped = std::move(sample_tx); }
    if (!stream) {
        (void)ready.send(AudioError{AudioError::Kind::BuildAudioStream, stream.error()});
        return;
    }
    (void)ready.send(std::nullopt);
    // The built stream stays idle here until the first signal. True, or a closed channel, means
    // the recording ends before it began.
    auto first = control.recv();
    if (!first || *first) return;
    if (!(*stream)->play()) return;
    for (;;) {
        // Control is checked before each wait, so a steady flow of chunks cannot delay the end.
        // Chunks still queued at that point are dropped.
        if (auto signal = control.try_recv();
            (signal && *signal) || (!signal && signal.error() == common::RecvError::Disconnected)) {
            break;
        }
        auto item = sample_rx.recv_timeout(kControlPoll);
        if (!item) {
            // Silence is no error: the loop goes round to check control again. Other receive
            // errors end the recording.
            if (item.error() == common::RecvError::Timeout) continue;
            break;
        }
        if (std::holds_alternative<StreamFailed>(*item)) break;
        auto& chunk = std::get<Chunk>(*item);
        if (auto frame = make_audio_frame(*config, std::move(chunk.bytes), chunk.time)) frames.push(std::move(*frame));
    }
    // The stream goes first: its callbacks have stopped once it is destroyed.
    stream->reset();
}

}  // namespace

common::Expected<std::unique_ptr<AudioRecorder>, AudioError> AudioRecorder::spawn(std::shared_ptr<AudioBackend> backend,
                                                                                  std::shared_ptr<FrameQueue> frames) {
    auto [ready_tx, ready_rx] = common::unbounded_channel<ReadyReport>();
    auto [control_tx, control_rx] = common::unbounded_channel<bool>();
    std::thread thread;
    try {
        // The captured shared pointers keep the backend and the queue alive for as long as the
        // thread runs.
        thread = std::thread([backend, frames, ready = std::move(ready_tx), control = std::move(control_rx)]() mutable {
            pthread_setname_np(pthread_self(), "trevolt-audio");
            // An exception leaving a thread function would terminate the process.
            try {
                record(*backend, *frames, std::move(ready), std::move(control));
            } catch (...) {
                // Reported to `spawn` as the ready channel closing without a word.
            }
        });
    } catch (const std::system_error&) {
        return AudioError{AudioError::Kind::SpawnFailed, {}};
    }
    // Fails when `record` exits by exception, since unwinding destroys the only ready sender.
    auto report = ready_rx.recv();
    if (!report || report->has_value()) {
        // In both cases the thread is already on its way out. Destroying a joinable `std::thread`
        // would terminate the process.
        thread.join();
        if (!report) return AudioError{AudioError::Kind::SpawnFailed, {}};
        return **report;
    }
    return std::unique_ptr<AudioRecorder>(new AudioRecorder(std::move(control_tx), std::move(thread)));
}

void AudioRecorder::begin() { (void)control_.send(false); }
void AudioRecorder::end() { (void)control_.send(true); }

AudioRecorder::~AudioRecorder() {
    // Sent before the join: a thread that was never told to begin is still blocked on its control
    // channel.
    end();
    if (thread_.joinable()) thread_.join();
}

}  // namespace trevolt
