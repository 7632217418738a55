// Server mode's glasses manager and console: orientations remapped for the output, other
// bridge events to the companion, bridge commands forwarded, console commands turned into
// bridge commands.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/math.hpp"
#include "common/print.hpp"
#include "corvell/storage/storage_manager.hpp"
#include "tessary/ar_server_plugins/cli_command_handler.hpp"
#include "tessary/ar_server_plugins/server_glasses_manager.hpp"

namespace {

using namespace tessary;
using data::ImuConfig;
using data::ImuConfigItem;
namespace ev = ketterin::fusion_event;

// Builds one axis setting with the arguments in the order of the struct's fields. Leaving out the
// source makes the axis read its own angle, which the first rows below rely on.
ImuConfigItem item(bool enabled, float sensitivity, bool invert, float offset, std::optional<std::string> source = {}) {
    return ImuConfigItem{enabled, sensitivity, invert, offset, std::move(source)};
}

// Results are compared as angles and not as quaternions, because q and -q are the same rotation
// and would differ component by component.
common::math::YxzAngles<float> angles_of(const glm::quat& q) { return common::math::yxz_from_quat(q); }

TEST(RemapOrientation, AxesAreTakenScaledInvertedAndOffset) {
    // Three different angles, so an axis that reads the wrong source cannot give the right number
    // by accident.
    const auto in = common::math::quat_from_yxz(0.3f, 0.2f, -0.1f);
    struct Case {
        const char* why;
        ImuConfig config;
        float yaw, pitch, roll;
    };
    const ImuConfigItem plain{};
    // The third row fixes the order of the steps: 0.3 times 2 is 0.6, inverted is -0.6, plus the
    // offset 0.1 is -0.5. Inverting after adding the offset would give -0.7. In the fourth row
    // "Roll" matches no source, so yaw keeps its own 0.3 instead of taking -0.1 from roll.
    const Case cases[] = {
        {"defaults keep the orientation", ImuConfig{}, 0.3f, 0.2f, -0.1f},
        {"a disabled axis is 0 whatever its offset", ImuConfig{item(false, 1, false, 0.5f), plain, plain}, 0.0f, 0.2f,
         -0.1f},
        {"the offset is not inverted", ImuConfig{item(true, 2.0f, true, 0.1f), plain, plain}, -0.5f, 0.2f, -0.1f},
        {"sources are case-sensitive", ImuConfig{item(true, 1, false, 0, "Roll"), plain, plain}, 0.3f, 0.2f, -0.1f},
        {"yaw and roll swapped", ImuConfig{item(true, 1, false, 0, "roll"), plain, item(true, 1, false, 0, "yaw")},
         -0.1f, 0.2f, 0.3f},
    };
    for (const auto& c : cases) {
        const auto out = angles_of(server_glasses_manager::remap_orientation(c.config, in));
        EXPECT_NEAR(out.yaw, c.yaw, 1e-5f) << c.why;
        EXPECT_NEAR(out.pitch, c.pitch, 1e-5f) << c.why;
        EXPECT_NEAR(out.roll, c.roll, 1e-5f) << c.why;
    }
}

// A settings folder of its own, so the axis settings load from a real file.
struct ServerWorld {
    // Named after the process id, so test processes running at the same time do not share
    // settings. Tests within one process get the same name, which is why the destructor removes
    // the folder.
    std::filesystem::path folder;
    // The manager's side gets the sender; the test keeps the receiver and plays the bridge that
    // takes the commands.
    std::pair<common::Sender<ketterin::FusionCommand>, common::Receiver<ketterin::FusionCommand>> commands =
        common::channel<ketterin::FusionCommand>(5);
    // The constructor moves the receiver into the app, so after that only the sending half may be
    // used here.
    std::pair<common::Sender<ketterin::FusionEvent>, common::Receiver<ketterin::FusionEvent>> events =
        common::channel<ketterin::FusionEvent>(64);
    ostrel::App app;
    // Time stands still between calls of step(), so the number of fixed steps does not depend on
    // how fast the test runs.
    std::shared_ptr<ostrel::ManualClock> clock = std::make_shared<ostrel::ManualClock>();

