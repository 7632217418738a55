// The windowed mode in a user's hands, as a real process under Xvfb with two RandR monitors:
// the keys after a click into the menu, the menu's icons, the system-information and
// calibration texts over a white monitor, and a held screen that the companion takes away. What is checked is what
// the user sees on the desktop.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "corvell/data/cli_args.hpp"
#include "corvell/json.hpp"
#include "desktop_picture.hpp"
#include "free_port.hpp"
#include "ketterin/opentrack.hpp"
#include "picked_window.hpp"
#include "program_folder.hpp"
#include "running_program.hpp"
#include "tessary/data/app_state.hpp"
#include "threaded/test_companion.hpp"
#include "trevolt/targets.hpp"
#include "two_monitors.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessary_test::Area;
using tessary_test::DesktopPicture;
using tessary_test::kSoon;
using tessary_test::kStartUp;
using tessary_test::monitor_called;
using tessary_test::RunningProgram;
using tessary_test::shows_white;

struct Folder : tessary_test::ProgramFolder {
    Folder() : ProgramFolder("tvu-") {}
    // Settings written before the start, as a user's earlier run left them.
    void write_app_settings(const tessary::data::AppSettings& settings) const {
        fs::create_directories(this->settings().parent_path());
        std::ofstream(this->settings()) << *corvell::json::to_json(settings);
    }
};

std::string launch_record(std::vector<corvell::RenderingWindow> screens) {
    corvell::data::CliArgs cli;
    cli.monitor = monitor_called("LEFT");
    cli.initial_rendering_monitors = std::move(screens);
    return *corvell::json::to_json(cli);
}

// Head turns from a remote pose source, as OpenTrack packets.
class PoseSender {
public:
    PoseSender() : port_(test_ports::free_udp_port()), socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {}
    ~PoseSender() { ::close(socket_); }
    PoseSender(const PoseSender&) = delete;
    PoseSender& operator=(const PoseSender&) = delete;

    std::string device() const { return "{\"Remote\":\"127.0.0.1:" + std::to_string(port_) + "\"}"; }
    void send_yaw(float degrees) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto packet = ketterin::opentrack_packet(glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0)),
                                                       std::nullopt);
        ::sendto(socket_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

private:
    std::uint16_t port_;
    int socket_;
};

class WindowedUse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desk.x.ok()) << desk.x.error();
        ASSERT_TRUE(tessary_test::whiten_desktop());
    }
    // The program as a user starts it: settings from an earlier run, the remote pose source as
    // its glasses and the white RIGHT monitor as its one screen; null when it did not get as
    // far as loading the glasses' state.
    std::unique_ptr<RunningProgram> start_with_glasses(const tessary::data::AppSettings& settings,
                                                       const PoseSender& head) {
        folder.write_app_settings(settings);
        auto program = std::make_unique<RunningProgram>(
            TESSARY_BINARY,
            std::vector<std::string>{"--ar-device-type", head.device(), "--json",
                                     launch_record({monitor_called("RIGHT")})},
            tessary_test::program_env(folder, true));
        if (program->wait_for_line("Pipelines is ready", kStartUp) &&
            program->wait_for_line("Glasses local state: ", kSoon)) {
            return program;
        }
        ADD_FAILURE() << program->out() << program->err();
        return nullptr;
    }
    void click(glm::ivec2 at) {
        desk.x.move_pointer(at);
        std::this_thread::sleep_for(100ms);
        desk.x.button(1, true);
        std::this_thread::sleep_for(100ms);
        desk.x.button(1, false);
        std::this_thread::sleep_for(300ms);
    }

    tessary_test::TwoMonitors desk;
    Folder folder;
};

// The menu at its default place, expanded, its headers closed (glasses connected): rows of
// 21 pixels, their labels' icons from x = 85, the exit button's from x = 60.
constexpr glm::ivec2 kCollapseArrow{57, 60};
constexpr glm::ivec2 kDisplayHeader{120, 89};
constexpr Area kDisplayIcon{84, 81, 16, 16};       // 💻 Display
constexpr Area kGlassesIcon{84, 110, 16, 16};      // 👓 Glasses
constexpr Area kCalibrationIcon{84, 139, 16, 16};  // 🔄 Calibration
constexpr Area kExitIcon{58, 255, 16, 16};         // 🚪 Exit
constexpr Area kDisplayText{102, 82, 60, 14};      // " Display"
// Where the one white screen fills the window, away from the menu and the popups.
constexpr Area kLeftProbe{150, 780, 20, 20};
constexpr Area kRightProbe{800, 780, 20, 20};
// The system-information text: 10 pixels in from the top and right edges.
constexpr Area kOverlay{700, 10, 250, 110};

