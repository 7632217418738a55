/*
 * Builds source records and a ready-made app for tests to drive. Constructing ScreensApp puts
 * resources into the world, hooks up the counting observers, adds the screen manager and last
 * spawns the camera. A test then fires triggers through world(), runs frames through app() and
 * reads the outcome back from snapshots, store sizes and counts. The observers and fired() share
 * one Fired resource that lives in the world, so each app counts on its own.
 */
#pragma once
// What the screen tests share: source records, a capture that lists no targets (so screens
// stay grey and no thread starts), and a headless app with the screen manager, the settings
// records of a fresh settings folder and a camera.

#include <string>
#include <vector>

#include "corvell/data/cli_args.hpp"
#include "corvell/records/rendering_window.hpp"
#include "glasses_manager_support.hpp"
#include "ostrel/ostrel.hpp"
#include "ostrel/render/assets.hpp"
#include "ostrel/render/camera.hpp"
#include "ostrel/render/material.hpp"
#include "tessary/data/app_triggers.hpp"
#include "tessary/data/video_renderer.hpp"
#include "tessary/data/video_renderer_info.hpp"
#include "tessary/ostrel_plugins/ostrel_rendering_window_manager.hpp"
#include "tessary/ostrel_plugins/ostrel_resource_register.hpp"

namespace screen_test {

// Both names derive from the id, so monitor(2) is "M2" and "Monitor 2"; fields not set here, such
// as window_type, keep the record's defaults, and a test that needs another kind sets them
// afterwards.
inline corvell::RenderingWindow monitor(std::uint32_t id, std::uint32_t width = 1920, std::uint32_t height = 1080,
                                        std::int32_t x = 0, std::int32_t y = 0) {
    corvell::RenderingWindow r;
    r.id = id;
    r.name = "M" + std::to_string(id);
    r.friendly_name = "Monitor " + std::to_string(id);
    r.x = x;
    r.y = y;
    r.width = width;
    r.height = height;
    return r;
}

inline tessary::data::CaptureFactory no_targets() {
    return {[] {
                // An empty list is a success, not a TargetError: code that asks for targets sees a
                // working capture that finds nothing.
                return common::Expected<std::vector<trevolt::CaptureTarget>, trevolt::TargetError>(
                    std::vector<trevolt::CaptureTarget>{});
            },
            [](const trevolt::CaptureOptions&)
                -> common::Expected<std::unique_ptr<tessary::data::CaptureSession>, std::string> {
                // The string becomes the error side of the result, so no session ever comes out of
                // this factory.
                return std::string("NotSupported");
            }};
}

// Counts the triggers the screen manager fires for others.
struct Fired {
    int syncs = 0;
    int zooms = 0;
};
inline void count_syncs(ostrel::Trigger<tessary::data::SyncDisplayPositionsTrigger>, ostrel::ResMut<Fired> fired) {
    ++fired->syncs;
}
inline void count_zooms(ostrel::Trigger<tessary::data::ZoomOutCameraTrigger>, ostrel::ResMut<Fired> fired) {
    ++fired->zooms;
}

class ScreensApp {
public:
    explicit ScreensApp(tessary::data::CaptureFactory capture = no_targets(),
                        tessary::data::ThreadStarter start_thread = {}) {
        auto& w = app_.world();
        app_.add_plugins(tessary::OstrelResourceRegisterPlugin{});
        w.init_resource<ostrel::Assets<ostrel::Image>>();
        w.init_resource<ostrel::Assets<ostrel::Mesh>>();
        w.init_resource<ostrel::Assets<ostrel::StandardMaterial>>();
        w.insert_resource(corvell::data::CliArgs{});
        w.insert_resource(tessary::data::ScreenCaptures(std::move(capture), std::move(start_thread)));
        // The observers go in ahead of the manager, so a trigger it fires while being added would
        // be counted too.
        app_.init_resource<Fired>().add_observer(ostrel::fn<count_syncs>).add_observer(ostrel::fn<count_zooms>);
        app_.add_plugins(tessary::RenderingWindowManagerPlugin{});
        camera_ = w.spawn(ostrel::Camera{}, ostrel::Transform::from_xyz(0.0f, 0.0f, 5.0f));
    }

    ostrel::App& app() { return app_; }
    ostrel::World& world() { return app_.world(); }
    ostrel::Entity camera() const { return camera_; }
    const Fired& fired() { return world().resource<Fired>(); }

    tessary::data::AppSettings& settings() {
        return world().resource<pendrel::Persistent<tessary::data::AppSettings>>().get_mut();
    }

    // Every screen with its entity, in the engine's order.
    struct Screen {
        ostrel::Entity entity;
        tessary::data::VideoRendererInfo info;
        ostrel::Transform transform;
    };
    // The records are copied out, so a later trigger or frame does not show in a list taken
    // earlier; call this again after each change.
    std::vector<Screen> screens() {
        std::vector<Screen> out;
        auto q = world().query<const tessary::data::VideoRendererInfo, const ostrel::Transform>();
        for (auto [e, info, t] : q) out.push_back({e, info, t});
        return out;
    }

    std::size_t images() { return world().resource<ostrel::Assets<ostrel::Image>>().len(); }
    std::size_t meshes() { return world().resource<ostrel::Assets<ostrel::Mesh>>().len(); }
    std::size_t materials() { return world().resource<ostrel::Assets<ostrel::StandardMaterial>>().len(); }

private:
    // Declared before app_, so the folder is set up first and outlives the app on destruction.
    manager_test::SettingsFolder folder_;
    ostrel::App app_;
    ostrel::Entity camera_;
};

}  // namespace screen_test
