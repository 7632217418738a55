#include "tessary/tavrex.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/log.hpp"
#include "common/print.hpp"
#include "common/stop_signals.hpp"
#include "corvell/data/cli_args.hpp"
#include "corvell/storage/storage_manager.hpp"
#include "ostrel/gltf/gltf.hpp"
#include "ostrel/picking/picking.hpp"
#include "ostrel/render/render.hpp"
#include "tessary/controller_ui/ostrel_controller_ui.hpp"
#include "tessary/debug_grid/plugin.hpp"
#include "tessary/ostrel_plugins/ostrel_diagonstic_manager.hpp"
#include "tessary/ostrel_plugins/ostrel_glasses_manager.hpp"
#include "tessary/ostrel_plugins/ostrel_hotkey.hpp"
#include "tessary/ostrel_plugins/ostrel_input_controller.hpp"
#include "tessary/ostrel_plugins/ostrel_popup.hpp"
#include "tessary/ostrel_plugins/ostrel_recenter.hpp"
#include "tessary/ostrel_plugins/ostrel_rendering_window_manager.hpp"
#include "tessary/ostrel_plugins/ostrel_resource_register.hpp"
#include "tessary/ostrel_plugins/ostrel_setup.hpp"
#include "tessary/ostrel_plugins/ostrel_ui_connector.hpp"
#include "tessary/ostrel_plugins/stop_signals.hpp"
#include "xlink/connection.hpp"

namespace tessary {

namespace {

// What the program asks of the graphics device, as the command line puts it.
struct GraphicsRequest {
    bool vulkan = false;
    ostrel::PowerPreference power = ostrel::PowerPreference::None;
    ostrel::Dx12Compiler compiler;  // only on the DirectX 12 path; the engine's default otherwise
};

GraphicsRequest graphics_request(const data::TavrexArgs& args, const std::string& working_directory) {
    GraphicsRequest r;
    r.vulkan = args.use_vulkan.value_or(false);
    if (args.gpu_preference == "high") {
        r.power = ostrel::PowerPreference::HighPerformance;
    } else if (args.gpu_preference == "low") {
        r.power = ostrel::PowerPreference::LowPower;
    }
    if (!r.vulkan) {
        std::error_code error;
        const auto dll = std::filesystem::path(working_directory.empty() ? "." : working_directory) / "dxcompiler.dll";
        if (std::filesystem::exists(dll, error)) r.compiler = {ostrel::Dx12Compiler::Kind::Dxc, "dxcompiler.dll"};
    }
    return r;
}

const char* power_text(ostrel::PowerPreference p) {
    switch (p) {
        case ostrel::PowerPreference::HighPerformance: return "HighPerformance";
        case ostrel::PowerPreference::LowPower: return "LowPower";
        case ostrel::PowerPreference::None: break;
    }
    return "None";
}

void print_graphics(const GraphicsRequest& r) {
    common::print_line("Backends: {}", r.vulkan ? "VULKAN" : "DX12");
    common::print_line("GPU Power Preference: {}", power_text(r.power));
    if (r.compiler.kind == ostrel::Dx12Compiler::Kind::Dxc) {
        common::print_line("DXCompiler: Dxc {{ dxc_path: \"{}\", max_shader_model: V6_7 }}", r.compiler.dxc_path);
    } else {
        common::print_line("DXCompiler: Fxc");
    }
    // Neither DirectX 12 nor Vulkan draws here: the engine's one device is OpenGL.
    common::print_line("Rendering with OpenGL: {} is not available on this platform",
                       r.vulkan ? "Vulkan" : "DirectX 12");
}

// The engine's standard feature set for this program: no window of its own (the program
// places its window once it knows the monitors), and closing a window never ends the app by
// itself; a stop signal does, in order. Asset paths need no approval here: the glTF loader
// reads any path it is given.
struct TavrexDefaultPlugins {
    ostrel::RenderSettings render;
    std::function<std::unique_ptr<ostrel::MonitorSource>()> monitor_source;

