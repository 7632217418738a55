#pragma once
// What the server-output tests share: an app holding one output on a clock the test moves,
// fed with bridge events as the server glasses manager would write them, and a wait for a
// log line from one of the output's threads.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "common/log.hpp"
#include "ketterin/events.hpp"
#include "ostrel/ostrel.hpp"

namespace output_test {

using namespace std::chrono_literals;
using ketterin::FusionEvent;

// The head turned by `degrees` about one axis.
inline glm::quat turned(float degrees, glm::vec3 axis) { return glm::angleAxis(glm::radians(degrees), axis); }
inline glm::quat yawed(float degrees) { return turned(degrees, {0.0f, 1.0f, 0.0f}); }

inline FusionEvent orientation(glm::quat q, std::optional<glm::vec3> position = std::nullopt) {
    return ketterin::fusion_event::UpdateImu{q, position};
}

class OutputApp {
public:
    template <class Output>
    explicit OutputApp(Output output) : clock_(std::make_shared<ostrel::ManualClock>()) {
        app_.set_time_source(clock_);
        // Registered by the resource registration in the program.
        app_.add_message<FusionEvent>();
        app_.add_plugins(std::move(output));
        app_.update();  // start-up; no fixed step yet
    }

    ostrel::App& app() { return app_; }
    template <class T>
    T& resource() {
        return app_.world().resource<T>();
    }

    // Writes the events as the glasses manager would and runs one fixed-rate step over them.
    void step(const std::vector<FusionEvent>& events = {}) {
        for (const auto& event : events) app_.world().write_message(event);
        clock_->advance(ostrel::FixedTime::default_timestep);
        app_.update();
    }

private:
    ostrel::App app_;
    std::shared_ptr<ostrel::ManualClock> clock_;
};

inline std::size_t count_lines(const common::log::Capture& capture, std::string_view text) {
    const auto lines = capture.lines();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// True once a line containing `text` was logged; the limit only keeps a broken output from
// hanging the test.
inline bool wait_for_line(const common::log::Capture& capture, std::string_view text,
                          std::chrono::milliseconds limit = 20s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!capture.contains(text)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace output_test
