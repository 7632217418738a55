// The windowed mode as a real process under Xvfb: two RandR monitors LEFT and RIGHT, a window
// of another program shown as a screen, the companion on its socket, a remote pose source.
// What is checked is what a user sees: the program's lines, where its window is, the
// colours on the desktop, the settings it wrote, and how it ends.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <link.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "corvell/data/cli_args.hpp"
#include "corvell/json.hpp"
#include "corvell/monitors/monitor_handler.hpp"
#include "free_port.hpp"
#include "ketterin/opentrack.hpp"
#include "picked_window.hpp"
#include "program_folder.hpp"
#include "running_program.hpp"
#include "tessary/data/immersive_scene.hpp"
#include "threaded/test_companion.hpp"
#include "trevolt/targets.hpp"
#include "two_monitors.hpp"
#include "xlink/connection.hpp"
#include "xvfb.hpp"

// Last: Xlib's macros (None, Bool, Status) would collide with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessary_test::kSoon;
using tessary_test::kStartUp;
using tessary_test::monitor_called;
using tessary_test::RunningProgram;

const std::string kProgram = TESSARY_BINARY;
constexpr unsigned long kHelperColour = 0x3366CC;
constexpr const char* kHelperTitle = "tessary helper";

// A temporary folder for the program's settings and its companion socket.
struct Folder : tessary_test::ProgramFolder {
    Folder() : ProgramFolder("tvx-") {}
};

// A window of another process in one solid colour (the capture tests' helper program).
struct HelperWindow {
    RunningProgram program{TREVOLT_HELPER_WINDOW, {kHelperTitle, "400", "300", "3366cc"}};
    bool ready() { return program.wait_for_line("ready", kSoon); }
};

// One pixel of the desktop as red, green and blue.
std::optional<glm::ivec3> root_pixel(glm::ivec2 at) {
    auto connection = xlink::Connection::open();
    if (!connection) return std::nullopt;
    Display* d = connection->display();
    XImage* image = XGetImage(d, DefaultRootWindow(d), at.x, at.y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return glm::ivec3((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

bool near_colour(std::optional<glm::ivec3> got, unsigned long rgb, int tolerance = 3) {
    if (!got) return false;
    const glm::ivec3 want((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    const auto d = glm::abs(*got - want);
    return d.x <= tolerance && d.y <= tolerance && d.z <= tolerance;
}

// A glTF file of one small triangle, far below the screens once scaled ten times.
std::string write_tiny_asset(const fs::path& folder) {
    // Three positions (9 floats), base64: the vertices (-0.01,-0.5,0), (0.01,-0.5,0), (0,-0.49,0).
    const float positions[9] = {-0.01f, -0.5f, 0.0f, 0.01f, -0.5f, 0.0f, 0.0f, -0.49f, 0.0f};
    const auto* bytes = reinterpret_cast<const unsigned char*>(positions);
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (std::size_t i = 0; i < sizeof positions; i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int k = 3; k >= 0; --k) b64.push_back(table[(v >> (6 * k)) & 63]);
    }
    const auto path = folder / "tiny.gltf";
    std::ofstream(path) << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
                        << R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
                        << R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",)"
                        << R"("min":[-0.01,-0.5,0],"max":[0.01,-0.49,0]}],)"
                        << R"("bufferViews":[{"buffer":0,"byteLength":36}],)"
                        << R"("buffers":[{"byteLength":36,"uri":"data:application/octet-stream;base64,)" << b64
                        << R"("}]})";
    return path.string();
}

std::string launch_record(const corvell::RenderingWindow& window_monitor, std::vector<corvell::RenderingWindow> screens,
                          std::string asset) {
    corvell::data::CliArgs cli;
    cli.monitor = window_monitor;
    cli.initial_rendering_monitors = std::move(screens);
    if (!asset.empty()) cli.immersive_assets = {{"tiny", std::move(asset)}};
    return *corvell::json::to_json(cli);
}

std::vector<std::string> env_for(const Folder& folder) { return tessary_test::program_env(folder, true); }

// Lines starting with each prefix, in this order (others may come between).
void expect_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& prefixes) {
    auto at = lines.begin();
    for (const auto& prefix : prefixes) {
        at = std::find_if(at, lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        ASSERT_NE(at, lines.end()) << "missing, or out of order: " << prefix;
        ++at;
    }
}

// Each test on a desktop of two monitors with a settings folder of its own; some show the
// helper's window first, for the program to show as a screen.
class TavrexProcess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(desk.x.ok()) << desk.x.error(); }

    // The helper's window up, and found as the companion would describe it when picked.
    void show_helper() {
        ASSERT_TRUE(helper.emplace().ready());
        picked = tessary_test::listed_window(kHelperTitle);
        ASSERT_TRUE(picked.has_value());
    }

    tessary_test::TwoMonitors desk;
    Folder folder;
    std::optional<HelperWindow> helper;
    std::optional<corvell::RenderingWindow> picked;
};

// The helper's screen is the left one of two, so the zoomed-out camera shows it in the left
// half of the window on LEFT.
constexpr glm::ivec2 kOnHelperScreen{240, 540};

