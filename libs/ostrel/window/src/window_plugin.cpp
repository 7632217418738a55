#include <SDL.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>

#include "common/log.hpp"
#include "common/print.hpp"
#include "display_loss.hpp"
#include "frame_events.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/window/window.hpp"
#include "sdl_keys.hpp"
#include "x11_events.hpp"

namespace ostrel {

namespace {

auto logger() { return common::log::get("ostrel::window"); }

// Tells the runner how long a frame should at least take.
struct FramePacing {
    std::optional<Duration> period;
};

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
            if (!display_lost()) logger()->error("SDL could not start its video subsystem: {}", SDL_GetError());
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
        if (const auto time = detail::x11_event_time(event)) platform_time_ = time;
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
    detail::DisplayLoss loss_;  // from before SDL opens its connections to after it closes them
    bool ready_ = false;
    std::optional<std::uint32_t> platform_time_;
};

struct SdlPlatformRes {
    std::shared_ptr<SdlPlatform> platform;
};

// ---- monitors -----------------------------------------------------------------------------

void refresh_monitors(World& world, SdlPlatform& p) {
    auto fresh = p.monitors ? p.monitors->list() : std::vector<Monitor>{};
    // A server that went away while it was asked has no news of its monitors: they stay as
    // they were for the app's last frame.
    if (p.display_lost()) return;
    std::vector<std::pair<Monitor, Entity>> next;
    std::vector<bool> kept(p.monitor_entities.size(), false);
    for (auto& m : fresh) {
        // The same monitor is the one with the same name, else the one at the same place.
        auto it = std::find_if(p.monitor_entities.begin(), p.monitor_entities.end(), [&](const auto& old) {
            return m.name ? old.first.name == m.name : old.first.physical_position == m.physical_position;
        });
        Entity e;
        if (it != p.monitor_entities.end() && !kept[static_cast<std::size_t>(it - p.monitor_entities.begin())]) {
            kept[static_cast<std::size_t>(it - p.monitor_entities.begin())] = true;
            e = it->second;
            if (!(it->first == m)) world.insert(e, m);
        } else {
            e = world.spawn(m);
            logger()->debug("monitor {} added at {},{} size {}x{}", m.name.value_or("<no name>"), m.physical_position.x,
                            m.physical_position.y, m.physical_size.x, m.physical_size.y);
        }
        if (m.primary) {
            world.insert(e, PrimaryMonitor{});
        } else {
            world.remove<PrimaryMonitor>(e);
        }
        next.emplace_back(m, e);
    }
    for (std::size_t i = 0; i < p.monitor_entities.size(); ++i) {
        if (!kept[i]) world.despawn(p.monitor_entities[i].second);
    }
    p.monitor_entities = std::move(next);
}

// The monitor a selection names: for `Current`, the one under the window's centre.
std::optional<Monitor> select_monitor(World& world, const SdlPlatform& p, MonitorSelection sel,
                                      SDL_Window* window) {
    const auto& list = p.monitor_entities;
    if (list.empty()) return std::nullopt;
    switch (sel.kind) {
        case MonitorSelection::Kind::Entity:
            if (const auto* m = world.get<Monitor>(sel.entity)) return *m;
            return std::nullopt;
        case MonitorSelection::Kind::Index:
            if (sel.index < list.size()) return list[sel.index].first;
            return std::nullopt;
        case MonitorSelection::Kind::Primary:
            break;
        case MonitorSelection::Kind::Current:
            if (window) {
                int x = 0, y = 0, w = 0, h = 0;
                SDL_GetWindowPosition(window, &x, &y);
                SDL_GetWindowSize(window, &w, &h);
                const glm::ivec2 c{x + w / 2, y + h / 2};
                for (const auto& [m, e] : list) {
                    const auto lo = m.physical_position;
                    const auto hi = lo + glm::ivec2(m.physical_size);
                    if (c.x >= lo.x && c.y >= lo.y && c.x < hi.x && c.y < hi.y) return m;
                }
            }
            break;
    }
    for (const auto& [m, e] : list) {
        if (m.primary) return m;
    }
    return list.front().first;
}

// ---- events -------------------------------------------------------------------------------

MouseButton mouse_button_of(std::uint8_t sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return MouseButtonKind::Left;
        case SDL_BUTTON_MIDDLE: return MouseButtonKind::Middle;
        case SDL_BUTTON_RIGHT: return MouseButtonKind::Right;
        case SDL_BUTTON_X1: return MouseButtonKind::Back;
        case SDL_BUTTON_X2: return MouseButtonKind::Forward;
        default: return MouseButton::other(sdl_button);
    }
}