    // The message types and both resources are in place before the plugin is added and the first
    // frame runs.
    ServerWorld() {
        folder = std::filesystem::temp_directory_path() / ("server-manager-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        app.set_time_source(clock);
        app.add_message<ketterin::FusionCommand>()
            .add_message<ketterin::FusionEvent>()
            .add_message<lassock::ClientMessage>()
            .add_message<lassock::CliCommand>();
        app.insert_resource(fennick::Fennick::connected(commands.first, std::move(events.second)));
        // No imu.json has been written yet, so ImuConfig{} is given as the value to start from.
        // The reload test writes the file later, under this same path.
        app.insert_resource(
            corvell::load_persistent_at("glasses_imu_config", (folder / "imu.json").string(), ImuConfig{}));
        app.add_plugins(ServerGlassesManager{});
        // One frame with the clock not yet advanced, so the first step() of a test is not the
        // app's first frame.
        app.update();
    }
    ~ServerWorld() { std::filesystem::remove_all(folder); }

    // One frame with exactly one fixed step.
    void step() {
        clock->advance(ostrel::FixedTime::default_timestep);
        app.update();
    }
    // Reads from id 0 and keeps no position between calls, so asking twice does not skip what was
    // already returned.
    template <class T>
    std::vector<T> messages() {
        std::vector<T> out;
        app.world().resource<ostrel::Messages<T>>().read_from(0, [&](const T& m) { out.push_back(m); });
        return out;
    }
};

TEST(ServerGlassesManager, OrientationsGoToTheOutputAndTheRestToTheCompanion) {
    ServerWorld w;
    const auto a = common::math::quat_from_yxz(0.1f, 0.0f, 0.0f);
    // The first orientation carries no position and the second does, to show that remapping the
    // angles leaves the position as it came.
    const auto b = common::math::quat_from_yxz(0.2f, 0.0f, 0.0f);
    (void)w.events.first.send(ev::GlassConnected{"Xreal One"});
    (void)w.events.first.send(ev::UpdateImu{a, std::nullopt});
    (void)w.events.first.send(ev::UpdateImu{b, glm::vec3(1, 2, 3)});
    w.step();

    const auto out = w.messages<ketterin::FusionEvent>();
    ASSERT_EQ(out.size(), 2u);  // several waiting orientations, in order, in one step
    EXPECT_NEAR(angles_of(std::get<ev::UpdateImu>(out[0]).orientation).yaw, 0.1f, 1e-5f);
    EXPECT_EQ(std::get<ev::UpdateImu>(out[1]).position, glm::vec3(1, 2, 3));
    // The whole list is compared, which also shows that neither orientation was sent to the
    // companion as well.
    EXPECT_EQ(w.messages<lassock::ClientMessage>(),
              std::vector<lassock::ClientMessage>{
                  lassock::client_message::GlassesFusionEvent{ev::GlassConnected{"Xreal One"}}});
}

TEST(ServerGlassesManager, ARefusedCalibrationReachesTheCompanionAsItAlwaysDid) {
    ServerWorld w;
    // The first two events have a companion message and the third has none, so it must vanish
    // without disturbing the others or their order.
    for (const ketterin::FusionEvent& e :
         {ketterin::FusionEvent{ev::CalibrationStarted{false}}, ketterin::FusionEvent{ev::Calibrated{false}},
          ketterin::FusionEvent{ev::CalibrationRefused{true}}}) {
        (void)w.events.first.send(e);
    }
    w.step();
    namespace cm = lassock::client_message;
    EXPECT_EQ(w.messages<lassock::ClientMessage>(),
              (std::vector<lassock::ClientMessage>{cm::GlassesFusionEvent{ev::CalibrationStarted{false}},
                                                   cm::GlassesFusionEvent{ev::Calibrated{false}}}))
        << "the companion's messages have no refusal";
}

TEST(ServerGlassesManager, ConsoleCommandsBecomeBridgeCommandsInTheNextStep) {
    ServerWorld w;
    w.app.world().write_message(lassock::CliCommand::Calibrate);
    w.app.world().write_message(lassock::CliCommand::Recenter);
    // Capturing starts before the steps, since the lines checked below are printed while they run.
    common::PrintedLines captured;
    w.step();
    w.step();
    const auto printed = captured.text();
    // Both Received lines come before both Sending lines: the two console commands are taken in
    // together, and only then are the bridge commands sent, in the same order.
    EXPECT_EQ(printed,
              "Received CLI command: Calibrate\nReceived CLI command: Recenter\n"
              "Sending fusion command: StartCalibration\nSending fusion command: Recenter\n");
    auto& bridge_side = w.commands.second;
    // try_recv does not wait, so each command has to be in the channel already when the second
    // step returns.
    EXPECT_EQ(bridge_side.try_recv().value(), ketterin::FusionCommand{ketterin::fusion_command::StartCalibration{}});
    EXPECT_EQ(bridge_side.try_recv().value(), ketterin::FusionCommand{ketterin::fusion_command::Recenter{}});
}

TEST(ServerGlassesManager, ReloadTakesEffectWithTheNextOrientation) {
    ServerWorld w;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the reload can read it. Only yaw is changed, to disabled.
    std::ofstream(w.folder / "imu.json")
        << R"({"yaw":{"enabled":false,"sensitivity":1.0,"invert":false,"offset":0.0,"source":null},)"
           R"("pitch":{"enabled":true,"sensitivity":1.0,"invert":false,"offset":0.0,"source":null},)"
           R"("roll":{"enabled":true,"sensitivity":1.0,"invert":false,"offset":0.0,"source":null}})";
    w.app.world().write_message(lassock::CliCommand::ReloadImuConfig);
    // The reload gets a step of its own, so the new settings are in force before the orientation
    // is sent.
    w.step();
    (void)w.events.first.send(ev::UpdateImu{common::math::quat_from_yxz(0.4f, 0.0f, 0.0f), std::nullopt});
    w.step();
    const auto out = w.messages<ketterin::FusionEvent>();
    ASSERT_EQ(out.size(), 1u);
    // With the settings from start-up the yaw would still be 0.4; the disabled axis gives 0.
    EXPECT_NEAR(angles_of(std::get<ev::UpdateImu>(out[0]).orientation).yaw, 0.0f, 1e-6f);
}

TEST(CliListener, LinesAreTrimmedAndMatchedExactly) {
    auto [tx, rx] = common::unbounded_channel<lassock::CliCommand>();
    // The last line is wrapped in a no-break space and an ideographic space, so trimming has to
    // cover Unicode white space and not just ASCII.
    std::istringstream in(" r \nR\n\nhelp\nc\nri\n\u00a0c\u3000\n");
    std::ostringstream out;
    // Called directly on the test's thread: it returns when the input ends, so all output and
    // commands are there to check afterwards.
    tessary::cli_command_handler::cli_listener_thread(std::move(tx), in, out);
    // A prompt is printed before each read, the one that meets the end of input included: seven
    // lines give eight prompts. Accepted commands print nothing, which is why prompts stand side
    // by side.
    EXPECT_EQ(out.str(),
              "Starting CLI command listener\n r: recenter, c: calibrate, help: show commands\n"
              "> > Unknown command: R\n> Unknown command: \n> Available commands: r, c, help\n> > > > ");
    std::vector<lassock::CliCommand> sent;
    for (auto r = rx.try_recv(); r; r = rx.try_recv()) sent.push_back(r.value());
    EXPECT_EQ(sent,
              (std::vector<lassock::CliCommand>{lassock::CliCommand::Recenter, lassock::CliCommand::Calibrate,
                                                lassock::CliCommand::ReloadImuConfig, lassock::CliCommand::Calibrate}));
}

// Input without line feeds cannot make the listener keep it all: a line past the limit is
// refused whole, and the next one is read as usual.
TEST(CliListener, ALineTooLongIsRefusedWhole) {
    auto [tx, rx] = common::unbounded_channel<lassock::CliCommand>();
    // Three times the limit, so the line cannot fit in one buffer of that size. The second line is
    // a valid command that must still be recognised.
    std::istringstream in(std::string(3 * tessary::cli_command_handler::max_console_line, 'r') + "\nr\n");
    std::ostringstream out;
    tessary::cli_command_handler::cli_listener_thread(std::move(tx), in, out);
    // The reported size is the full length of the line, 3 times 65536, not the point where the
    // limit was reached.
    EXPECT_NE(out.str().find("> Line too long (196608 bytes), ignored\n> > "), std::string::npos);
    EXPECT_EQ(rx.try_recv().value(), lassock::CliCommand::Recenter);
    // Exactly one command came through, so no piece of the long line was taken for an "r".
    EXPECT_FALSE(rx.try_recv());
}

TEST(CliListener, CommandsReachTheEngineOnePerFrame) {
    ostrel::App app;
    app.add_message<lassock::CliCommand>();
    auto [tx, rx] = common::unbounded_channel<lassock::CliCommand>();
    app.insert_resource(CliCommandHandler{std::move(rx)});
    app.add_systems(ostrel::Update, ostrel::fn<cli_command_handler::handle_cli_commands>);
    // All three are waiting before the first frame, so a handler that emptied the channel at once
    // would show 3 in that frame.
    for (int i = 0; i < 3; ++i) (void)tx.send(lassock::CliCommand::Recenter);
    std::vector<std::size_t> per_frame;
    for (int frame = 0; frame < 4; ++frame) {
        // The id grows by one with each message written, so the difference across update() is the
        // number written in that frame.
        const auto before = app.world().resource<ostrel::Messages<lassock::CliCommand>>().next_id();
        app.update();
        per_frame.push_back(app.world().resource<ostrel::Messages<lassock::CliCommand>>().next_id() - before);
    }
    // The fourth frame finds the channel empty and writes nothing.
    EXPECT_EQ(per_frame, (std::vector<std::size_t>{1, 1, 1, 0}));
}

}  // namespace
