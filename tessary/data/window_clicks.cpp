#include "tessary/data/window_clicks.hpp"

#include <pthread.h>

#include <optional>
#include <system_error>
#include <utility>

#include "common/log.hpp"
#include "common/print.hpp"
#include "wendle/input_event.hpp"

namespace tessary::data {

namespace {

const auto& logger() {
    static const auto log = common::log::get("tessary::data::window_clicks");
    return log;
}

void could_not_click(const WindowClick& click, const std::string& why) {
    common::print_line("Could not click into window {} \"{}\": {}", click.window, click.name, why);
}

}  // namespace

struct WindowClicks::Queue {
    Queue(InputReplay::SimulateOnWindow replay_into, WindowSizes sizes, std::chrono::milliseconds held)
        : replay(std::move(replay_into)), windows(std::move(sizes)), hold(held) {}

    // The next click to replay, once there is one; none once the app ends, and the clicks
    // still waiting then are dropped with a line.
    std::optional<WindowClick> next() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ending || !waiting.empty(); });
        if (ending) {
            const auto dropped = waiting.size();
            waiting.clear();
            lock.unlock();
            if (dropped > 0) common::print_line("Ending with {} clicks into windows not replayed", dropped);
            return std::nullopt;
        }
        auto click = std::move(waiting.front());
        waiting.pop_front();
        return click;
    }

    // The button's time down: `hold`, or less when the app ends meanwhile, so that its end
    // does not wait for it and the window still gets the release.
    void hold_down() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, hold, [&] { return ending; });
    }

    void replay_one(const WindowClick& click) {
        // The window as it is now: it may have been resized, or closed, since its picture
        // was taken.
        const auto size = windows.client_size(click.window);
        if (!size) {
            could_not_click(click, "no such window");
            return;
        }
        const auto pixel = picture_pixel(click.position, size->x, size->y);
        logger()->info("Win Hit: x: {}, y: {}", pixel.x, pixel.y);
        const auto target = wendle::WindowTarget::handle(click.window);
        using wendle::HookButton;
        const auto pressed = replay(wendle::input_event_kind::ButtonPressAt{HookButton::left(), pixel.x, pixel.y},
                                    target);
        hold_down();
        // The release goes out whatever the press gave: a press that failed late may have got in.
        const auto released = replay(wendle::input_event_kind::ButtonReleaseAt{HookButton::left(), pixel.x, pixel.y},
                                     target);
        if (!pressed || !released) {
            could_not_click(click, wendle::debug_text(!pressed ? pressed.error() : released.error()));
        }
    }

    const InputReplay::SimulateOnWindow replay;
    const WindowSizes windows;
    const std::chrono::milliseconds hold;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<WindowClick> waiting;
    bool ending = false;
};

WindowClicks::WindowClicks(InputReplay::SimulateOnWindow replay, WindowSizes windows, std::chrono::milliseconds hold)
    : queue_(std::make_shared<Queue>(std::move(replay), std::move(windows), hold)) {}

WindowClicks::~WindowClicks() {
    if (!queue_) return;
    {
        const std::lock_guard lock(queue_->mutex);
        queue_->ending = true;
    }
    queue_->changed.notify_all();
    if (thread_.joinable()) thread_.join();
}

void WindowClicks::click(WindowClick click) {
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([queue = queue_] {
                pthread_setname_np(pthread_self(), "tessary-clicks");
                while (auto next = queue->next()) queue->replay_one(*next);
            });
        } catch (const std::system_error& error) {
            // Out of threads: this click is lost, and the next one tries again.
            could_not_click(click, error.what());
            return;
        }
    }
    {
        const std::lock_guard lock(queue_->mutex);
        queue_->waiting.push_back(std::move(click));
    }
    queue_->changed.notify_one();
}

}  // namespace tessary::data
