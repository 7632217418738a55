// The PulseAudio back end: records the default sink's monitor source, which carries what
// the machine plays.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <mutex>

#include "trevolt/audio.hpp"

namespace trevolt {

namespace {

// How long a connection may take before the sound server counts as absent.
constexpr auto kConnectTimeout = std::chrono::seconds(2);

// Sample formats with no counterpart give nullopt, and the caller picks the replacement.
std::optional<AudioFormat> format_of(pa_sample_format_t f) {
    switch (f) {
        case PA_SAMPLE_U8: return AudioFormat::U8;
        case PA_SAMPLE_S16LE: return AudioFormat::I16;
        case PA_SAMPLE_S32LE: return AudioFormat::I32;
        case PA_SAMPLE_FLOAT32LE: return AudioFormat::F32;
        default: return std::nullopt;
    }
}

pa_sample_format_t pulse_format(AudioFormat f) {
    switch (f) {
        case AudioFormat::U8: return PA_SAMPLE_U8;
        case AudioFormat::I16: return PA_SAMPLE_S16LE;
        case AudioFormat::I32: return PA_SAMPLE_S32LE;
        default: return PA_SAMPLE_FLOAT32LE;
    }
}

// One connection to the server with its own event thread. Everything that touches the
// context or its streams holds the main loop's lock.
class Link {
public:
    Link() : loop_(pa_threaded_mainloop_new()) {}
    // The thread is stopped first, without the lock: stopping waits for the thread, which needs
    // the lock to finish. After that nothing else uses the context, so it is released without
    // locking.
    ~Link() {
        if (!loop_) return;
        pa_threaded_mainloop_stop(loop_);
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_free(loop_);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Connects without starting a server: this program never starts one on the user's behalf.
    std::optional<std::string> connect() {
        if (!loop_) return "cannot create the PulseAudio main loop";
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "tessary capture");
        if (!context_) return "cannot create a PulseAudio context";
        // Runs on the event thread at each change of state and wakes the loop below, which then
        // reads the state again.
        pa_context_set_state_callback(
            context_,
            [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
            loop_);
        // No lock up to here, as the event thread does not run yet. Whatever was created before a
        // failure is released by the destructor.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return error();
        if (pa_threaded_mainloop_start(loop_) < 0) return "cannot start the PulseAudio main loop";
        lock();
        const auto deadline = std::chrono::steady_clock::now() + kConnectTimeout;
        for (;;) {
            const auto state = pa_context_get_state(context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() > deadline) {
                auto e = error();
                unlock();
                return e;
            }
            // Waiting gives up the lock while asleep; otherwise the event thread could not advance
            // the connection.
            pa_threaded_mainloop_wait(loop_);
        }
        unlock();
        return std::nullopt;
    }

    // An error code of 0 would read as success in a failure message, so it is reported as a
    // refused connection, as is a missing context. Call it before unlocking, since the event
    // thread can change the code.
    std::string error() const {
        const int code = context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED;
        return pa_strerror(code == 0 ? PA_ERR_CONNECTIONREFUSED : code);
    }
    void lock() { pa_threaded_mainloop_lock(loop_); }
    void unlock() { pa_threaded_mainloop_unlock(loop_); }
    void wait() { pa_threaded_mainloop_wait(loop_); }
    void signal() { pa_threaded_mainloop_signal(loop_, 0); }
    pa_context* context() { return context_; }

    // Runs `op` and waits for it to finish, the lock held.
    bool await(pa_operation* op) {
        // No operation means the request could not even be queued, so there is nothing to wait
        // for.
        if (!op) return false;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) wait();
        pa_operation_unref(op);
        return true;
    }

private:
    pa_threaded_mainloop* loop_;
    pa_context* context_ = nullptr;
};

// Carries the answers from callbacks on the event thread back to query_default_sink. It lives on
// that function's stack, so it must stay there until both requests are done.
struct SinkQuery {
    Link* link = nullptr;
    std::string default_sink;
    // Stays empty when no sink answered, which default_output_config reports as a missing device.
    std::optional<pa_sample_spec> sample_format;
    std::string monitor;
};

class PulseStream final : public AudioStream {
public:
    PulseStream(std::unique_ptr<Link> link, AudioBackend::DataCallback on_data, AudioBackend::ErrorCallback on_error)
        : link_(std::move(link)), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}
    ~PulseStream() override {
        link_->lock();
        if (stream_) {
            // The callbacks are removed before the disconnect, which itself changes the state.
            // They use this object, whose callback members are destroyed before `link_` stops the
            // thread.
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        link_->unlock();
        // `link_` stops its event thread next, so no callback runs after this.
    }

    // Creates the stream paused and returns once the server has accepted or refused it. The lock
    // is held throughout, except while waiting, so callbacks cannot run between the set-up steps.
    std::optional<std::string> open(const std::string& source, const pa_sample_spec& sample_format) {
        link_->lock();
        stream_ = pa_stream_new(link_->context(), "loopback", &sample_format, nullptr);
        if (!stream_) {
            auto e = link_->error();
            link_->unlock();
            return e;
        }
        pa_stream_set_read_callback(
            stream_, [](pa_stream* s, std::size_t, void* self) { static_cast<PulseStream*>(self)->read(s); }, this);
        pa_stream_set_state_callback(
            stream_,
            [](pa_stream* s, void* self) {
                auto* me = static_cast<PulseStream*>(self);
                // Called on the event thread with the lock held. If the stream fails while open()
                // is waiting, the error reaches both this callback and open()'s caller.
                if (pa_stream_get_state(s) == PA_STREAM_FAILED) me->on_error_(me->link_->error());
                me->link_->signal();
            },
            this);
        // Small fragments: chunks of about 10 ms, as a loopback recording usually delivers.
        pa_buffer_attr attr{};
        // The largest value leaves the buffer's maximum to the server.
        attr.maxlength = static_cast<std::uint32_t>(-1);
        // For 48000 Hz stereo float, 10 ms is 480 frames of 8 bytes, so 3840 bytes.
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &sample_format));
        // Corked, so no sound is delivered until the stream is uncorked; the latency flag asks the
        // server to fit the source's latency to the fragment size.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) {
            auto e = link_->error();
            link_->unlock();
            return e;
        }
        while (pa_stream_get_state(stream_) == PA_STREAM_CREATING) link_->wait();
        const bool ready = pa_stream_get_state(stream_) == PA_STREAM_READY;
        auto e = link_->error();
        link_->unlock();
        if (!ready) return e;
        return std::nullopt;
    }

    common::Expected<void, std::string> play() override {
        link_->lock();
        const bool ok = link_->await(pa_stream_cork(stream_, 0, nullptr, nullptr));
        auto e = link_->error();
        link_->unlock();
        if (!ok) return e;
        return {};
    }

