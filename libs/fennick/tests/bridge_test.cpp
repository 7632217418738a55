// The bridge thread end to end: opening, the order of its events, commands, shutdown and
// read errors with a scripted driver, and a real remote OpenTrack source over UDP.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <future>
#include <thread>

#include "bridge_support.hpp"
#include "common/log.hpp"
#include "common/math.hpp"
#include "common/print.hpp"
#include "fennick/fennick.hpp"
#include "ketterin/opentrack.hpp"

namespace {

using namespace fennick_test;
using fennick::Fennick;
using std::chrono::seconds;

ketterin::FusionEvent next(Fennick& bridge) {
    auto r = bridge.event_receiver().recv_timeout(seconds(5));
    if (!r) {
        ADD_FAILURE() << "no event from the bridge";
        return ev::Error{"none"};
    }
    return std::move(r).value();
}

// The next event that is not an orientation or a progress report.
std::string next_report(Fennick& bridge) {
    for (;;) {
        auto e = next(bridge);
        if (!std::holds_alternative<ev::UpdateImu>(e) && !std::holds_alternative<ev::CalibrationProgress>(e)) {
            return text(e);
        }
    }
}

// The bridge has ended once its ends of the event channel are gone.
void wait_for_end(Fennick& bridge) {
    for (;;) {
        auto r = bridge.event_receiver().recv_timeout(seconds(5));
        if (!r) {
            ASSERT_EQ(r.error(), common::RecvError::Disconnected);
            return;
        }
    }
}

struct Scripted {
    std::shared_ptr<ScriptedDriver::Script> script = std::make_shared<ScriptedDriver::Script>();
    TempFolder folder;

    fennick::BridgeSettings settings(std::optional<corvell::ArDeviceType> kind = std::nullopt) {
        fennick::BridgeSettings s;
        s.kind = std::move(kind);
        s.storage_folder = folder.path().string();
        s.clock = std::make_shared<ManualClock>();
        s.glasses.open_kind = [](corvell::ArDeviceType) -> glimwick::OpenResult {
            return glimwick::GlassesError{glimwick::glasses_error::NotFound{}};
        };
        s.glasses.open_any = [script = script]() -> glimwick::OpenResult {
            return std::unique_ptr<glimwick::GlassesDriver>(
                std::make_unique<ScriptedDriver>("Xreal One", std::nullopt, script));
        };
        return s;
    }

