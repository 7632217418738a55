#pragma once
// Clicks into picked windows, replayed on a thread of their own.
//
// A click on a window's screen goes into the window as a left-button press, a pause with the
// button down, and the release: some programs miss a click whose press and release come in
// together. The pause must not be the engine's: a frame that waits for it shows neither the
// pictures nor the head's turn meanwhile, and in the glasses the whole room sticks to the
// head. So the engine only queues the click (`WindowClicks::click`, which never waits) and
// the thread "tessary-clicks" replays the queue in order: the next press goes in only after
// the release before it, so quick clicks stay clicks, and a double click stays a double
// click, however the engine's frames fall.
//
// The thread asks the window's size itself, as the click goes in, so that the engine does no
// X round trip for a click either. What does not get there is told in one line: "Could not
// click into window <id> "<name>": <why>".

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <glm/vec2.hpp>

#include "tessary/data/desktop.hpp"
#include "tessary/data/pointer.hpp"

namespace tessary::data {

// How long the button stays down in a click into a window.
inline constexpr std::chrono::milliseconds window_click_hold{100};

// One left click into a picked window: the window (its X id, and its name for the line
// when the click does not get there), and where on its picture, from (0, 0) at the top-left
// corner to (1, 1) at the bottom-right.
struct WindowClick {
    std::uint32_t window = 0;
    std::string name;
    glm::vec2 position{0.0f};
};

// The engine resource that owns the click thread. The thread starts with the first click.
// Dropping the resource (the app ending) lets the click under way go up at once, drops the
// clicks still waiting with one line, and joins the thread.
class WindowClicks {
public:
    WindowClicks(InputReplay::SimulateOnWindow replay, WindowSizes windows,
                 std::chrono::milliseconds hold = window_click_hold);
    WindowClicks(WindowClicks&&) noexcept = default;
    WindowClicks& operator=(WindowClicks&&) noexcept = delete;
    ~WindowClicks();

    // Queues the click behind those still waiting; never waits itself.
    void click(WindowClick click);

    struct Queue;

private:
    std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

}  // namespace tessary::data