private:
    // Empties the stream's buffer on the event thread, one fragment at a time. Each peeked
    // fragment has to be dropped before the next can be seen.
    void read(pa_stream* s) {
        const void* data = nullptr;
        std::size_t length = 0;
        while (pa_stream_readable_size(s) > 0) {
            if (pa_stream_peek(s, &data, &length) < 0) {
                on_error_(link_->error());
                return;
            }
            // Nothing is buffered, so there is no fragment to drop either.
            if (length == 0) break;
            // A hole in the recording comes as a null pointer with a length: silence.
            if (data) on_data_(static_cast<const std::uint8_t*>(data), length);
            // Needed for a hole too, or the next peek would return the same one again.
            pa_stream_drop(s);
        }
    }

    std::unique_ptr<Link> link_;
    AudioBackend::DataCallback on_data_;
    AudioBackend::ErrorCallback on_error_;
    pa_stream* stream_ = nullptr;
};

class PulseBackend final : public AudioBackend {
public:
    // Asks over a connection of its own, closed on return, and remembers the sink's monitor source
    // for build_loopback_stream.
    common::Expected<AudioConfig, std::string> default_output_config() override {
        Link link;
        if (auto e = link.connect()) return *e;
        auto sink = query_default_sink(link);
        if (!sink.sample_format) return std::string("no default output device");
        monitor_ = sink.monitor;
        AudioConfig config;
        config.channels = sink.sample_format->channels;
        config.sample_rate = sink.sample_format->rate;
        // Formats without a frame kind of their own (24-bit, big-endian, companded) are
        // recorded as 32-bit float; the server converts.
        config.format = format_of(sink.sample_format->format).value_or(AudioFormat::F32);
        return config;
    }

    common::Expected<std::unique_ptr<AudioStream>, std::string> build_loopback_stream(const AudioConfig& config,
                                                                                      DataCallback on_data,
                                                                                      ErrorCallback on_error) override {
        // Every stream has its own connection and event thread, which it owns from here on, so it
        // does not depend on the back end or on other streams.
        auto link = std::make_unique<Link>();
        if (auto e = link->connect()) return *e;
        pa_sample_spec sample_format{pulse_format(config.format), config.sample_rate,
                                     static_cast<std::uint8_t>(config.channels)};
        if (!pa_sample_spec_valid(&sample_format)) return std::string("Invalid argument");
        // Without an earlier default_output_config, or when the sink named no monitor, the server
        // resolves this special name to the default sink's monitor.
        const std::string source = monitor_.empty() ? "@DEFAULT_MONITOR@" : monitor_;
        auto stream = std::make_unique<PulseStream>(std::move(link), std::move(on_data), std::move(on_error));
        // On failure the stream's destructor disconnects it and closes the connection.
        if (auto e = stream->open(source, sample_format)) return *e;
        return std::unique_ptr<AudioStream>(std::move(stream));
    }

private:
    // Two requests in turn: the server's information gives the default sink's name, and that name
    // gives its format and monitor. Failures are not reported separately; they show as fields left
    // empty.
    static SinkQuery query_default_sink(Link& link) {
        SinkQuery q;
        q.link = &link;
        link.lock();
        link.await(pa_context_get_server_info(
            link.context(),
            [](pa_context*, const pa_server_info* info, void* p) {
                auto* query = static_cast<SinkQuery*>(p);
                if (info && info->default_sink_name) query->default_sink = info->default_sink_name;
                // Wakes await(), which sleeps until it is signalled and then checks the operation
                // again.
                query->link->signal();
            },
            &q));
        if (!q.default_sink.empty()) {
            link.await(pa_context_get_sink_info_by_name(
                link.context(), q.default_sink.c_str(),
                [](pa_context*, const pa_sink_info* info, int eol, void* p) {
                    auto* query = static_cast<SinkQuery*>(p);
                    // The callback runs once for the sink and once more with `eol` set and no
                    // info; an unknown sink brings only the latter kind.
                    if (!eol && info) {
                        query->sample_format = info->sample_spec;
                        if (info->monitor_source_name) query->monitor = info->monitor_source_name;
                    }
                    query->link->signal();
                },
                &q));
        }
        link.unlock();
        return q;
    }

    // Empty until default_output_config has found a sink that names its monitor.
    std::string monitor_;
};

}  // namespace

// Contacts no server yet; connections are made by the back end's methods.
std::unique_ptr<AudioBackend> make_pulse_audio_backend() { return std::make_unique<PulseBackend>(); }

}  // namespace trevolt