    // Settings whose glasses open only once `gate` is released.
    fennick::BridgeSettings settings_opening_after(std::shared_future<void> gate) {
        auto s = settings();
        s.glasses.open_any = [opener = s.glasses.open_any, gate = std::move(gate)]() {
            gate.wait();
            return opener();
        };
        return s;
    }
};

TEST(Bridge, NoGlassesGivesOneErrorAndCommandsFailAfterwards) {
    TempFolder folder;
    fennick::BridgeSettings s;
    s.storage_folder = folder.path().string();
    s.glasses.open_kind = [](corvell::ArDeviceType) -> glimwick::OpenResult {
        return glimwick::GlassesError{glimwick::glasses_error::NotFound{}};
    };
    s.glasses.open_any = []() -> glimwick::OpenResult {
        return glimwick::GlassesError{glimwick::glasses_error::NotFound{}};
    };
    auto bridge = Fennick::start(std::move(s));
    EXPECT_EQ(text(next(bridge)), "Error(\"GlassesError: Glasses not found\")");
    wait_for_end(bridge);

    common::log::Capture capture;
    bridge.send_command(ketterin::fusion_command::Recenter{});
    EXPECT_TRUE(capture.contains("ERROR [fennick] Error sending command: SendError(..)"));
}

TEST(Bridge, AKindThatFailsFallsBackToTheSearch) {
    Scripted s;
    auto bridge = Fennick::start(s.settings(corvell::ArDeviceType{corvell::ar_device::Xreal{}}));
    EXPECT_EQ(text(next(bridge)), "GlassConnected(\"Xreal One\")");
    EXPECT_EQ(text(next(bridge)), "Calibrated(false)");
    bridge.send_command(ketterin::fusion_command::Shutdown{});
    EXPECT_EQ(text(next(bridge)), "GlassDisconnected(\"Xreal One\")");
    wait_for_end(bridge);
}

TEST(Bridge, CommandsSentBeforeTheOpenRunAfterTheFirstTwoEvents) {
    Scripted s;
    std::promise<void> release;
    auto bridge = Fennick::start(s.settings_opening_after(release.get_future().share()));
    bridge.send_command(ketterin::fusion_command::StartCalibration{});
    bridge.send_command(ketterin::fusion_command::StartCalibration{});
    bridge.send_command(ketterin::fusion_command::StopCalibration{});
    bridge.send_command(ketterin::fusion_command::ResetCalibration{});
    bridge.send_command(ketterin::fusion_command::Shutdown{});
    release.set_value();

    std::vector<std::string> seen;
    for (auto r = bridge.event_receiver().recv_timeout(seconds(5)); r;
         r = bridge.event_receiver().recv_timeout(seconds(5))) {
        seen.push_back(text(r.value()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"GlassConnected(\"Xreal One\")", "Calibrated(false)",
                                              "CalibrationStarted(true)", "CalibrationStarted(true)",
                                              "CalibrationStarted(false)", "Calibrated(false)",
                                              "GlassDisconnected(\"Xreal One\")"}));
}

TEST(Bridge, ReadErrorReportsThenDisconnects) {
    Scripted s;
    s.script->push(std::optional<glimwick::GlassesEvent>(imu(0)));
    s.script->push(std::optional<glimwick::GlassesEvent>(imu(1000, {0, 0, 1})));
    s.script->push(glimwick::GlassesError{glimwick::glasses_error::PacketTimeout{}});
    auto bridge = Fennick::start(s.settings());
    EXPECT_EQ(next_report(bridge), "GlassConnected(\"Xreal One\")");
    EXPECT_EQ(next_report(bridge), "Calibrated(false)");
    EXPECT_EQ(next_report(bridge), "Error(\"ReadError: PacketTimeout\")");
    EXPECT_EQ(next_report(bridge), "GlassDisconnected(\"Xreal One\")");
    wait_for_end(bridge);
}

TEST(Bridge, FilterChangeKeepsTheCalibrationWindowOpen) {
    Scripted s;
    auto bridge = Fennick::start(s.settings());
    EXPECT_EQ(next_report(bridge), "GlassConnected(\"Xreal One\")");
    EXPECT_EQ(next_report(bridge), "Calibrated(false)");
    bridge.send_command(ketterin::fusion_command::StartCalibration{});
    bridge.send_command(
        ketterin::fusion_command::SetImuFilter{corvell::ImuFilterType{corvell::imu_filter::Madgwick{}}});
    // The reading goes in once the window is open: the bridge carries out every waiting command
    // before its next read, so the filter change comes before it too. Pushed earlier, a read
    // already under way could take the reading before either command.
    EXPECT_EQ(next(bridge), ketterin::FusionEvent{ev::CalibrationStarted{true}});
    s.script->push(std::optional<glimwick::GlassesEvent>(imu(0)));
    EXPECT_EQ(next(bridge), ketterin::FusionEvent{ev::CalibrationProgress{0.0f}});  // still recording
    bridge.send_command(ketterin::fusion_command::Shutdown{});
    EXPECT_EQ(next_report(bridge), "GlassDisconnected(\"Xreal One\")");
}

// The engine never waits on the bridge: commands beyond the channel's five slots wait on the
// engine side while the bridge opens the glasses, and all of them are carried out, in order.
// Only a full engine-side queue drops a command, with a line of its own that is not the line of
// an ended bridge.
TEST(Bridge, CommandsWaitOnTheEngineSideWhileTheGlassesOpen) {
    Scripted s;
    std::promise<void> release;
    auto bridge = Fennick::start(s.settings_opening_after(release.get_future().share()));
    common::log::Capture capture;
    const auto before = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < Fennick::queued_command_limit + Fennick::command_capacity; ++k) {
        bridge.send_command(ketterin::fusion_command::StartCalibration{});
    }
    bridge.send_command(ketterin::fusion_command::Recenter{});  // one too many
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "the sends waited";
    EXPECT_EQ(bridge.waiting_commands(), Fennick::queued_command_limit);
    EXPECT_TRUE(capture.contains(
        "ERROR [fennick] Bridge command queue is full (1000 commands waiting for the glasses): dropped Recenter"));
    EXPECT_FALSE(capture.contains("Error sending command"));
    bridge.send_command(ketterin::fusion_command::Shutdown{});  // still too many: dropped, not said again yet
    EXPECT_EQ(bridge.waiting_commands(), Fennick::queued_command_limit);
    release.set_value();

