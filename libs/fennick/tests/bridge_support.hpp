#pragma once
// Shared by the bridge tests: a settings folder per test, a stepped clock, a scripted driver
// and a way to wait for the bridge's events.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/channel.hpp"
#include "fennick/fusion_data.hpp"
#include "glimwick/glasses_driver.hpp"
#include "ketterin/events.hpp"

namespace fennick_test {

namespace fs = std::filesystem;
namespace ev = ketterin::fusion_event;
namespace ge = glimwick::glasses_event;

class TempFolder {
public:
    TempFolder() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                ("fennick-" + std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" + test->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    std::string read(const std::string& file) const {
        std::ifstream in(path_ / file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    fs::path path_;
};

class ManualClock final : public fennick::Clock {
public:
    std::chrono::milliseconds now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void advance(std::chrono::milliseconds d) {
        std::lock_guard lock(mutex_);
        now_ += d;
    }
    void set(std::chrono::milliseconds now) {
        std::lock_guard lock(mutex_);
        now_ = now;
    }

private:
    std::mutex mutex_;
    std::chrono::milliseconds now_{1'000'000};
};

// Readings handed out one per read; an empty script reads as a quiet slice.
class ScriptedDriver final : public glimwick::GlassesDriver {
public:
    struct Script {
        std::mutex mutex;
        std::deque<glimwick::ReadResult> readings;
        // When set (before the bridge starts), each IMU reading handed out moves this clock to
        // `clock_origin` plus the reading's timestamp: the bridge sees the readings arrive in
        // their own time, however fast the test hands them over.
        std::shared_ptr<ManualClock> follow_clock;
        std::chrono::milliseconds clock_origin{0};
        void push(glimwick::ReadResult r) {
            std::lock_guard lock(mutex);
            readings.push_back(std::move(r));
        }
        void push_reading(glimwick::GlassesEvent event) {
            push(std::optional<glimwick::GlassesEvent>(std::move(event)));
        }
        // Every scripted reading has been read.
        bool taken() {
            std::lock_guard lock(mutex);
            return readings.empty();
        }
    };

    ScriptedDriver(std::string name, std::optional<float> pitch, std::shared_ptr<Script> script)
        : name_(std::move(name)), pitch_(pitch), script_(std::move(script)) {}

    glimwick::ReadResult read_event() override {
        {
            std::lock_guard lock(script_->mutex);
            if (!script_->readings.empty()) {
                auto next = std::move(script_->readings.front());
                script_->readings.pop_front();
                if (script_->follow_clock && next && next.value()) {
                    if (const auto* sample = std::get_if<glimwick::glasses_event::ImuSample>(&*next.value())) {
                        script_->follow_clock->set(script_->clock_origin +
                                                   std::chrono::milliseconds(sample->timestamp / 1000));
                    }
                }
                return next;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::optional<glimwick::GlassesEvent>{};
    }
    std::string_view name() const override { return name_; }
    std::optional<float> pitch_adjustment() const override { return pitch_; }

private:
    std::string name_;
    std::optional<float> pitch_;
    std::shared_ptr<Script> script_;
};

inline ge::ImuSample imu(std::uint64_t timestamp_us, glm::vec3 gyroscope = {0, 0, 0},
                         glm::vec3 accelerometer = {0, 9.81f, 0}) {
    ge::ImuSample s;
    s.timestamp = timestamp_us;
    s.gyroscope = gyroscope;
    s.accelerometer = accelerometer;
    return s;
}

inline glm::quat xyzw(float x, float y, float z, float w) { return glm::quat(w, x, y, z); }

inline void expect_near(const glm::quat& a, const glm::quat& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

// In doubles from the relative rotation: acos of a float dot product cannot tell angles
// below a few hundredths of a degree apart.
inline double degrees_between(const glm::quat& a, const glm::quat& b) {
    const glm::dquat relative = glm::conjugate(glm::dquat(a)) * glm::dquat(b);
    const double sine = std::sqrt(relative.x * relative.x + relative.y * relative.y + relative.z * relative.z);
    return glm::degrees(2.0 * std::atan2(sine, std::abs(relative.w)));
}

// What the accelerometer of glasses resting at `attitude` (output frame, y up) reads, in the
// sensor frame: "up" seen from the glasses, with sensor x as output −x, y as z and z as y.
inline glm::vec3 resting_accelerometer(const glm::quat& attitude) {
    const glm::vec3 up = glm::conjugate(attitude) * glm::vec3(0.0f, 9.81f, 0.0f);
    return {-up.x, up.z, up.y};
}

inline std::string text(const ketterin::FusionEvent& e) { return corvell::json::to_debug(e); }

// Everything queued on `events` right now.
inline std::vector<ketterin::FusionEvent> drain(common::Receiver<ketterin::FusionEvent>& events) {
    std::vector<ketterin::FusionEvent> out;
    for (auto r = events.try_recv(); r; r = events.try_recv()) out.push_back(std::move(r).value());
    return out;
}

inline std::vector<std::string> texts(const std::vector<ketterin::FusionEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(text(e));
    return out;
}

// A FusionState on a settings folder of its own, a stepped clock and a roomy event channel.
struct StateFixture {
    TempFolder folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::pair<common::Sender<ketterin::FusionEvent>, common::Receiver<ketterin::FusionEvent>> channel =
        common::channel<ketterin::FusionEvent>(10'000);
    std::optional<fennick::FusionState> state;

    explicit StateFixture(std::string model = "Xreal One", std::optional<float> pitch = std::nullopt,
                          corvell::ImuFilterType filter = {}) {
        state = fennick::FusionState::create(model, pitch, channel.first, folder.path().string(), filter, clock);
    }
    std::vector<ketterin::FusionEvent> take() { return drain(channel.second); }
    std::vector<ev::UpdateImu> orientations() {
        std::vector<ev::UpdateImu> out;
        for (auto& e : take()) {
            if (auto* u = std::get_if<ev::UpdateImu>(&e)) out.push_back(*u);
        }
        return out;
    }
};

}  // namespace fennick_test
