// What the companion's messages do: answers, exit, cursor, triggers, bridge commands,
// settings reload and hotkey actions, in the order received.

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "corvell/storage/storage_manager.hpp"
#include "tessary/data/app_triggers.hpp"
#include "tessary/ostrel_plugins/ostrel_ui_connector.hpp"

namespace {

using namespace tessary;
using lassock::ClientMessage;
using lassock::ServerMessage;
namespace sm = lassock::server_message;

struct Seen {
    std::vector<std::string> triggers;
};

struct EventsWorld {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ui-events-" + std::to_string(::getpid()));
    ostrel::App app;

    explicit EventsWorld(bool with_window) {
        std::filesystem::create_directories(folder);
        app.add_message<ServerMessage>()
            .add_message<ClientMessage>()
            .add_message<ketterin::FusionCommand>()
            .add_message<data::HotKeyEvent>();
        app.insert_resource(
            corvell::load_persistent_at("glasses_imu_config", (folder / "imu.json").string(), data::ImuConfig{}));
        app.init_resource<Seen>();
        app.add_observer([](ostrel::Trigger<data::ActivateMonitorTrigger> t, ostrel::ResMut<Seen> seen) {
            seen->triggers.push_back("activate " + t->monitors.at(0).name);
        });
        app.add_observer([](ostrel::Trigger<data::DeactivateMonitorTrigger> t, ostrel::ResMut<Seen> seen) {
            seen->triggers.push_back("deactivate " + t->monitor.name);
        });
        app.add_observer([](ostrel::Trigger<data::ShowPopupTrigger> t, ostrel::ResMut<Seen> seen) {
            seen->triggers.push_back("popup " + t->text);
        });
        app.add_systems(ostrel::Update, handle_events);
        if (with_window) {
            ostrel::Window window;
            window.resolution = {1920, 1080};
            app.world().spawn(std::move(window), ostrel::PrimaryWindow{});
        }
    }
    ~EventsWorld() { std::filesystem::remove_all(folder); }

    template <class T>
    std::vector<T> messages() {
        std::vector<T> out;
        app.world().resource<ostrel::Messages<T>>().read_from(0, [&](const T& m) { out.push_back(m); });
        return out;
    }
};

corvell::RenderingWindow monitor(std::string name) {
    corvell::RenderingWindow w{};
    w.name = std::move(name);
    return w;
}

TEST(HandleEvents, EachMessageDoesItsOneThingInOrder) {
    EventsWorld w(true);
    const ServerMessage received[] = {
        sm::Ping{},
        sm::Pong{},
        sm::Activate{monitor("A")},
        sm::ShowPopup{"hello"},
        sm::Deactivate{monitor("B")},
        sm::StartCalibration{},
        sm::GlassesCommand{ketterin::fusion_command::Recenter{}},
        sm::HotKeyAction{data::HotKeyEvent::Recenter},
        sm::MoveMouseToTavrex{},
        sm::Ping{},
    };
    for (const auto& m : received) w.app.world().write_message(m);
    common::PrintedLines captured;
    w.app.update();
    EXPECT_EQ(captured.text(), "Server requested calibration\n");

    EXPECT_EQ(w.messages<ClientMessage>(), (std::vector<ClientMessage>{lassock::client_message::Pong{},
                                                                       lassock::client_message::Pong{}}));
    EXPECT_EQ(w.app.world().resource<Seen>().triggers,
              (std::vector<std::string>{"activate A", "popup hello", "deactivate B"}));
    EXPECT_EQ(w.messages<ketterin::FusionCommand>(),
              (std::vector<ketterin::FusionCommand>{ketterin::fusion_command::StartCalibration{},
                                                    ketterin::fusion_command::Recenter{}}));
    EXPECT_EQ(w.messages<data::HotKeyEvent>(), std::vector<data::HotKeyEvent>{data::HotKeyEvent::Recenter});
    auto windows = w.app.world().storage<ostrel::Window>();
    ASSERT_EQ(windows->size(), 1u);
    EXPECT_EQ(windows->value_at(0).pending_warp, glm::vec2(960, 540));  // the window's centre
    EXPECT_FALSE(w.app.exit_requested().has_value());
}

TEST(HandleEvents, ExitEndsWithSuccessAndNoWindowIsFine) {
    EventsWorld w(false);
    w.app.world().write_message(ServerMessage{sm::MoveMouseToTavrex{}});
    w.app.world().write_message(ServerMessage{sm::Exit{}});
    w.app.update();
    ASSERT_TRUE(w.app.exit_requested().has_value());
    EXPECT_EQ(*w.app.exit_requested(), ostrel::AppExit::success());
}

TEST(HandleEvents, ReloadTakesTheFileAsItIsNow) {
    EventsWorld w(false);
    data::ImuConfig changed;
    changed.yaw.sensitivity = 3.0f;
    std::ofstream(w.folder / "imu.json") << *corvell::json::to_json(changed, corvell::json::settings_file);
    w.app.world().write_message(ServerMessage{sm::ReloadImuConfig{}});
    w.app.update();
    EXPECT_EQ(w.app.world().resource<pendrel::Persistent<data::ImuConfig>>().get(), changed);
}

}  // namespace
