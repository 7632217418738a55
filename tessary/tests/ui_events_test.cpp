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

// Each test builds an EventsWorld, writes companion messages into the app, runs update() and
// compares what handle_events left behind: messages written, triggers raised, an exit request, a
// pointer warp or reloaded settings. Triggers are recorded by observers as text in Seen, whose one
// list also keeps the order between different kinds of trigger. Messages have to be written before
// the update meant to handle them, and a second update takes up what the first left over.
struct Seen {
    std::vector<std::string> triggers;
};

struct EventsWorld {
    // The process id keeps test programs running at the same time apart. Within one process each
    // world gets the same path, so two must not be alive together: the first destroyed would
    // remove the other's files.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("ui-events-" + std::to_string(::getpid()));
    ostrel::App app;

    explicit EventsWorld(bool with_window) {
        std::filesystem::create_directories(folder);
        app.add_message<ServerMessage>()
            .add_message<ClientMessage>()
            .add_message<ketterin::FusionCommand>()
            .add_message<data::HotKeyEvent>();
        // ReloadTakesTheFileAsItIsNow overwrites this same path, so the file name here and there
        // must stay equal.
        app.insert_resource(
            corvell::load_persistent_at("glasses_imu_config", (folder / "imu.json").string(), data::ImuConfig{}));
        app.init_resource<Seen>();
        // An activation carries a list of monitors and a deactivation just one. Only the first of
        // the list is recorded, and at(0) throws if the list is empty.
        app.add_observer([](ostrel::Trigger<data::ActivateMonitorTrigger> t, ostrel::ResMut<Seen> seen) {
            seen->triggers.push_back("activate " + t->monitors.at(0).name);
        });
        app.add_observer([](ostrel::Trigger<data::DeactivateMonitorTrigger> t, ostrel::ResMut<Seen> seen) {
            seen->triggers.push_back("deactivate " + t->monitor.name);
        });
        app.add_observer([](ostrel::Trigger<data::ShowPopupTrigger> t, ostrel::ResMut<Seen> seen) {
            seen->triggers.push_back("popup " + t->text);
        });
        app.add_systems(ostrel::Update, ostrel::fn<handle_events>);
        // Optional, so that a pointer message can also be tried with no primary window to act on.
        if (with_window) {
            ostrel::Window window;
            window.resolution = {1920, 1080};
            app.world().spawn(std::move(window), ostrel::PrimaryWindow{});
        }
    }
    ~EventsWorld() { std::filesystem::remove_all(folder); }

    // Reading starts at 0 on each call instead of from a remembered position, so a later call
    // returns earlier messages again while the queue still holds them.
    template <class T>
    std::vector<T> messages() {
        std::vector<T> out;
        app.world().resource<ostrel::Messages<T>>().read_from(0, [&](const T& m) { out.push_back(m); });
        return out;
    }
};

// Sets the name alone, enough where only the trigger text matters; source() adds an id for tests
// that tell sources apart.
corvell::RenderingWindow monitor(std::string name) {
    corvell::RenderingWindow w{};
    w.name = std::move(name);
    return w;
}

TEST(HandleEvents, EachMessageDoesItsOneThingInOrder) {
    EventsWorld w(true);
    // A's activation is followed by a popup and B's removal, not by A's own removal, so none of it
    // is skipped as withdrawn.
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
    // Comparing the whole text also proves that the other nine messages print nothing.
    EXPECT_EQ(captured.text(), "Server requested calibration\n");

    // Two answers for two Pings; the Pong received in between gets none.
    EXPECT_EQ(w.messages<ClientMessage>(),
              (std::vector<ClientMessage>{lassock::client_message::Pong{}, lassock::client_message::Pong{}}));
    EXPECT_EQ(w.app.world().resource<Seen>().triggers,
              (std::vector<std::string>{"activate A", "popup hello", "deactivate B"}));
    // Recenter appears once although two messages name it: the hotkey action goes out as a
    // HotKeyEvent and not as a fusion command as well.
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
    // Written ahead of Exit, so the exit request also shows that a missing window does not stop
    // the messages behind it.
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
    // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
    // the file before the update reads it. The resource was loaded earlier, in the constructor, so
    // only the reload can bring in the 3.0.
    std::ofstream(w.folder / "imu.json") << *corvell::json::to_json(changed, corvell::json::settings_file);
    w.app.world().write_message(ServerMessage{sm::ReloadImuConfig{}});
    w.app.update();
    EXPECT_EQ(w.app.world().resource<pendrel::Persistent<data::ImuConfig>>().get(), changed);
}