    void build(ostrel::App& app) {
        ostrel::WindowPlugin window;
        window.monitor_source = monitor_source;
        app.add_plugins(std::move(window), ostrel::RenderPlugin{render}, ostrel::GltfPlugin{}, StopSignalsPlugin{});
    }
};

// The program's first connection to its X server. The server may go away while it is made,
// before the window library watches it: watched here meanwhile, that ends the process as a
// later loss does (its one line, status 0), not through Xlib's end with status 1.
std::unique_ptr<xlink::Connection> first_connection() {
    const auto print = [](const std::string& name) { common::print_line(xlink::ServerWatch::lost_line(name)); };
    const char* name = std::getenv("DISPLAY");
    const auto watch = name && *name ? xlink::ServerWatch::watch(name, std::chrono::seconds(3), print) : nullptr;
    return xlink::Connection::open();
}

}  // namespace

void build_tavrex(ostrel::App& app, const data::TavrexArgs& args, std::optional<corvell::ArDeviceType> device,
                  TavrexSeams seams) {
    const auto json = args.json ? std::optional<std::string_view>(*args.json) : std::nullopt;
    corvell::data::CliArgs cli_args = corvell::data::parse_cli_args_json(json).value_or(corvell::data::CliArgs{});

    const auto graphics = graphics_request(args, seams.working_directory);
    print_graphics(graphics);
    ostrel::RenderSettings render;
    render.backend = ostrel::Backend::OpenGl;
    render.power_preference = graphics.power;
    render.dx12_shader_compiler = graphics.compiler;

    // The command line's glasses kind wins over the launch record's.
    auto kind = device ? std::move(device) : cli_args.ar_device;
    const auto folder = corvell::storage_dir();
    auto bridge = seams.bridge(std::move(kind), folder, data::parse_imu_filter(args));

    app.insert_resource(std::move(bridge)).insert_resource(cli_args).insert_resource(args);
    app.insert_resource(std::move(seams.monitor_list))
        .insert_resource(data::ScreenCaptures(std::move(seams.capture)))
        .insert_resource(std::move(seams.input_replay))
        .insert_resource(seams.display_layout());

    // In running order: within a schedule, systems that name no order run in the order their
    // plugins add them here.
    app.add_plugins(TavrexDefaultPlugins{render, std::move(seams.monitor_source)});
    app.add_plugins(ostrel::MeshPickingPlugin{});
    app.add_plugins(OstrelResourceRegisterPlugin{});
    app.add_plugins(OstrelDiagonsticManagerPlugin{});
    app.add_plugins(OstrelSetupPlugin{});
    app.add_plugins(OstrelUiConnectorPlugin{});
    app.add_plugins(RenderingWindowManagerPlugin{});
    app.add_plugins(InputControllerPlugin{});
    app.add_plugins(GlassesManagerPlugin{});
    app.add_plugins(OstrelControllerUiPlugin{});
    app.add_plugins(OstrelRecenter{});
    app.add_plugins(PopupPlugin{});
    app.add_plugins(HotkeyPlugin{});
    // The floor grid under the screens, last and only when asked for.
    if (args.show_debug_grid) app.add_plugins(debug_grid::TrackedDebugGridPlugin<ostrel::Camera>{true});
}

void run_tavrex(data::TavrexArgs args, std::optional<corvell::ArDeviceType> device) {
    common::log::init_from_env("info");
    // The window library asks the session's D-Bus for screen-saver and input-method help.
    // Without a session bus, D-Bus would start one of its own (a daemon outliving the
    // program, forked from a process that already runs the bridge thread); there is then
    // simply none to ask. Set before any thread of ours reads the environment.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    // Without a display there is nothing to show the screens on, nor any screen to show. The
    // connection that finds out stays open while the program runs: an X server whose last
    // client leaves starts over (Xvfb does, unless told not to), and refuses the connections
    // that come meanwhile, SDL's and the loss watch's among them.
    const auto display = first_connection();
    if (!display) {
        common::print_line("No X display: the windowed mode needs one");
        return;
    }
    ostrel::App app;
    build_tavrex(app, args, std::move(device));
    // Stopped while it was being built: there is nothing to show or save yet.
    if (const auto signal = common::caught_stop_signal()) {
        common::print_line("Ending on {}", common::stop_signal_name(*signal));
        return;
    }
    (void)app.run();
}

}  // namespace tessary