// The glyph's pixels in an icon's cell, as a bit per pixel: light text on the dark blue of
// the headers and buttons (whose red stays below 70), its thin strokes blended into it.
std::vector<bool> ink(const DesktopPicture& picture, Area cell) {
    std::vector<bool> bits;
    for (int y = cell.y; y < cell.y + cell.h; ++y) {
        for (int x = cell.x; x < cell.x + cell.w; ++x) bits.push_back(picture.at(x, y).r > 110);
    }
    return bits;
}
int differing(const std::vector<bool>& a, const std::vector<bool>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
    return n;
}

TEST_F(WindowedUse, AClickIntoTheMenuLeavesTheKeysToTheProgramAndTheMenuShowsItsIcons) {
    tessary::data::AppSettings settings;
    settings.show_system_info = true;
    settings.should_show_recenter_hint = false;  // nothing over the view once it is turned away
    PoseSender head;
    const auto started = start_with_glasses(settings, head);
    ASSERT_TRUE(started);
    auto& program = *started;
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] { return shows_white(kLeftProbe) && shows_white(kRightProbe); }));

    // The system-information text over the white monitor: light letters on a dark backing.
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] {
        const DesktopPicture overlay(kOverlay);
        return overlay.count(kOverlay, tessary_test::light) > 150 && overlay.count(kOverlay, tessary_test::dark) > 5000;
    })) << "the overlay's text keeps its contrast over white";

    // Expanded: each header's icon drawn, and not one glyph for all (as "?" would be).
    click(kCollapseArrow);
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] {
        const DesktopPicture row(kDisplayText);
        return row.count(kDisplayText, tessary_test::light) > 20;
    })) << "expanded";
    const DesktopPicture menu({40, 40, 300, 250});
    const auto display = ink(menu, kDisplayIcon), glasses = ink(menu, kGlassesIcon),
               calibration = ink(menu, kCalibrationIcon), exit = ink(menu, kExitIcon);
    for (const auto* icon : {&display, &glasses, &calibration, &exit}) {
        EXPECT_GT(std::count(icon->begin(), icon->end(), true), 5) << "an icon's cell holds its glyph";
    }
    EXPECT_GT(differing(display, glasses), 5);
    EXPECT_GT(differing(display, calibration), 5);
    EXPECT_GT(differing(glasses, calibration), 5);

    // A click on a header; the pointer stays on the menu. Then the head turns away and the
    // recenter key brings the view back, as it does without the click.
    click(kDisplayHeader);
    const bool turned = RunningProgram::within(kSoon, [&] {
        head.send_yaw(-40.0f);
        return !shows_white(kLeftProbe) || !shows_white(kRightProbe);
    });
    ASSERT_TRUE(turned) << program.out();
    desk.x.key("r", true);
    std::this_thread::sleep_for(100ms);
    desk.x.key("r", false);
    EXPECT_TRUE(RunningProgram::within(kSoon, [&] {
        head.send_yaw(-40.0f);
        return shows_white(kLeftProbe) && shows_white(kRightProbe);
    })) << "recentered";

    ASSERT_TRUE(desk.x.request_close("Morvane Tavrex"));
    EXPECT_EQ(program.wait_exit(kSoon), 0) << program.out() << program.err();
}

// The calibration text, 100 pixels in from the window's top left corner, with room to spare.
constexpr Area kCalibrationText{90, 90, 260, 60};