    // The engine hands over as room comes, as its glasses manager does once per step.
    std::size_t started = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (started < Fennick::queued_command_limit + Fennick::command_capacity &&
           std::chrono::steady_clock::now() < until) {
        bridge.hand_over_commands();
        for (auto r = bridge.event_receiver().try_recv(); r; r = bridge.event_receiver().try_recv()) {
            if (r.value() == ketterin::FusionEvent{ev::CalibrationStarted{true}}) ++started;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(started, Fennick::queued_command_limit + Fennick::command_capacity);
    EXPECT_EQ(bridge.waiting_commands(), 0u);
    bridge.send_command(ketterin::fusion_command::Shutdown{});
    EXPECT_EQ(next_report(bridge), "GlassDisconnected(\"Xreal One\")");
}

// A kind that cannot be opened and no other glasses: the kind's own error, with the system's
// words, reaches the companion and the output, not "Glasses not found".
TEST(Bridge, TheAskedKindsErrorIsReportedWhenNothingStandsIn) {
    TempFolder folder;
    fennick::BridgeSettings s;
    s.kind = corvell::ArDeviceType{corvell::ar_device::Remote{"127.0.0.1:1"}};
    s.storage_folder = folder.path().string();
    s.glasses.open_kind = [](corvell::ArDeviceType) -> glimwick::OpenResult {
        return glimwick::GlassesError{glimwick::glasses_error::IoError{glimwick::IoFailure::from_errno(EADDRINUSE)}};
    };
    s.glasses.open_any = []() -> glimwick::OpenResult {
        return glimwick::GlassesError{glimwick::glasses_error::NotFound{}};
    };
    common::PrintedLines lines;
    auto bridge = Fennick::start(std::move(s));
    EXPECT_EQ(text(next(bridge)), "Error(\"GlassesError: I/O error: Address already in use (os error 98)\")");
    wait_for_end(bridge);
    EXPECT_TRUE(lines.contains("Failed to open the glasses: I/O error: Address already in use (os error 98)"));
}

// Filter settings outside their ranges are refused with a line; the filter in use stays, from
// the command line (the start) and from the companion alike.
TEST(Bridge, RefusesFilterSettingsOutsideTheirRanges) {
    Scripted s;
    auto settings = s.settings();
    corvell::imu_filter::FusionAhrs absurd;
    absurd.gain = 3e38f;
    settings.filter = corvell::ImuFilterType{absurd};
    common::PrintedLines lines;
    auto bridge = Fennick::start(std::move(settings));
    EXPECT_EQ(next_report(bridge), "GlassConnected(\"Xreal One\")");
    EXPECT_TRUE(lines.contains(
        "Refused orientation filter FusionAhrs { gain: 3e38, gyroscope_range: 0.0, acceleration_rejection: 10.0, "
        "magnetic_rejection: 20.0 }: gain must be a finite number from 0 to 100.0, not 3e38; the filter stays Plain"));

    bridge.send_command(
        ketterin::fusion_command::SetImuFilter{corvell::ImuFilterType{corvell::imu_filter::Madgwick{0.1}}});
    bridge.send_command(
        ketterin::fusion_command::SetImuFilter{corvell::ImuFilterType{corvell::imu_filter::Mahony{0.5, -1.0}}});
    bridge.send_command(ketterin::fusion_command::Shutdown{});
    EXPECT_EQ(next_report(bridge), "Calibrated(false)");
    EXPECT_EQ(next_report(bridge), "GlassDisconnected(\"Xreal One\")");
    EXPECT_TRUE(
        lines.contains("Refused orientation filter Mahony { kp: 0.5, ki: -1.0 }: ki must be a finite number "
                       "from 0 to 100.0, not -1.0; the filter stays Madgwick { beta: 0.1 }"));
}

// A calibration file that can be neither read nor replaced ends the bridge with a word to the
// companion, not in silence.
TEST(Bridge, AnUnusableCalibrationFileIsReported) {
    Scripted s;
    std::filesystem::create_directories(s.folder.path() / "calibration_data_xreal_one.json" / "inside");
    auto bridge = Fennick::start(s.settings());
    EXPECT_EQ(text(next(bridge)), "Error(\"CalibrationError: failed to initialize persistent data for Xreal One\")");
    wait_for_end(bridge);
}

// ---- FusionAhrs from its first output ------------------------------------------------

struct Posture {
    const char* name;
    glm::quat attitude;  // output frame, y up
};
const Posture postures[] = {
    {"level", xyzw(0, 0, 0, 1)},
    {"tilted", common::math::quat_from_yxz(0.0f, glm::radians(-20.0f), glm::radians(10.0f))},
};

// `count` readings of glasses resting at `attitude`, 10 ms apart from `from_us` on.
void push_still(ScriptedDriver::Script& script, const glm::quat& attitude, std::uint64_t from_us, int count) {
    for (int i = 0; i < count; ++i) {
        script.push_reading(
            imu(from_us + static_cast<std::uint64_t>(i) * 10'000, {0, 0, 0}, resting_accelerometer(attitude)));
    }
}

// The next `count` orientations the bridge sends, other events passed over.
std::vector<glm::quat> take_orientations(Fennick& bridge, std::size_t count) {
    std::vector<glm::quat> out;
    while (out.size() < count) {
        auto e = bridge.event_receiver().recv_timeout(seconds(5));
        if (!e) {
            ADD_FAILURE() << "only " << out.size() << " of " << count << " orientations came";
            break;
        }
        if (const auto* u = std::get_if<ev::UpdateImu>(&e.value())) out.push_back(u->orientation);
    }
    return out;
}

fennick::BridgeSettings fusion_ahrs_settings(Scripted& s) {
    auto settings = s.settings();
    settings.filter = corvell::ImuFilterType{corvell::imu_filter::FusionAhrs{}};
    return settings;
}

double farthest_from(const glm::quat& settled, const std::vector<glm::quat>& outputs) {
    double farthest = 0.0;
    for (const auto& q : outputs) farthest = std::max(farthest, degrees_between(settled, q));
    return farthest;
}

// Still glasses: the view stands where it settles from the first orientation on, when the
// bridge starts with FusionAhrs and when the user switches to it: a start upside down for
// level glasses, turning over within a second, fails here.
TEST(BridgeFusionAhrs, TheFirstOutputIsWhereTheFilterSettles) {
    for (const auto& posture : postures) {
        SCOPED_TRACE(posture.name);
        Scripted s;
        auto bridge = Fennick::start(fusion_ahrs_settings(s));
        EXPECT_EQ(next_report(bridge), "GlassConnected(\"Xreal One\")");
        // 4 s: the initialisation's gain ramp is over after 3.
        push_still(*s.script, posture.attitude, 0, 400);
        const auto from_start = take_orientations(bridge, 399);  // the first reading only sets the clock
        ASSERT_EQ(from_start.size(), 399u);
        const glm::quat settled = from_start.back();
        EXPECT_LT(degrees_between(settled, from_start.front()), 2.0) << "at start";
        EXPECT_LT(farthest_from(settled, from_start), 2.0) << "at start";

        // A fresh filter takes over. The readings go on after a gap of more than 0.1 s, so the
        // one reading that may still reach the old filter is not filtered at all.
        bridge.send_command(
            ketterin::fusion_command::SetImuFilter{corvell::ImuFilterType{corvell::imu_filter::FusionAhrs{}}});
        push_still(*s.script, posture.attitude, 4'150'000, 200);
        const auto after_switch = take_orientations(bridge, 199);
        ASSERT_EQ(after_switch.size(), 199u);
        EXPECT_LT(degrees_between(settled, after_switch.front()), 2.0) << "after the switch";
        EXPECT_LT(farthest_from(settled, after_switch), 2.0) << "after the switch";

        bridge.send_command(ketterin::fusion_command::Shutdown{});
        EXPECT_EQ(next_report(bridge), "GlassDisconnected(\"Xreal One\")");
    }
}

// A recenter right after start-up takes the filter's attitude as forward. Taken while the
// filter was still turning over, it kept the view 84–180° off until the next recenter.
TEST(BridgeFusionAhrs, ARecenterAtATenthOfASecondLeavesTheViewUpright) {
    for (const auto& posture : postures) {
        SCOPED_TRACE(posture.name);
        Scripted s;
        auto bridge = Fennick::start(fusion_ahrs_settings(s));
        push_still(*s.script, posture.attitude, 0, 11);
        ASSERT_EQ(take_orientations(bridge, 10).size(), 10u);  // through 0.1 s
        bridge.send_command(ketterin::fusion_command::Recenter{});
        const auto recentered = take_orientations(bridge, 1);
        ASSERT_EQ(recentered.size(), 1u);
        expect_near(recentered.front(), xyzw(0, 0, 0, 1));

        push_still(*s.script, posture.attitude, 110'000, 400);
        const auto after = take_orientations(bridge, 400);
        ASSERT_EQ(after.size(), 400u);
        // The smoothing slides over from the view shown before the recenter within a second.
        EXPECT_LT(degrees_between(xyzw(0, 0, 0, 1), after[100]), 2.0);
        EXPECT_LT(degrees_between(xyzw(0, 0, 0, 1), after.back()), 2.0);

        bridge.send_command(ketterin::fusion_command::Shutdown{});
        EXPECT_EQ(next_report(bridge), "GlassDisconnected(\"Xreal One\")");
    }
}

// A free UDP port on loopback, found by binding port 0 and letting it go again.
int free_udp_port() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

void send_datagram(int port, const void* bytes, std::size_t size) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, bytes, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
}

TEST(Bridge, RemoteOpenTrackSourceEndToEnd) {
    TempFolder folder;
    const int port = free_udp_port();
    auto bridge = Fennick::start(corvell::ArDeviceType{corvell::ar_device::Remote{"127.0.0.1:" + std::to_string(port)}},
                                 folder.path().string(), {});
    EXPECT_EQ(text(next(bridge)), "GlassConnected(\"Remote\")");
    EXPECT_EQ(text(next(bridge)), "Calibrated(false)");

    const auto first = common::math::quat_from_yxz(0.4f, -0.1f, 0.05f);
    const auto second = common::math::quat_from_yxz(0.5f, -0.1f, 0.05f);
    const auto a = ketterin::opentrack_packet(first, glm::vec3(0.1f, 0.2f, 0.3f));
    send_datagram(port, "x", 1);  // a stray short datagram is skipped
    send_datagram(port, a.data(), a.size());
    auto e = next(bridge);
    ASSERT_TRUE(std::holds_alternative<ev::UpdateImu>(e)) << text(e);
    const auto u = std::get<ev::UpdateImu>(e);
    EXPECT_NEAR(std::abs(glm::dot(u.orientation, first)), 1.0f, 1e-5f);  // the first pose, unsmoothed
    ASSERT_TRUE(u.position.has_value());

    const auto b = ketterin::opentrack_packet(second, std::nullopt);
    send_datagram(port, b.data(), b.size());
    e = next(bridge);
    ASSERT_TRUE(std::holds_alternative<ev::UpdateImu>(e)) << text(e);
    // One smoothing step from the first pose towards the second.
    const auto expected = common::math::smooth_slerp(u.orientation, second, 0.18f);
    EXPECT_NEAR(std::abs(glm::dot(std::get<ev::UpdateImu>(e).orientation, expected)), 1.0f, 1e-5f);

    bridge.send_command(ketterin::fusion_command::Shutdown{});
    EXPECT_EQ(next_report(bridge), "GlassDisconnected(\"Remote\")");
}

}  // namespace
