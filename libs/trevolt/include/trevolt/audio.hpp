#pragma once
// Recording of what the machine plays, as audio frames beside the images.
//
// The sound system sits behind `AudioBackend`: the real one reads the default sink's
// monitor source of PulseAudio; tests hand in a fake.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"

namespace trevolt {

enum class AudioFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// Bytes per sample: 1, 2, 4 or 8.
std::uint32_t sample_size(AudioFormat format);

struct AudioFrame {
    AudioFormat format = AudioFormat::F32;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::size_t sample_count = 0;  // per channel
    std::chrono::system_clock::time_point timestamp{};
    std::vector<std::uint8_t> data;  // interleaved as the device delivers them
};

struct AudioError {
    enum class Kind : std::uint8_t {
        AudioStreamConfig,  // no default device, or its configuration is unusable
        BuildAudioStream,   // the recording stream cannot be made
        SpawnFailed,        // the recording thread ended before it reported
    };
    Kind kind = Kind::AudioStreamConfig;
    std::string detail;  // the sound system's own words

    // "AudioStreamConfig(detail)", "BuildAudioStream(detail)", "Audio spawn panicked".
    std::string text() const;
    friend bool operator==(const AudioError&, const AudioError&) = default;
};

struct AudioConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    AudioFormat format = AudioFormat::F32;
    friend bool operator==(const AudioConfig&, const AudioConfig&) = default;
};

// A built recording; destroying it stops its callbacks before the destructor returns.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual common::Expected<void, std::string> play() = 0;
};

class AudioBackend {
public:
    using DataCallback = std::function<void(const std::uint8_t* bytes, std::size_t length)>;
    using ErrorCallback = std::function<void(std::string error)>;

    virtual ~AudioBackend() = default;
    // The default output device's configuration; the error text says what is missing.
    virtual common::Expected<AudioConfig, std::string> default_output_config() = 0;
    // A recording of that device's output. The callbacks run on the sound system's thread.
    virtual common::Expected<std::unique_ptr<AudioStream>, std::string> build_loopback_stream(
        const AudioConfig& config, DataCallback on_data, ErrorCallback on_error) = 0;
};

// PulseAudio: the default sink's monitor source. Connects only when asked for the
// configuration, so making one costs nothing on a machine without a sound server.
std::unique_ptr<AudioBackend> make_pulse_audio_backend();

// One chunk as a frame: `sample_count` is the byte length over sample size times channels,
// rounded down. None for a configuration without channels, which has no sample count.
std::optional<AudioFrame> make_audio_frame(const AudioConfig& config, std::vector<std::uint8_t> bytes,
                                           std::chrono::system_clock::time_point time);

}  // namespace trevolt