corvell::RenderingWindow source(std::uint32_t id, std::string name) {
    auto w = monitor(std::move(name));
    w.id = id;
    return w;
}

TEST(HandleEvents, AnActivationTheNextMessageWithdrawsIsSkipped) {
    const ServerMessage show_a = sm::Activate{source(1, "A")}, hide_a = sm::Deactivate{source(1, "A")};
    const ServerMessage hide_b = sm::Deactivate{source(2, "B")}, ping = sm::Ping{};
    struct Case {
        std::vector<ServerMessage> received;
        std::vector<std::string> triggers;
        std::string printed;
        const char* why;
    };
    // In the burst, each of the three activations is followed by its own removal and dropped,
    // which leaves three removals of A in a row; those collapse into one, hence a count of 3 but a
    // single trigger.
    const Case cases[] = {
        {{show_a, hide_a},
         {"deactivate A"},
         "Skipped 1 screen activations the companion withdrew right away\n",
         "shown and withdrawn at once leaves what the removal alone leaves"},
        {{show_a, hide_a, show_a, hide_a, show_a, hide_a},
         {"deactivate A"},
         "Skipped 3 screen activations the companion withdrew right away\n",
         "a burst of pairs: one removal"},
        {{hide_a, hide_a}, {"deactivate A"}, "", "a removal right after itself removes nothing more"},
        {{show_a, ping, hide_a}, {"activate A", "deactivate A"}, "", "something between them: both are carried out"},
        {{show_a, hide_b}, {"activate A", "deactivate B"}, "", "another source's removal"},
        {{hide_a, show_a}, {"deactivate A", "activate A"}, "", "removed, then shown again"},
        {{show_a, show_a}, {"activate A", "activate A"}, "", "shown twice: the second replaces the first"},
    };
    // A new world for each case starts with an empty Seen, so triggers do not add up across cases.
    for (const auto& c : cases) {
        EventsWorld w(false);
        for (const auto& m : c.received) w.app.world().write_message(m);
        common::PrintedLines printed;
        w.app.update();
        EXPECT_EQ(w.app.world().resource<Seen>().triggers, c.triggers) << c.why;
        EXPECT_EQ(printed.text(), c.printed) << c.why;
    }
}

TEST(HandleEvents, ABurstOfScreenChangesIsSpreadOverFramesInOrder) {
    EventsWorld w(false);
    // Forty different ids, so no message repeats or withdraws another. The first update carries
    // out 32 and the second the remaining 8, then the Ping.
    for (std::uint32_t id = 1; id <= 40; ++id)
        w.app.world().write_message(ServerMessage{sm::Activate{source(id, "S")}});
    w.app.world().write_message(ServerMessage{sm::Ping{}});
    w.app.update();
    EXPECT_EQ(w.app.world().resource<Seen>().triggers.size(), 32u) << "a few dozen screen changes a frame";
    // Answering the Ping in the first frame would put it ahead of eight activations received
    // before it.
    EXPECT_TRUE(w.messages<ClientMessage>().empty()) << "the Ping waits its turn";
    w.app.update();
    EXPECT_EQ(w.app.world().resource<Seen>().triggers.size(), 40u);
    EXPECT_EQ(w.messages<ClientMessage>(), std::vector<ClientMessage>{lassock::client_message::Pong{}});
}

}  // namespace
