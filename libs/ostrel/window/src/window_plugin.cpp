#include <SDL.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>

#include "common/log.hpp"
#include "common/print.hpp"
#include "frame_events.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/window/window.hpp"
#include "sdl_events.hpp"
#include "sdl_keys.hpp"
#include "sdl_platform.hpp"

namespace ostrel {

namespace {

using detail::PlatformWindow;
using detail::SdlPlatform;
using detail::SdlPlatformRes;

auto logger() { return detail::window_logger(); }

// Tells the runner how long a frame should at least take.
struct FramePacing {
    std::optional<Duration> period;
};

// ---- monitors -----------------------------------------------------------------------------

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

void refresh_monitors(World& world, SdlPlatform& p) {
    auto fresh = p.monitors ? p.monitors->list() : std::vector<Monitor>{};
    // A server that went away while it was asked has no news of its monitors: they stay as
    // they were for the app's last frame, which is this one (its systems must not take a
    // list cut short, or none at all, for the desktop's).
    if (display_gone(world, p)) return;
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
std::optional<Monitor> select_monitor(World& world, const SdlPlatform& p, MonitorSelection sel, SDL_Window* window) {
    const auto& list = p.monitor_entities;
    if (list.empty()) return std::nullopt;
    switch (sel.kind) {
        case MonitorSelection::Kind::Entity:
            if (const auto* m = world.get<Monitor>(sel.entity)) return *m;
            return std::nullopt;
        case MonitorSelection::Kind::Index:
            if (sel.index < list.size()) return list[sel.index].first;
            return std::nullopt;
        case MonitorSelection::Kind::Primary: break;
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
    for (detail::FrameEvents events; events.next(ev);) detail::handle_event(world, p, ev);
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
        case WindowPosition::Kind::At: return w.position.position;
        case WindowPosition::Kind::Centered:
            if (auto m = select_monitor(world, p, w.position.monitor, handle)) {
                return m->physical_position + (glm::ivec2(m->physical_size) - glm::ivec2(w.resolution)) / 2;
            }
            return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED};
        case WindowPosition::Kind::Automatic: break;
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
    p.close_cursor = requests.read_from(p.close_cursor,
                                        [&](const WindowCloseRequested& r) { to_close.push_back(r.window); });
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
