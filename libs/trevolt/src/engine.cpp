#include "engine.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>

#include "common/print.hpp"
#include "x11_grabber.hpp"

namespace trevolt {

namespace {

class SteadyClock final : public SessionClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    bool wait_until(TimePoint deadline, std::stop_token stop) override {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_until(lock, stop, deadline, [] { return false; });
        return !stop.stop_requested();
    }
};

std::chrono::nanoseconds period_of(std::uint32_t fps) {
    return std::chrono::nanoseconds(1'000'000'000 / (fps == 0 ? 60 : fps));
}

// How long a still source waits for news once its next slot has come: it goes without a look
// for at most a period and this (about 67 ms at 60 frames a second).
constexpr std::chrono::milliseconds kQuietLook{50};

void run_session(std::stop_token stop, std::unique_ptr<x11::Grabber> grabber, std::shared_ptr<FrameQueue> frames,
                 std::shared_ptr<SessionClock> clock, std::shared_ptr<CaptureEngine::EndSlot> ended,
                 std::shared_ptr<std::atomic<std::uint64_t>> looks, std::chrono::nanoseconds period,
                 const std::string& monitor_name) {
    auto next = clock->now();
    // One line when grabs start failing, not one per frame; a frame in between ends the run.
    bool failing = false;
    // The same for a monitor that goes and comes back.
    bool gone = false;
    while (!stop.stop_requested()) {
        auto outcome = grabber->grab();
        if (std::holds_alternative<x11::CropFailed>(outcome)) {
            if (!failing) common::print_line("Failed to crop buffer");
            failing = true;
        } else if (std::holds_alternative<BGRAFrame>(outcome)) {
            failing = false;
        }
        if (std::holds_alternative<x11::Closed>(outcome)) {
            common::print_line("Closed");
            ended->store(SessionEnd::TargetClosed);
            return;
        }
        if (std::holds_alternative<x11::DisplayLost>(outcome)) {
            // The connection's own line said what happened; the owner reads why it ended.
            ended->store(SessionEnd::DisplayLost);
            return;
        }
        if (std::holds_alternative<x11::MonitorGone>(outcome) != gone) {
            gone = !gone;
            if (gone) {
                common::print_line("Monitor {} is gone: its screen keeps its last picture", monitor_name);
            } else {
                common::print_line("Monitor {} is back: its screen shows it again", monitor_name);
            }
        }
        if (auto* frame = std::get_if<BGRAFrame>(&outcome)) frames->push(ImageFrame{std::move(*frame)});
        looks->fetch_add(1);
        next = next_grab_time(next, clock->now(), period);
        if (!clock->wait_until(next, stop)) return;
        // A still source is looked at again when the server reports news, not at every
        // period: fewer wake-ups, and a change is grabbed when it comes rather than at the
        // next slot. The pointer is still polled now and then (a warped pointer sends nothing).
        // A gone monitor is waited for on the connection too: it is looked for again when
        // RandR reports news, and now and then anyway.
        if (std::holds_alternative<x11::Unchanged>(outcome) || gone) {
            if (!(gone ? grabber->wait_for_monitor(stop) : grabber->wait_for_news(kQuietLook, stop))) return;
            next = std::max(next, clock->now());
        }
    }
}

}  // namespace

std::shared_ptr<SessionClock> steady_session_clock() { return std::make_shared<SteadyClock>(); }

SessionClock::TimePoint next_grab_time(SessionClock::TimePoint previous, SessionClock::TimePoint now,
                                       std::chrono::nanoseconds period) {
    const auto next = previous + period;
    if (next > now || period.count() <= 0) return next;
    const auto behind = now - previous;
    const auto slots = behind / period + 1;
    return previous + slots * period;
}

common::Expected<std::unique_ptr<CaptureEngine>, AudioError> CaptureEngine::create(CaptureOptions options,
                                                                                   CaptureSeams seams) {
    auto clock = seams.clock ? seams.clock : steady_session_clock();
    const bool audio = options.capture_audio;
    auto pool = seams.frame_pool ? seams.frame_pool : std::make_shared<FramePool>();
    std::unique_ptr<CaptureEngine> engine(new CaptureEngine(std::move(options), std::move(clock), std::move(pool)));
    if (audio) {
        std::shared_ptr<AudioBackend> backend = seams.audio ? seams.audio : std::shared_ptr(make_pulse_audio_backend());
        auto recorder = AudioRecorder::spawn(std::move(backend), engine->frames_);
        if (!recorder) return recorder.error();
        engine->audio_ = std::move(recorder).value();
    }
    return engine;
}

CaptureEngine::~CaptureEngine() { stop(); }

common::Expected<void, StartError> CaptureEngine::start() {
    if (session_.joinable()) return StartError{StartError::Kind::AlreadyStarted, {}};
    // The grabber is made on the session thread: its connection is used by that thread only.
    std::promise<std::optional<StartError>> started;
    auto report = started.get_future();
    try {
        session_ = std::jthread([started = std::move(started), frames = frames_, clock = clock_, ended = ended_,
                                 looks = looks_, options = options_, pool = pool_](std::stop_token stop) mutable {
            pthread_setname_np(pthread_self(), "trevolt-session");
            auto grabber = x11::Grabber::open(options, std::move(pool));
            if (!grabber) {
                started.set_value(grabber.error());
                return;
            }
            started.set_value(std::nullopt);
            run_session(stop, std::move(grabber).value(), std::move(frames), std::move(clock), std::move(ended),
                        std::move(looks), period_of(options.fps),
                        options.target ? options.target->info.title : std::string());
        });
    } catch (const std::system_error& e) {
        return StartError{StartError::Kind::Thread, e.what()};
    }
    if (auto error = report.get()) {
        session_.join();
        session_ = {};
        return *error;
    }
    if (audio_) audio_->begin();
    return {};
}

void CaptureEngine::stop() {
    if (session_.joinable()) {
        session_.request_stop();
        session_.join();
        session_ = {};
    }
    if (audio_) audio_->end();
}

}  // namespace trevolt