TEST_F(TavrexProcess, ShowsAPickedWindowOnItsMonitorAndEndsWhenTheCompanionRemovesEveryScreen) {
    ASSERT_NO_FATAL_FAILURE(show_helper());
    const auto right = monitor_called("RIGHT");
    link_test::TestCompanion companion((folder.path / "morvane.sock").string());
    ASSERT_TRUE(companion.listening());

    RunningProgram program(kProgram,
                           {"--connect-ui", "--json",
                            launch_record(monitor_called("LEFT"), {*picked, right}, write_tiny_asset(folder.path))},
                           env_for(folder));
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for_line("Pipelines is ready", kStartUp)) << program.out() << program.err();
    expect_in_order(program.lines(), {
                                         "Parsed CLI Args: ",
                                         "Backends: DX12",
                                         "GPU Power Preference: HighPerformance",
                                         "DXCompiler: Fxc",
                                         "Rendering with OpenGL",
                                         "Selected Monitor: LEFT",
                                         "Adding immersive asset: ImmersiveAsset { name: \"tiny\"",
                                         "Activating Monitor: RenderingWindow { id: " + std::to_string(picked->id),
                                         "Output frame size: 400 x 300",
                                         "VideoDecoderSize: 6 x 4.5",
                                         "Activating Monitor: RenderingWindow { id: " + std::to_string(right.id),
                                         "Zooming out camera",
                                     });
    EXPECT_TRUE(program.has_line_starting("Setting borderless (frame: "));
    EXPECT_TRUE(program.has_line_starting("Started screen capture for monitor: " + std::string(kHelperTitle)));

    // The window covers LEFT exactly, and the helper's colour shows on its screen there.
    std::optional<fixture::Geometry> g;
    EXPECT_TRUE(RunningProgram::within(kSoon,
                                       [&] {
                                           g = desk.x.window_geometry("Morvane Tavrex");
                                           return g && g->position == glm::ivec2(0, 0) &&
                                                  g->size == glm::ivec2(960, 1080);
                                       }))
        << (g ? g->position.x : -1) << "," << (g ? g->position.y : -1) << " " << (g ? g->size.x : -1) << "x"
        << (g ? g->size.y : -1);
    std::optional<glm::ivec3> seen;
    EXPECT_TRUE(RunningProgram::within(kSoon,
                                       [&] {
                                           seen = root_pixel(kOnHelperScreen);
                                           return near_colour(seen, kHelperColour);
                                       }))
        << "seen " << (seen ? seen->r : -1) << " " << (seen ? seen->g : -1) << " " << (seen ? seen->b : -1);

    // The asset's placement was stored on first use.
    const auto scene = folder.path / "morvane" / "storage" / "immersive_scene.json";
    std::ifstream in(scene);
    const std::string stored{std::istreambuf_iterator<char>(in), {}};
    const auto placements = corvell::json::from_json<tessary::data::ImmersiveSceneTransforms>(stored);
    ASSERT_TRUE(placements) << stored;
    ASSERT_EQ(placements->count("tiny"), 1u) << stored;
    EXPECT_EQ(placements->at("tiny"), tessary::data::default_asset_transform()) << stored;

    // The companion takes every screen away: the program ends, and promptly.
    ASSERT_TRUE(companion.accept(kSoon));
    for (const auto& r : {*picked, right}) {
        ASSERT_TRUE(companion.send("{\"Deactivate\":" + *corvell::json::to_json(r) + "}\n"));
    }
    ASSERT_TRUE(program.wait_for_line("No Window to render, Closing Tavrex", kSoon)) << program.out();
    const auto closing = std::chrono::steady_clock::now();
    const auto status = program.wait_exit(kSoon);
    const auto took = std::chrono::steady_clock::now() - closing;
    EXPECT_EQ(status, 0) << program.err();
    // It takes well under 2 s on an idle machine; the bound is loose so that a sanitized build
    // on a busy machine (the leak check at exit alone takes a while) does not fail it. What it
    // catches is a thread that is never told to stop.
    EXPECT_LT(took, 6s) << "from the last screen's removal to the end";
}

TEST_F(TavrexProcess, EndsWhenItsWindowIsAskedToClose) {
    RunningProgram program(kProgram, {"--json", launch_record(monitor_called("RIGHT"), {monitor_called("LEFT")}, "")},
                           env_for(folder));
    ASSERT_TRUE(program.wait_for_line("Setting borderless (frame: ", kStartUp)) << program.out() << program.err();
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] { return desk.x.request_close("Morvane Tavrex"); }));
    EXPECT_EQ(program.wait_exit(kSoon), 0) << program.out() << program.err();
}

TEST_F(TavrexProcess, ARemotePoseSourceTurnsTheCamera) {
    ASSERT_NO_FATAL_FAILURE(show_helper());
    const auto port = test_ports::free_udp_port();
    RunningProgram program(kProgram,
                           {"--ar-device-type", "{\"Remote\":\"127.0.0.1:" + std::to_string(port) + "\"}", "--json",
                            launch_record(monitor_called("LEFT"), {*picked, monitor_called("RIGHT")}, "")},
                           env_for(folder));
    ASSERT_TRUE(program.wait_for_line("Pipelines is ready", kStartUp)) << program.out() << program.err();
    ASSERT_TRUE(program.wait_for_line("Glasses local state: ", kSoon)) << program.out();
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] { return near_colour(root_pixel(kOnHelperScreen), kHelperColour); }));

    // The head turns 30 degrees: the helper's screen leaves that part of the view.
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto packet = ketterin::opentrack_packet(glm::angleAxis(glm::radians(30.0f), glm::vec3(0, 1, 0)),
                                                   std::nullopt);
    const bool turned = RunningProgram::within(kSoon, [&] {
        ::sendto(s, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        return !near_colour(root_pixel(kOnHelperScreen), kHelperColour, 20);
    });
    ::close(s);
    EXPECT_TRUE(turned) << program.out();
}

}  // namespace