void handle_window_event(World& world, const SDL_WindowEvent& ev, Entity e) {
    auto* window = world.get<Window>(e);
    if (!window) return;
    switch (ev.event) {
        case SDL_WINDOWEVENT_CLOSE:
            world.write_message(WindowCloseRequested{e});
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // Written without marking the window changed: it reports what the platform did.
            window->resolution = {static_cast<unsigned>(ev.data1), static_cast<unsigned>(ev.data2)};
            world.write_message(WindowResized{e, glm::vec2(window->resolution)});
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            window->focused = true;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            window->focused = false;
            // Keys released while another window has the keyboard never reach us.
            world.resource<ButtonInput<KeyCode>>().release_all();
            world.resource<ButtonInput<Key>>().release_all();
            break;
        case SDL_WINDOWEVENT_LEAVE:
            window->cursor_position.reset();
            break;
        default:
            break;
    }
}

void handle_event(World& world, SdlPlatform& p, const SDL_Event& ev) {
    auto window_of = [&](std::uint32_t id) { return p.entity_of(id).value_or(Entity::placeholder()); };
    switch (ev.type) {
        case SDL_WINDOWEVENT:
            if (auto e = p.entity_of(ev.window.windowID)) {
                if (ev.window.event == SDL_WINDOWEVENT_EXPOSED) p.exposed_.insert(*e);
                handle_window_event(world, ev.window, *e);
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const Key key = detail::key_from_scancode(ev.key.keysym.scancode);
            const bool down = ev.type == SDL_KEYDOWN;
            auto& keys = world.resource<ButtonInput<KeyCode>>();
            if (key.code() != KeyCode::Unidentified) {
                if (down) {
                    keys.press(key.code());
                } else {
                    keys.release(key.code());
                }
            }
            auto& all_keys = world.resource<ButtonInput<Key>>();
            if (down) {
                all_keys.press(key);
            } else {
                all_keys.release(key);
            }
            world.write_message(KeyboardInput{key.code(), key, down ? ButtonState::Pressed : ButtonState::Released,
                                              ev.key.repeat != 0, window_of(ev.key.windowID)});
            break;
        }
        case SDL_MOUSEMOTION: {
            const glm::vec2 delta{static_cast<float>(ev.motion.xrel), static_cast<float>(ev.motion.yrel)};
            world.write_message(MouseMotion{delta});
            world.resource<AccumulatedMouseMotion>().delta += delta;
            const auto e = window_of(ev.motion.windowID);
            const glm::vec2 pos{static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y)};
            if (auto* w = world.get<Window>(e)) w->cursor_position = pos;
            world.write_message(CursorMoved{e, pos});
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const auto button = mouse_button_of(ev.button.button);
            const bool down = ev.type == SDL_MOUSEBUTTONDOWN;
            auto& buttons = world.resource<ButtonInput<MouseButton>>();
            if (down) {
                buttons.press(button);
            } else {
                buttons.release(button);
            }
            world.write_message(MouseButtonInput{button, down ? ButtonState::Pressed : ButtonState::Released,
                                                 window_of(ev.button.windowID), p.input_time(ev.button.timestamp)});
            break;
        }
        case SDL_MOUSEWHEEL: {
            const float flip = ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            const MouseWheel wheel{MouseScrollUnit::Line, ev.wheel.preciseX * flip, ev.wheel.preciseY * flip,
                                   window_of(ev.wheel.windowID)};
            world.write_message(wheel);
            auto& acc = world.resource<AccumulatedMouseScroll>();
            acc.unit = MouseScrollUnit::Line;
            acc.delta += glm::vec2(wheel.x, wheel.y);
            break;
        }
        case SDL_MULTIGESTURE:
            world.write_message(PinchGesture{ev.mgesture.dDist});
            break;
        case SDL_SYSWMEVENT:
            p.note_platform_event(ev);
            break;
        case SDL_DISPLAYEVENT:
            p.monitors_dirty = true;
            break;
        default:
            break;  // SDL_QUIT included: closing the last window does not end the app
    }
}

