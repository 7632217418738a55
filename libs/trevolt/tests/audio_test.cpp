/*
 * Tests the audio recorder against a scripted sound back end, and once against the PulseAudio one
 * with no server to reach. A test spawns a recorder on a back end and a frame queue, calls begin,
 * waits until the stream plays, then pushes chunks or an error through the stored callbacks and
 * looks at the queue. The recorder works on its own thread, so the fake's state is guarded by one
 * mutex, and waits have deadlines that make a hang fail the test.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "../src/audio_recorder.hpp"
#include "trevolt/capturer.hpp"

namespace {

using namespace std::chrono_literals;

// A sound system in a box: a stream whose "device thread" is the test, pushing chunks and
// errors through the callbacks it was built with.
class FakeAudio final : public trevolt::AudioBackend {
public:
    struct Stream final : trevolt::AudioStream {
        explicit Stream(FakeAudio& o) : owner(o) {}
        // Clearing the callbacks under the mutex means `chunk` and `fail` cannot call into a
        // recorder that has dropped its stream; if one of them is mid-call, destruction waits for
        // it to finish.
        ~Stream() override {
            std::lock_guard lock(owner.mutex);
            owner.on_data = nullptr;
            owner.on_error = nullptr;
            owner.stream_alive = false;
        }
        common::Expected<void, std::string> play() override {
            std::lock_guard lock(owner.mutex);
            owner.playing = true;
            owner.changed.notify_all();
            return {};
        }
        // A plain reference: the fake must outlive its stream.
        FakeAudio& owner;
    };

    common::Expected<trevolt::AudioConfig, std::string> default_output_config() override {
        if (!config) return std::string("DeviceNotAvailable");
        return *config;
    }
    common::Expected<std::unique_ptr<trevolt::AudioStream>, std::string> build_loopback_stream(
        const trevolt::AudioConfig&, DataCallback data, ErrorCallback error) override {
        // Refusal comes before the callbacks are stored, so `stream_alive` stays false and later
        // chunks go nowhere.
        if (refuse_stream) return std::string("StreamConfigNotSupported");
        std::lock_guard lock(mutex);
        on_data = std::move(data);
        on_error = std::move(error);
        stream_alive = true;
        return std::unique_ptr<trevolt::AudioStream>(std::make_unique<Stream>(*this));
    }

    // Tests a flag, not just the signal, so a `play` that came before this call is not missed.
    // False after ten seconds without one.
    bool wait_playing() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return playing; });
    }
    // The callback runs with the mutex held, so it must not destroy the stream on this thread: the
    // destructor takes the same mutex. Without a live stream this does nothing.
    void chunk(std::size_t bytes) {
        std::vector<std::uint8_t> data(bytes, 7);
        std::lock_guard lock(mutex);
        if (on_data) on_data(data.data(), data.size());
    }
    void fail() {
        std::lock_guard lock(mutex);
        if (on_error) on_error("DeviceNotAvailable");
    }
    bool alive() {
        std::lock_guard lock(mutex);
        return stream_alive;
    }

    std::optional<trevolt::AudioConfig> config = trevolt::AudioConfig{2, 48000, trevolt::AudioFormat::F32};
    bool refuse_stream = false;
    std::mutex mutex;
    std::condition_variable changed;
    DataCallback on_data;
    ErrorCallback on_error;
    bool playing = false;
    bool stream_alive = false;
};

TEST(AudioRecorder, SetUpFailuresAreReportedAsAudioErrors) {
    struct Case {
        std::optional<trevolt::AudioConfig> config;
        bool refuse_stream;
        std::string text;
    };
    const Case cases[] = {
        {std::nullopt, false, "AudioStreamConfig(DeviceNotAvailable)"},  // no output device
        {trevolt::AudioConfig{2, 48000, trevolt::AudioFormat::F32}, true, "BuildAudioStream(StreamConfigNotSupported)"},
        // No channels would divide by zero for every chunk: refused as a configuration error.
        {trevolt::AudioConfig{0, 48000, trevolt::AudioFormat::F32}, false,
         "AudioStreamConfig(the output device reports no channels)"},
    };
    for (const auto& c : cases) {
        // A fresh back end for each case, so no setting carries over to the next.
        auto backend = std::make_shared<FakeAudio>();
        backend->config = c.config;
        backend->refuse_stream = c.refuse_stream;
        auto frames = std::make_shared<trevolt::FrameQueue>();
        auto recorder = trevolt::AudioRecorder::spawn(backend, frames);
        ASSERT_FALSE(recorder.ok());
        // The text names the step that failed and wraps the back end's own message in parentheses.
        EXPECT_EQ(recorder.error().text(), c.text);
    }
}

// A recorder spawned on a fake sound server, its frames going into a queue of the test's.
struct Recording {
    // Member order matters: the recorder is built from the two members before it, and is destroyed
    // first, while the back end its stream refers to still exists.
    std::shared_ptr<FakeAudio> backend = std::make_shared<FakeAudio>();
    std::shared_ptr<trevolt::FrameQueue> frames = std::make_shared<trevolt::FrameQueue>();
    decltype(trevolt::AudioRecorder::spawn(backend, frames)) recorder = trevolt::AudioRecorder::spawn(backend, frames);
};

TEST(AudioRecorder, RecordsChunksBetweenBeginAndEnd) {
    Recording recording;
    auto& [backend, frames, recorder] = recording;
    ASSERT_TRUE(recorder.ok());
    (*recorder)->begin();
    ASSERT_TRUE(backend->wait_playing());
    // 3840 bytes / (2 channels x 4 bytes per float) = 480 samples per channel, 10 ms at 48000 Hz.
    backend->chunk(3840);
    auto frame = frames->pop(10s);
    ASSERT_TRUE(frame.ok());
    const auto& audio = std::get<trevolt::AudioFrame>(*frame);
    EXPECT_EQ(audio.sample_count, 480u);  // stereo float
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.sample_rate, 48000u);
    // The arrow reaches the owning pointer inside the result, so this destroys the recorder,
    // whereas `(*recorder)->` calls the recorder itself.
    recorder->reset();  // ends and joins within one control poll
    EXPECT_FALSE(backend->alive());
}

TEST(AudioRecorder, AStreamErrorEndsTheRecordingQuietly) {
    Recording recording;
    auto& [backend, frames, recorder] = recording;
    ASSERT_TRUE(recorder.ok());
    (*recorder)->begin();
    ASSERT_TRUE(backend->wait_playing());
    backend->fail();
    // The thread drops the stream once it sees the error.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (backend->alive() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // The loop also ends at its deadline, so only this check tells whether the stream was really
    // dropped.
    EXPECT_FALSE(backend->alive());
    // The callbacks are cleared by now, so the chunk is discarded and the pop below has to time
    // out. The error itself put no frame into the queue either.
    backend->chunk(64);
    EXPECT_FALSE(frames->pop(20ms).ok());
}

TEST(AudioRecorder, EndBeforeBeginRecordsNothing) {
    Recording recording;
    auto& [backend, frames, recorder] = recording;
    ASSERT_TRUE(recorder.ok());
    recorder->reset();
    // `playing` is never set back to false, so this shows that `play` was not called at all, not
    // merely that playback had ended.
    EXPECT_FALSE(backend->playing);
    EXPECT_FALSE(backend->alive());
}

TEST(PulseAudio, WithoutASoundServerCreationFailsWithAConfigurationError) {
    // No server runs here (and none is started): the real back end must say so as a value.
    ::setenv("PULSE_SERVER", "unix:/nonexistent/trevolt-test", 1);
    // The variable covers both the creation of the back end and the spawn. It is cleared before
    // the assertions, because a failing ASSERT returns from the test at once and would leave it
    // set for later ones.
    auto backend = std::shared_ptr<trevolt::AudioBackend>(trevolt::make_pulse_audio_backend());
    auto frames = std::make_shared<trevolt::FrameQueue>();
    auto recorder = trevolt::AudioRecorder::spawn(backend, frames);
    ::unsetenv("PULSE_SERVER");
    ASSERT_FALSE(recorder.ok());
    // Only the kind is compared; the text is printed when the check fails.
    EXPECT_EQ(recorder.error().kind, trevolt::AudioError::Kind::AudioStreamConfig) << recorder.error().text();
}

}  // namespace
