// The windowed application as the builder assembles it: the graphics lines, the glasses
// kind handed to the bridge, the start-up resources and the plugins in running order.

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/print.hpp"
#include "corvell/data/cli_args.hpp"
#include "glasses_manager_support.hpp"
#include "ostrel/render/render.hpp"
#include "screen_support.hpp"
#include "tessary/debug_grid/plugin.hpp"
#include "tessary/tavrex.hpp"

namespace {

using namespace tessary;
namespace fs = std::filesystem;

// Seams that touch nothing of the machine: no bridge thread, no capture, no monitors.
struct FakeMachine {
    // Empty both before the bridge seam is called and after a call without a kind, so it says
    // nothing by itself; bridge_started tells the two apart.
    std::optional<corvell::ArDeviceType> bridge_kind;
    bool bridge_started = false;
    // Only the sending half is kept: the receiving half goes away with the temporary pair, so
    // nothing in the test reads these commands.
    common::Sender<ketterin::FusionCommand> commands = common::channel<ketterin::FusionCommand>(5).first;

    // The bridge closure holds a pointer to this object, so the object must stay in place and
    // outlive every use of the seams it returns.
    TavrexSeams seams(std::string working_directory = {}) {
        TavrexSeams s;
        s.monitor_source = [] { return std::unique_ptr<ostrel::MonitorSource>(); };
        s.monitor_list = data::MonitorList{[] { return std::vector<corvell::RenderingWindow>{}; }};
        s.capture = screen_test::no_targets();
        s.bridge = [this](std::optional<corvell::ArDeviceType> kind, std::string, corvell::ImuFilterType) {
            bridge_started = true;
            bridge_kind = std::move(kind);
            // The event sender is a local and ends with this call, so the bridge handed back holds
            // a receiver that no event will reach.
            auto [sender, receiver] = common::channel<ketterin::FusionEvent>(64);
            return fennick::Fennick::connected(commands, std::move(receiver));
        };
        s.working_directory = std::move(working_directory);
        return s;
    }
};

// The parser expects the program's name first, as in argv, so it is put before the options. If the
// words parse to something other than run arguments, std::get throws and the test fails there
// instead of building from wrong input.
data::TavrexArgs args_of(std::vector<std::string> words) {
    words.insert(words.begin(), "tessary");
    return std::get<data::TavrexArgs>(data::parse_tavrex_args(words));
}

// Order and repeats are kept, so comparing the result with a whole list catches a missing, doubled
// or misplaced graphics line, while other printed lines do not matter.
std::vector<std::string> graphics_lines(const std::vector<std::string>& printed) {
    std::vector<std::string> out;
    for (const auto& l : printed) {
        // Searching backwards from position 0 can match only at the start, so a line that merely
        // contains one of these words further on is left out.
        if (l.rfind("Backends: ", 0) == 0 || l.rfind("GPU Power Preference: ", 0) == 0 ||
            l.rfind("DXCompiler: ", 0) == 0 || l.rfind("Rendering with ", 0) == 0) {
            out.push_back(l);
        }
    }
    return out;
}

TEST(TavrexBuilder, GraphicsLines) {
    manager_test::SettingsFolder folder;
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path with_dll = fs::temp_directory_path() / ("tessary-dxc-" + std::to_string(::getpid()));
    fs::create_directories(with_dll);
    // An empty file is enough: the DXC cases expect the library to be chosen by its presence, not
    // its contents.
    std::ofstream(with_dll / "dxcompiler.dll") << "";
    // Nested in the folder that has the library, so the FXC cases also show that the parent folder
    // is not searched, and one removal at the end clears both.
    const fs::path without_dll = with_dll / "empty";
    fs::create_directories(without_dll);
    // The expected line carries the bare file name, not the path of the temporary folder it was
    // found in.
    const std::string dxc = "DXCompiler: Dxc { dxc_path: \"dxcompiler.dll\", max_shader_model: V6_7 }";
    struct Case {
        std::vector<std::string> args;
        fs::path directory;
        std::vector<std::string> lines;
        const char* why;
    };
    // A preference left out and one not recognised differ: without the option the line says
    // HighPerformance, while "HIGH" gives None. The Vulkan row uses the folder with the library on
    // purpose, to show that Fxc stays even when the file is there.
    const Case cases[] = {
        {{},
         without_dll,
         {"Backends: DX12", "GPU Power Preference: HighPerformance", "DXCompiler: Fxc",
          "Rendering with OpenGL: DirectX 12 is not available on this platform"},
         "no options, no compiler library: FXC"},
        {{},
         with_dll,
         {"Backends: DX12", "GPU Power Preference: HighPerformance", dxc,
          "Rendering with OpenGL: DirectX 12 is not available on this platform"},
         "the compiler library in the working directory: DXC"},
        {{"--use-vulkan", "false"},
         with_dll,
         {"Backends: DX12", "GPU Power Preference: HighPerformance", dxc,
          "Rendering with OpenGL: DirectX 12 is not available on this platform"},
         "Vulkan false is no Vulkan"},
        {{"--use-vulkan", "true", "--gpu-preference", "low"},
         with_dll,
         {"Backends: VULKAN", "GPU Power Preference: LowPower", "DXCompiler: Fxc",
          "Rendering with OpenGL: Vulkan is not available on this platform"},
         "Vulkan keeps the engine's default compiler"},
        {{"--gpu-preference", "HIGH"},
         without_dll,
         {"Backends: DX12", "GPU Power Preference: None", "DXCompiler: Fxc",
          "Rendering with OpenGL: DirectX 12 is not available on this platform"},
         "preferences compare exactly: the engine's default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Declared before the app and so destroyed after it, since the bridge seam points back
        // into this object.
        FakeMachine machine;
        // Made anew for each case and before the build, so that it holds the lines of this build
        // alone.
        common::PrintedLines printed;
        ostrel::App app;
        build_tavrex(app, args_of(c.args), std::nullopt, machine.seams(c.directory.string()));
        EXPECT_EQ(graphics_lines(printed.lines()), c.lines);
        // The printed lines name the backend asked for; the resource holds the one used, which is
        // OpenGL in every row, Vulkan included.
        EXPECT_EQ(app.world().resource<ostrel::RenderSettings>().backend, ostrel::Backend::OpenGl);
    }
    fs::remove_all(with_dll);
}

TEST(TavrexBuilder, TheCommandLinesGlassesKindWinsOverTheLaunchRecords) {
    manager_test::SettingsFolder folder;
    const auto record = R"({"ar_device":"Rokid","initial_rendering_monitors":[],"immersive_assets":[]})";
    struct Case {
        // Goes straight to the builder as its own argument, not through the parsed words, whereas
        // the launch record travels as --json.
        std::optional<corvell::ArDeviceType> command_line;
        std::optional<std::string> json;
        std::optional<corvell::ArDeviceType> kind;
    };
    const Case cases[] = {
        {corvell::ArDeviceType{corvell::ar_device::Xreal{}}, record,
         corvell::ArDeviceType{corvell::ar_device::Xreal{}}},
        {std::nullopt, record, corvell::ArDeviceType{corvell::ar_device::Rokid{}}},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeMachine machine;
        ostrel::App app;
        std::vector<std::string> words;
        if (c.json) words = {"--json", *c.json};
        build_tavrex(app, args_of(words), c.command_line, machine.seams());
        // Checked apart from the kind because the last row expects no kind, which a bridge that
        // never started would also show.
        EXPECT_TRUE(machine.bridge_started);
        EXPECT_EQ(machine.bridge_kind, c.kind);
    }
}

TEST(TavrexBuilder, AnUnreadableLaunchRecordStartsWithTheEmptyOne) {
    manager_test::SettingsFolder folder;
    FakeMachine machine;
    common::PrintedLines printed;
    ostrel::App app;
    build_tavrex(app, args_of({"--json", "{not json"}), std::nullopt, machine.seams());
    const auto lines = printed.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Failed to parse CLI Args: ", 0) == 0; }));
    // Equality with a default record shows that nothing of the broken text was kept; the two
    // checks after it show that the build still went on to the bridge and the arguments.
    EXPECT_EQ(app.world().resource<corvell::data::CliArgs>(), corvell::data::CliArgs{});
    EXPECT_TRUE(app.world().contains_resource<fennick::Fennick>());
    EXPECT_TRUE(app.world().contains_resource<data::TavrexArgs>());
}

TEST(TavrexBuilder, PluginsInRunningOrder) {
    // The program's own plugins, after the engine's; the diagnostics overlay and the menu add
    // the engine plugins they stand on right after themselves, and the floor grid comes last
    // (only with --show-debug-grid).
    const std::vector<std::string> program = {
        "OstrelResourceRegisterPlugin",
        "OstrelDiagonsticManagerPlugin",
        "FrameTimeDiagnosticsPlugin",
        "EntityCountDiagnosticsPlugin",
        "SystemInformationDiagnosticsPlugin",
        "OstrelSetupPlugin",
        "OstrelUiConnectorPlugin",
        "RenderingWindowManagerPlugin",
        "InputControllerPlugin",
        "GlassesManagerPlugin",
        "OstrelControllerUiPlugin",
        "GuiPlugin",
        "OstrelRecenter",
        "PopupPlugin",
        "HotkeyPlugin",
    };
    // Both passes compare against the same list, so the flag may add plugins at the end but must
    // not move or drop the others.
    for (const auto& flags : {std::vector<std::string>{}, std::vector<std::string>{"--show-debug-grid"}}) {
        manager_test::SettingsFolder folder;
        FakeMachine machine;
        ostrel::App app;
        build_tavrex(app, args_of(flags), std::nullopt, machine.seams());
        const auto names = app.plugin_names();
        const auto first = std::find(names.begin(), names.end(), program.front());
        // Stops here on failure, because the ranges below are cut at this position and would be
        // meaningless without it.
        ASSERT_NE(first, names.end());
        // The grid's plugin adds its two line materials' plugins after its own name.
        const auto grid = std::find_if(names.begin(), names.end(), [](const std::string& n) {
            // The plugin is a template, so its name is matched up to the opening bracket, whatever
            // its arguments are.
            return n.find("TrackedDebugGridPlugin<") != std::string::npos;
        });
        // Without the flag no grid is found and the range runs to the end of the names, so this
        // also proves that nothing follows HotkeyPlugin.
        EXPECT_EQ(std::vector<std::string>(first, grid), program) << ::testing::PrintToString(flags);
        EXPECT_EQ(grid != names.end(), !flags.empty()) << "the floor grid only with --show-debug-grid";
        if (grid != names.end()) {
            // Three names are left: the grid's own and those of its two line materials.
            EXPECT_EQ(names.end() - grid, 3) << "nothing after the grid but its materials";
            EXPECT_TRUE(app.world().contains_resource<debug_grid::GridLineAssets>());
        }
        const std::vector<std::string> engine(names.begin(), first);
        // Of the engine's plugins only the presence is checked, not the order, except that
        // MeshPickingPlugin must be the last before the program's own.
        for (const char* wanted :
             {"WindowPlugin", "RenderPlugin", "GltfPlugin", "StopSignalsPlugin", "MeshPickingPlugin"}) {
            EXPECT_NE(std::find(engine.begin(), engine.end(), wanted), engine.end()) << wanted;
        }
        EXPECT_EQ(engine.back(), "MeshPickingPlugin");
    }
}

}  // namespace
