#include "tessary/ar_server.hpp"

#include <cstdio>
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

namespace tessary {

namespace {

// Everything at debug, but the engine layer's own chatter.
constexpr const char* server_log_filter = "debug,ostrel=off";

void add_output(ostrel::App& app, const data::ServerMode& mode) {
    std::visit(
        [&](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, data::server_mode::Udp>) {
                app.add_plugins(ServerUdpHandler{m.network_config.host, m.network_config.port});
            } else if constexpr (std::is_same_v<M, data::server_mode::Mouse>) {
                app.add_plugins(
                    ServerMouseHandler{.sensitivity = m.sensitivity, .invert = m.invert, .use_hid_driver = m.use_hid_driver});
            } else {
                app.add_plugins(ServerWebSocketHandler{.host = m.network_config.host, .port = m.network_config.port});
            }
        },
        static_cast<const data::ServerMode::variant&>(mode));
}

}  // namespace

void run_ar_server(data::TavrexArgs args, std::optional<corvell::ArDeviceType> device) {
    common::log::init_from_env(server_log_filter);
    auto log = common::log::get("tessary::ar_server");

    const bool remote = device && std::holds_alternative<corvell::ar_device::Remote>(*device);
    if (remote) {
        log->info("Running ArServer: Remote");
    } else if (glimwick::list_connected_glasses().empty()) {
        common::print_line("No glasses connected");
        return;
    }

    const auto folder = corvell::storage_dir();
    const auto filter = data::parse_imu_filter(args);
    auto bridge = fennick::Fennick::start(device, folder, filter);
    log->info("Running ArServer: {}", corvell::json::to_debug(*args.server_mode));

    ostrel::App app;
    app.insert_resource(std::move(bridge)).insert_resource(args);
    app.add_plugins(OstrelResourceRegisterPlugin{}, OstrelUiConnectorPlugin{}, ServerGlassesManager{});
    add_output(app, *args.server_mode);
    if (!args.connect_ui) app.add_plugins(CliCommandHandlerPlugin{});
    app.run();
}

}  // namespace tessary
