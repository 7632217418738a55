#pragma once
// The window library's hold on SDL: the platform windows behind the engine's `Window`
// components, the cursors, the monitor list and the watch over their X server, shared by
// the plugin's systems (window_plugin.cpp) and the event translation (sdl_events.cpp).

#include <SDL.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/log.hpp"
#include "display_loss.hpp"
#include "ostrel/window/window.hpp"
#include "x11_events.hpp"

namespace ostrel::detail {

inline auto window_logger() { return common::log::get("ostrel::window"); }

struct PlatformWindow {
    SDL_Window* handle = nullptr;
    Window applied;  // the settings last handed to SDL
    bool fullscreen_applied = false;
    std::optional<Monitor> covered;  // the monitor a borderless full-screen window covers
    bool told_monitor_gone = false;
};

class SdlPlatform final : public PlatformWindows {
public:
    SdlPlatform() {
        // A full-screen window on the glasses must stay up when the user clicks elsewhere.
        SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
        // Signals are the program's: SDL would turn SIGINT and SIGTERM into a quit event,
        // which means nothing here (closing the last window does not end the app either).
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // The windows are X windows (their monitors, their lost server): without an X server
        // SDL would pick a driver that draws where nobody sees, for ever.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            loss_.sdl_did_not_start();
            if (!display_lost()) window_logger()->error("SDL could not start its video subsystem: {}", SDL_GetError());
            return;
        }
        ready_ = true;
        // The X events behind SDL's own carry the server's time of each press and release,
        // which SDL's events (stamped when a frame reads them) do not.
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
        cursors_[0] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        cursors_[1] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
        cursors_[2] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL);
    }
    ~SdlPlatform() override {
        // With its X server gone, SDL would end the process on its way out (it says goodbye
        // on a second connection of its own that nobody has told yet): what it holds is left
        // to the process's end, which is near.
        if (display_lost()) return;
        for (auto& [e, w] : windows_) SDL_DestroyWindow(w.handle);
        for (auto* c : cursors_) {
            if (c) SDL_FreeCursor(c);
        }
        loss_.forget_sdl();
        if (ready_) SDL_Quit();
    }
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    bool ready() const { return ready_; }
    // The X server of SDL's windows went away: nothing of SDL's is to be touched any more.
    bool display_lost() const { return loss_.lost(); }
    void watch_window(SDL_Window* window) { loss_.watch_window(window); }

    void* sdl_window(Entity window) const override {
        auto it = windows_.find(window);
        return it == windows_.end() ? nullptr : it->second.handle;
    }
    std::optional<glm::uvec2> drawable_size(Entity window) const override {
        auto it = windows_.find(window);
        if (it == windows_.end()) return std::nullopt;
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(it->second.handle, &w, &h);
        return glm::uvec2(static_cast<unsigned>(std::max(w, 0)), static_cast<unsigned>(std::max(h, 0)));
    }
    bool vsync(Entity window) const override {
        auto it = windows_.find(window);
        return it != windows_.end() && it->second.applied.present_mode == PresentMode::AutoVsync;
    }
    bool take_exposed(Entity window) override { return exposed_.erase(window) != 0; }
    std::vector<Entity> entities() const override {
        std::vector<Entity> out;
        for (const auto& [e, w] : windows_) out.push_back(e);
        return out;
    }

    // Keeps the time of the platform event behind the SDL events that follow it.
    void note_platform_event(const SDL_Event& event) {
        if (const auto time = x11_event_time(event)) platform_time_ = time;
    }
    // The time of an input event: the platform's own when it reported one, else SDL's stamp.
    // Once the platform gave times, an event without one takes the last of them, so that
    // two changes are never measured on two different clocks.
    std::uint32_t input_time(std::uint32_t sdl_timestamp) const { return platform_time_.value_or(sdl_timestamp); }

    std::optional<Entity> entity_of(std::uint32_t sdl_id) const {
        for (const auto& [e, w] : windows_) {
            if (SDL_GetWindowID(w.handle) == sdl_id) return e;
        }
        return std::nullopt;
    }

    std::map<Entity, PlatformWindow> windows_;
    std::set<Entity> exposed_;
    std::array<SDL_Cursor*, 3> cursors_{};
    std::unique_ptr<MonitorSource> monitors;
    std::vector<std::pair<Monitor, Entity>> monitor_entities;
    Duration monitor_poll_interval{0};
    std::optional<Duration> last_monitor_poll;
    bool monitors_dirty = true;
    std::uint64_t close_cursor = 0;
    bool display_loss_handled = false;

private:
    DisplayLoss loss_;  // from before SDL opens its connections to after it closes them
    bool ready_ = false;
    std::optional<std::uint32_t> platform_time_;
};

struct SdlPlatformRes {
    std::shared_ptr<SdlPlatform> platform;
};

}  // namespace ostrel::detail