// Whether the X server of the windows has gone away (its line is printed when that is
// found). The first time, ends the app: there is nothing left to show anything on. The
// app's own systems still run that frame (settings are saved at exit); nothing of SDL's runs
// any more.
bool display_gone(World& world, SdlPlatform& p) {
    if (!p.display_lost()) return false;
    if (!p.display_loss_handled) {
        p.display_loss_handled = true;
        world.write_message(AppExit::error());
    }
    return true;
}

// First in every frame: forget last frame's changes, read the platform's events.
void pump_platform_events(World& world) {
    auto& p = *world.resource<SdlPlatformRes>().platform;
    world.resource<ButtonInput<KeyCode>>().clear();
    world.resource<ButtonInput<Key>>().clear();
    world.resource<ButtonInput<MouseButton>>().clear();
    world.resource<AccumulatedMouseMotion>() = {};
    world.resource<AccumulatedMouseScroll>() = {};
    if (display_gone(world, p) || !p.ready()) return;

    SDL_Event ev;
    for (detail::FrameEvents events; events.next(ev);) handle_event(world, p, ev);
    if (display_gone(world, p)) return;

    const auto now = world.resource<Time>().elapsed;
    if (p.monitors_dirty || !p.last_monitor_poll || now - *p.last_monitor_poll >= p.monitor_poll_interval) {
        refresh_monitors(world, p);
        p.last_monitor_poll = now;
        p.monitors_dirty = false;
    }
}

// ---- applying window settings -------------------------------------------------------------

glm::ivec2 placed_position(World& world, const SdlPlatform& p, const Window& w, SDL_Window* handle) {
    switch (w.position.kind) {
        case WindowPosition::Kind::At:
            return w.position.position;
        case WindowPosition::Kind::Centered:
            if (auto m = select_monitor(world, p, w.position.monitor, handle)) {
                return m->physical_position + (glm::ivec2(m->physical_size) - glm::ivec2(w.resolution)) / 2;
            }
            return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED};
        case WindowPosition::Kind::Automatic:
            break;
    }
    return {SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED};
}

void apply_cursor(SdlPlatform& p, const Cursor& c) {
    SDL_SetCursor(p.cursors_[static_cast<std::size_t>(c.icon)]);
    SDL_ShowCursor(c.visible ? SDL_ENABLE : SDL_DISABLE);
}