TEST_F(WindowedUse, TheCalibrationTextReadsOverAWhiteMonitor) {
    tessary::data::AppSettings settings;
    settings.should_show_recenter_hint = false;
    PoseSender head;
    const auto started = start_with_glasses(settings, head);
    ASSERT_TRUE(started);
    auto& program = *started;
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] { return shows_white(kCalibrationText); }))
        << "the white page behind the place of the text";

    // Space over the window starts a calibration; the text stands until the window ends, and
    // no pose comes to end it.
    ASSERT_TRUE(tessary_test::press_over_window(desk.x, "space", [&] {
        return program.wait_for_line("Starting calibration", 2s);
    })) << program.out();
    // Light letters on a dark backing: white letters alone would leave the area white.
    int letters = 0, backing = 0;
    EXPECT_TRUE(RunningProgram::within(kSoon,
                                       [&] {
                                           const DesktopPicture text(kCalibrationText);
                                           letters = text.count(kCalibrationText, tessary_test::light);
                                           backing = text.count(kCalibrationText, tessary_test::dark);
                                           return letters > 100 && backing > 1500;
                                       }))
        << letters << " light and " << backing << " dark pixels\n"
        << program.out();

    ASSERT_TRUE(desk.x.request_close("Morvane Tavrex"));
    EXPECT_EQ(program.wait_exit(kSoon), 0) << program.out() << program.err();
}

// A window of another process in one solid colour (the capture tests' helper program).
constexpr const char* kHelperTitle = "tessary held screen";
bool helper_blue(glm::ivec3 p) {
    return std::abs(p.r - 0x33) <= 8 && std::abs(p.g - 0x66) <= 8 && std::abs(p.b - 0xCC) <= 8;
}

// Where the white screen begins in the window's middle row.
std::optional<int> white_from(const DesktopPicture& row) {
    for (int x = 0; x < 960; ++x) {
        if (tessary_test::white(row.at(x, 540))) return x;
    }
    return std::nullopt;
}

TEST_F(WindowedUse, AScreenTheCompanionRemovesWhileItIsHeldGivesTheKeysBackToTheView) {
    RunningProgram helper(TREVOLT_HELPER_WINDOW, {kHelperTitle, "400", "300", "3366cc"});
    ASSERT_TRUE(helper.wait_for_line("ready", kSoon));
    const auto picked = tessary_test::listed_window(kHelperTitle);
    ASSERT_TRUE(picked.has_value());
    link_test::TestCompanion companion((folder.path / "morvane.sock").string());
    ASSERT_TRUE(companion.listening());
    RunningProgram program(TESSARY_BINARY,
                           {"--connect-ui", "--json", launch_record({*picked, monitor_called("RIGHT")})},
                           tessary_test::program_env(folder, true));
    ASSERT_TRUE(program.wait_for_line("Pipelines is ready", kStartUp)) << program.out() << program.err();
    ASSERT_TRUE(companion.accept(kSoon));

    // The helper's screen on the left, the white one on the right.
    std::optional<int> held_at;
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] {
        const DesktopPicture row({0, 540, 960, 1});
        for (int x = 0; x < 960 && !held_at; ++x) {
            if (helper_blue(row.at(x, 540))) held_at = x + 20;
        }
        return held_at.has_value() && white_from(row).has_value();
    })) << program.out();

    // Held with the left button; the companion takes it away; the button comes up.
    desk.x.move_pointer({*held_at, 540});
    std::this_thread::sleep_for(300ms);
    desk.x.button(1, true);
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(companion.send("{\"Deactivate\":" + *corvell::json::to_json(*picked) + "}\n"));
    ASSERT_TRUE(program.wait_for_line("Monitor Deactivated: ", kSoon)) << program.out();
    std::this_thread::sleep_for(500ms);
    desk.x.button(1, false);
    std::this_thread::sleep_for(500ms);
    const auto before = white_from(DesktopPicture({0, 540, 960, 1}));
    ASSERT_TRUE(before.has_value());

    // Holding the key that walks left moves the view: the white screen slides right.
    desk.x.key("a", true);
    const bool moved = RunningProgram::within(kSoon, [&] {
        const auto now = white_from(DesktopPicture({0, 540, 960, 1}));
        return now && *now > *before + 40;
    });
    desk.x.key("a", false);
    EXPECT_TRUE(moved) << "the white screen began at x = " << *before;
    EXPECT_FALSE(program.exited()) << program.out() << program.err();
    ASSERT_TRUE(companion.send("\"Exit\"\n"));
    EXPECT_EQ(program.wait_exit(kSoon), 0) << program.out() << program.err();
}

}  // namespace
