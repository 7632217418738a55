/*
 * Brings up server mode in stages, with each check that can end the run placed before the bridge
 * starts. run_ar_server looks for glasses, then the settings folder, then tries out the cursor
 * simulator, and returns with a printed line at the first one missing. After that it starts the
 * bridge, hands it to the app as a resource, adds the shared plugins and the one output that fits
 * args.server_mode, and blocks in app.run. The simulator made during the checks travels inside a
 * factory to the mouse output, so the display is opened once.
 */
#include "tessary/ar_server.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/log.hpp"
#include "common/print.hpp"
#include "corvell/json.hpp"
#include "corvell/storage/storage_manager.hpp"
#include "fennick/fennick.hpp"
#include "glimwick/hid_manager.hpp"
#include "ostrel/app.hpp"
#include "tessary/ar_server_plugins/cli_command_handler.hpp"
#include "tessary/ar_server_plugins/server_glasses_manager.hpp"
#include "tessary/ar_server_plugins/server_mouse_handler.hpp"
#include "tessary/ar_server_plugins/server_udp_handler.hpp"
#include "tessary/ar_server_plugins/server_websocket_handler.hpp"
#include "tessary/ostrel_plugins/ostrel_resource_register.hpp"
#include "tessary/ostrel_plugins/ostrel_ui_connector.hpp"
#include "tessary/ostrel_plugins/stop_signals.hpp"

namespace tessary {

namespace {

// Everything at debug, but the engine layer's own chatter.
constexpr const char* server_log_filter = "debug,ostrel=off";

// The settings folder comes from XDG_CONFIG_HOME (absolute) or HOME; without either there is
// nowhere to keep settings, and the program says so and ends rather than stopping later.
bool settings_folder_known() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME such as "config" does not count, and HOME then decides.
    return (xdg != nullptr && xdg[0] == '/') || std::getenv("HOME") != nullptr;
}

// The mouse output needs its simulator before anything starts: without a display it cannot
// work, and the program ends with the reason instead of stopping at build.
common::Expected<InputSimulatorFactory, std::string> mouse_simulator(const data::ServerMode& mode) {
    const auto* mouse = std::get_if<data::server_mode::Mouse>(&mode);
    // This factory only fills the return value: add_output drops it for the other modes, and
    // ServerMouseHandler::build does not call it when use_hid_driver is set.
    if (mouse == nullptr || mouse->use_hid_driver) return InputSimulatorFactory(create_xtest_simulator);
    auto created = create_xtest_simulator();
    if (!created) return "Failed to create input simulator: " + created.error().text;
    // std::function needs a copyable callable and a unique_ptr cannot be copied, so the lambda
    // shares a pointer to it instead.
    auto made = std::make_shared<std::unique_ptr<InputSimulator>>(std::move(created).value());
    // Good for one call: the first moves the simulator out, and a second would return a null
    // pointer as a success. ServerMouseHandler::build calls it once.
    return InputSimulatorFactory([made]() -> InputSimulatorResult { return std::move(*made); });
}

void add_output(ostrel::App& app, const data::ServerMode& mode, InputSimulatorFactory simulator) {
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, data::server_mode::Udp>) {
                app.add_plugins(ServerUdpHandler{m.network_config.host, m.network_config.port});
            } else if constexpr (std::is_same_v<M, data::server_mode::Mouse>) {
                app.add_plugins(ServerMouseHandler{.sensitivity = m.sensitivity,
                                                   .invert = m.invert,
                                                   .use_hid_driver = m.use_hid_driver,
                                                   .create_simulator = std::move(simulator)});
            } else {
                // Every alternative other than Udp and Mouse lands here, so a new mode with a
                // network_config would be served over WebSocket without a compile error.
                app.add_plugins(ServerWebSocketHandler{.host = m.network_config.host, .port = m.network_config.port});
            }
        },
        static_cast<const data::ServerMode::variant&>(mode));
}

}  // namespace

int run_ar_server(data::TavrexArgs args, std::optional<corvell::ArDeviceType> device) {
    common::log::init_from_env(server_log_filter);
    auto log = common::log::get("tessary::ar_server");

    // With no device given this is false, and the glasses must then be found locally.
    const bool remote = device && std::holds_alternative<corvell::ar_device::Remote>(*device);
    if (remote) {
        log->info("Running ArServer: Remote");
    } else if (glimwick::list_connected_glasses().empty()) {
        common::print_line("No glasses connected");
        return 0;
    }

    if (!settings_folder_known()) {
        common::print_line(
            "Cannot find the settings folder: neither XDG_CONFIG_HOME (an absolute path) nor HOME is set");
        return 1;
    }
    // The dereference relies on the caller having set server_mode.
    auto simulator = mouse_simulator(*args.server_mode);
    if (!simulator) {
        common::print_line(simulator.error());
        return 1;
    }

    const auto folder = corvell::storage_dir();
    const auto filter = data::parse_imu_filter(args);
    auto bridge = fennick::Fennick::start(device, folder, filter);
    log->info("Running ArServer: {}", corvell::json::to_debug(*args.server_mode));

    ostrel::App app;
    // The bridge is given away here, while args is passed without a move because server_mode and
    // connect_ui are still read below.
    app.insert_resource(std::move(bridge)).insert_resource(args);
    app.add_plugins(StopSignalsPlugin{}, OstrelResourceRegisterPlugin{}, OstrelUiConnectorPlugin{}, ServerGlassesManager{});
    add_output(app, *args.server_mode, std::move(simulator).value());
    // The console listener reads standard input, so it is left out when connect_ui is set.
    if (!args.connect_ui) app.add_plugins(CliCommandHandlerPlugin{});
    app.run();
    return 0;
}

}  // namespace tessary