void apply_mode(World& world, SdlPlatform& p, PlatformWindow& pw, Window& w) {
    SDL_Window* h = pw.handle;
    if (w.mode.kind == WindowMode::Kind::BorderlessFullscreen) {
        // Borderless full screen is a bare window covering the monitor: switching video
        // modes would disturb the glasses, and it works for monitors SDL cannot see.
        auto m = select_monitor(world, p, w.mode.monitor, h);
        if (!m) {
            logger()->warn("no monitor for a borderless full-screen window; it stays windowed");
            return;
        }
        SDL_SetWindowBordered(h, SDL_FALSE);
        SDL_SetWindowResizable(h, SDL_FALSE);
        SDL_SetWindowSize(h, static_cast<int>(m->physical_size.x), static_cast<int>(m->physical_size.y));
        SDL_SetWindowPosition(h, m->physical_position.x, m->physical_position.y);
        w.resolution = m->physical_size;
        pw.fullscreen_applied = true;
        pw.covered = m;
        pw.told_monitor_gone = false;
        return;
    }
    SDL_SetWindowBordered(h, w.decorations ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(h, w.resizable ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowSize(h, static_cast<int>(w.resolution.x), static_cast<int>(w.resolution.y));
    const auto pos = placed_position(world, p, w, h);
    if (w.position.kind != WindowPosition::Kind::Automatic) SDL_SetWindowPosition(h, pos.x, pos.y);
    pw.fullscreen_applied = false;
}

void create_window(World& world, SdlPlatform& p, Entity e, Window& w) {
    // Every window can carry the renderer's OpenGL 3.3 core context.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    std::uint32_t flags = SDL_WINDOW_OPENGL;
    if (w.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (!w.decorations) flags |= SDL_WINDOW_BORDERLESS;
    if (w.window_level == WindowLevel::AlwaysOnTop) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (!w.visible) flags |= SDL_WINDOW_HIDDEN;
    // The renderer draws straight into the window when its pixels can be stored sRGB-encoded
    // and it has depth; a server without such a visual still gets a window, and the renderer
    // then draws offscreen and copies.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 1);
    const auto pos = placed_position(world, p, w, nullptr);
    const auto create = [&] {
        return SDL_CreateWindow(w.title.c_str(), pos.x, pos.y, static_cast<int>(w.resolution.x),
                                static_cast<int>(w.resolution.y), flags);
    };
    SDL_Window* h = create();
    if (!h) {
        SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, 0);
        h = create();
    }
    if (!h) {
        logger()->error("window \"{}\" could not be created: {}", w.title, SDL_GetError());
        return;
    }
    p.watch_window(h);
    auto& pw = p.windows_[e];
    pw.handle = h;
    if (w.mode.kind != WindowMode::Kind::Windowed) apply_mode(world, p, pw, w);
    apply_cursor(p, w.cursor);
    pw.applied = w;
    world.write_message(WindowCreated{e});
}

// A monitor of the gone covered one's name, there again (as a new entity, since the old one
// went with it): the window's settings name it from now on.
std::optional<Monitor> returned_monitor(const SdlPlatform& p, const PlatformWindow& pw, Window& w) {
    if (w.mode.monitor.kind != MonitorSelection::Kind::Entity || !pw.covered || !pw.covered->name) return std::nullopt;
    for (const auto& [m, e] : p.monitor_entities) {
        if (m.name != pw.covered->name) continue;
        if (w.position.monitor == w.mode.monitor) w.position.monitor = MonitorSelection::of(e);
        w.mode.monitor = MonitorSelection::of(e);
        return m;
    }
    return std::nullopt;
}

// A borderless full-screen window keeps covering its monitor when RandR moves or resizes it;
// when the monitor is gone, the window stays where it was, with one line, and when a monitor
// of that name is back, the window covers it again.
void follow_covered_monitor(World& world, SdlPlatform& p, PlatformWindow& pw, Window& w) {
    auto m = select_monitor(world, p, w.mode.monitor, pw.handle);
    if (!m && pw.told_monitor_gone) m = returned_monitor(p, pw, w);
    if (!m) {
        if (pw.told_monitor_gone) return;
        pw.told_monitor_gone = true;
        common::print_line("The monitor of the window \"{}\" is gone: the window stays where it was", w.title);
        return;
    }
    // Back from being gone, it is placed anew even where it was: meanwhile the desktop may
    // have moved the window.
    if (!pw.told_monitor_gone && pw.covered && pw.covered->physical_position == m->physical_position &&
        pw.covered->physical_size == m->physical_size) {
        return;
    }
    common::print_line("The window \"{}\" follows its monitor {} to {}x{} at {},{}", w.title,
                       m->name.value_or("<no name>"), m->physical_size.x, m->physical_size.y, m->physical_position.x,
                       m->physical_position.y);
    apply_mode(world, p, pw, w);
}

void update_window(World& world, SdlPlatform& p, PlatformWindow& pw, Window& w) {
    SDL_Window* h = pw.handle;
    const Window& old = pw.applied;
    if (w.title != old.title) SDL_SetWindowTitle(h, w.title.c_str());
    if (w.window_level != old.window_level) {
        SDL_SetWindowAlwaysOnTop(h, w.window_level == WindowLevel::AlwaysOnTop ? SDL_TRUE : SDL_FALSE);
    }
    if (w.visible != old.visible) {
        if (w.visible) {
            SDL_ShowWindow(h);
        } else {
            SDL_HideWindow(h);
        }
    }
    const bool placement_changed = !(w.mode == old.mode) || !(w.position == old.position) ||
                                   w.decorations != old.decorations || w.resizable != old.resizable ||
                                   (w.resolution != old.resolution && w.mode.kind == WindowMode::Kind::Windowed);
    if (placement_changed) {
        apply_mode(world, p, pw, w);
    } else if (pw.fullscreen_applied) {
        follow_covered_monitor(world, p, pw, w);
    }
    if (!(w.cursor == old.cursor)) apply_cursor(p, w.cursor);
    pw.applied = w;
}

// Last in every frame: the platform windows follow the Window components; close requests
// are carried out.
void sync_windows(World& world) {
    auto& p = *world.resource<SdlPlatformRes>().platform;
    if (display_gone(world, p) || !p.ready()) return;
    // SDL and the GL driver (windows are made with GL visuals) go on with the replies a lost
    // server did not give, and crash on them: a loss found in here waits for the process's end.
    const xlink::HoldOnLoss hold;

    // Close what the user asked to close, after this frame's systems saw the request.
    auto& requests = world.resource<Messages<WindowCloseRequested>>();
    std::vector<Entity> to_close;
    p.close_cursor = requests.read_from(p.close_cursor, [&](const WindowCloseRequested& r) { to_close.push_back(r.window); });
    for (const auto e : to_close) world.despawn(e);

    // Windows whose entity or component went away.
    for (auto it = p.windows_.begin(); it != p.windows_.end();) {
        if (world.has<Window>(it->first)) {
            ++it;
            continue;
        }
        SDL_DestroyWindow(it->second.handle);
        world.write_message(WindowClosed{it->first});
        it = p.windows_.erase(it);
    }

    std::optional<Duration> pacing;
    if (auto* windows = world.storage<Window>()) {
        const auto entities = windows->entities();
        for (const auto e : entities) {
            auto& w = *world.get<Window>(e);
            auto it = p.windows_.find(e);
            if (it == p.windows_.end()) {
                create_window(world, p, e, w);
                continue;
            }
            update_window(world, p, it->second, w);
            if (w.pending_warp) {
                SDL_WarpMouseInWindow(it->second.handle, static_cast<int>(w.pending_warp->x),
                                      static_cast<int>(w.pending_warp->y));
                w.pending_warp.reset();
            }
            if (w.present_mode == PresentMode::AutoVsync && !pacing) {
                const auto m = select_monitor(world, p, MonitorSelection::current(), it->second.handle);
                const std::uint32_t mhz = m && m->refresh_rate_millihertz ? *m->refresh_rate_millihertz : 60000u;
                if (mhz > 0) pacing = Duration{std::int64_t{1'000'000'000'000} / mhz};
            }
        }
    }
    world.resource<FramePacing>().period = pacing;
}

}  // namespace

void WindowPlugin::build(App& app) {
    auto platform = std::make_shared<SdlPlatform>();
    platform->monitors = monitor_source ? monitor_source() : make_x11_monitor_source();
    if (!platform->monitors) platform->monitors = make_sdl_monitor_source();
    platform->monitor_poll_interval = monitor_poll_interval;

    app.insert_resource(SdlPlatformRes{platform})
        .insert_resource(WindowBackend{platform})
        .init_resource<FramePacing>()
        .init_resource<ButtonInput<KeyCode>>()
        .init_resource<ButtonInput<Key>>()
        .init_resource<ButtonInput<MouseButton>>()
        .init_resource<AccumulatedMouseMotion>()
        .init_resource<AccumulatedMouseScroll>()
        .add_message<KeyboardInput>()
        .add_message<MouseButtonInput>()
        .add_message<MouseMotion>()
        .add_message<MouseWheel>()
        .add_message<PinchGesture>()
        .add_message<CursorMoved>()
        .add_message<WindowCreated>()
        .add_message<WindowCloseRequested>()
        .add_message<WindowClosed>()
        .add_message<WindowResized>()
        .add_systems(First, fn<pump_platform_events>)
        .add_systems(Last, fn<sync_windows>)
        .set_runner(run_windowed);
    if (primary_window) app.world().spawn(*primary_window, PrimaryWindow{});
}

AppExit run_windowed(App& app) {
    for (;;) {
        const auto start = app.time_source().now();
        app.update();
        // The frame that ends the app is not drawn: nobody would see it, and drawing one can
        // take long (the first frames compile their shaders).
        if (auto exit = app.exit_requested()) return *exit;
        // Drawing needs the X server of the windows.
        const auto* platform = app.world().get_resource<SdlPlatformRes>();
        // A loss found inside the GL driver cannot be wound down in order (see sync_windows).
        if (!platform || !platform->platform->display_lost()) {
            const xlink::HoldOnLoss hold;
            app.run_schedule(Render);
        }
        if (const auto* pacing = app.world().get_resource<FramePacing>(); pacing && pacing->period) {
            app.time_source().sleep_until(start + *pacing->period);
        } else if (const auto* windows = app.world().storage<Window>(); windows == nullptr || windows->size() == 0) {
            // Nothing to draw (no window yet, or no display at all): pace like the headless
            // runner instead of spinning, so the fixed steps still run 64 times a second.
            const auto& fixed = app.world().resource<FixedTime>();
            app.time_source().sleep_until(app.last_frame_start() + (fixed.timestep - fixed.overstep));
        }
    }
}

}  // namespace ostrel
