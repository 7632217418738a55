// A calibration in the user's hands, as a real process under Xvfb: the program drives a pair of
// Rokid glasses that the fake hidapi library (preloaded) shows it, the user presses Space, and
// the glasses either lie still or are carried about all through the window. What is checked is
// what the user meets: the popup over a white monitor (read back from the desktop), the
// terminal's lines and the calibration file.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <gtest/gtest.h>

#include "corvell/data/cli_args.hpp"
#include "corvell/json.hpp"
#include "fennick/fusion_data.hpp"
#include "program_folder.hpp"
#include "running_program.hpp"
#include "tessary/data/app_state.hpp"
#include "tessary/ostrel_plugins/ostrel_glasses_manager.hpp"
#include "two_monitors.hpp"
// Last: Xlib's macros would collide with names in the headers above.
#include "desktop_picture.hpp"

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

// The window covers LEFT (960x1080); the popup stands 50 pixels in from its left and bottom
// edges, on a backing 37 pixels high; the calibration text 100 pixels in from its top left
// corner.
constexpr Area kPopup{52, 996, 300, 30};
constexpr Area kCalibrationText{90, 90, 260, 60};

// What the fake glasses do (FAKE_HIDAPI_GLASSES) and what the calibration must come to.
struct Case {
    const char* why;
    const char* motion;
    bool refused;
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.motion; }

// Carried rather than turned: a turn takes the white screen out of the view, and the popup
// could no longer be told from what is behind it.
const Case cases[] = {
    {"carried through the whole window: refused, said in the scene and on the terminal, the earlier "
     "calibration kept",
     "carried", true},
    // Tells the two apart: a window that is stored shows no popup and writes the file.
    {"lying still: stored, no popup", "still", false},
};

// The fake glasses' gyroscope bias in the tracking's axes, and a calibration from an earlier
// run, in the file the program keeps for the model: close enough to it that the view stays on
// the white screen for the whole test.
constexpr glm::vec3 kGlassesBias{-0.004f, 0.002f, -0.003f};
fennick::CalibrationData earlier_calibration() {
    fennick::CalibrationData data;
    data.gyro_bias = kGlassesBias + glm::vec3(0.0005f, -0.0005f, 0.0005f);
    data.accel_bias = {0.02f, -0.01f, 9.79f};
    return data;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Light letters on the dark backing, which covers at least `backing` pixels of the area.
bool shows_overlay_text(Area area, int backing) {
    const DesktopPicture picture(area);
    return picture.ok() && picture.count(area, tessary_test::light) > 100 &&
           picture.count(area, tessary_test::dark) > backing;
}

class Calibration : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(desk.x.ok()) << desk.x.error();
        ASSERT_TRUE(tessary_test::whiten_desktop());
    }

    fs::path storage() const { return folder.path / "morvane" / "storage"; }

    // The program as a user starts it: the glasses' kind and the white RIGHT monitor as its one
    // screen in the launch record, settings and a calibration from an earlier run.
    std::unique_ptr<RunningProgram> start(const char* motion) {
        fs::create_directories(storage());
        tessary::data::AppSettings settings;
        settings.should_show_recenter_hint = false;
        std::ofstream(folder.settings()) << *corvell::json::to_json(settings);
        std::ofstream(calibration_file())
            << *corvell::json::to_json(earlier_calibration(), corvell::json::settings_file);

        corvell::data::CliArgs cli;
        cli.monitor = monitor_called("LEFT");
        cli.ar_device = corvell::ArDeviceType{corvell::ar_device::Rokid{}};
        cli.initial_rendering_monitors = {monitor_called("RIGHT")};
        auto env = tessary_test::program_env(folder, true);
        tessary_test::preload(env, FAKE_HIDAPI);
        env.push_back(std::string("FAKE_HIDAPI_GLASSES=") + motion);
        return std::make_unique<RunningProgram>(TESSARY_BINARY,
                                                std::vector<std::string>{"--json", *corvell::json::to_json(cli)}, env);
    }

    fs::path calibration_file() const { return storage() / "calibration_data_rokid_air.json"; }

    tessary_test::TwoMonitors desk;
    tessary_test::ProgramFolder folder{"tcal-"};
};

TEST_P(Calibration, EndsAsTheGlassesLay) {
    const Case& c = GetParam();
    SCOPED_TRACE(c.why);
    const auto started = start(c.motion);
    auto& program = *started;
    ASSERT_TRUE(program.wait_for_line("Pipelines is ready", kStartUp)) << program.out() << program.err();
    // The glasses are open and the earlier calibration counts.
    ASSERT_TRUE(program.wait_for_line("Glasses calibrated: true", kSoon)) << program.out() << program.err();
    const std::string before = file_text(calibration_file());

    // The white page behind both places, once the popup of the connection has gone.
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] { return shows_white(kPopup) && shows_white(kCalibrationText); }))
        << program.out();

    // Space over the window starts a window of 5 s; its text stands until the window ends.
    ASSERT_TRUE(tessary_test::press_over_window(desk.x, "space", [&] {
        return program.wait_for_line("Starting calibration", 2s);
    })) << program.out();
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] { return shows_overlay_text(kCalibrationText, 1500); }))
        << program.out();
    ASSERT_TRUE(program.wait_for_line("Calibration auto-completing after", kSoon)) << program.out();
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] { return shows_white(kCalibrationText); })) << program.out();

    if (c.refused) {
        EXPECT_TRUE(program.wait_for_line("Calibration failed: the glasses were not still", kSoon)) << program.out();
        EXPECT_TRUE(RunningProgram::within(kSoon, [&] {
            return shows_overlay_text(kPopup, kPopup.w * kPopup.h * 3 / 4);
        })) << program.out();
        EXPECT_TRUE(program.has_line_starting("Showing popup: " + std::string(tessary::calibration_refused_popup)))
            << program.out();
        EXPECT_EQ(file_text(calibration_file()), before);
    } else {
        // A popup comes within frames of the text's end: a second of frames shows none.
        EXPECT_FALSE(RunningProgram::within(1s, [&] { return !shows_white(kPopup); })) << program.out();
        EXPECT_FALSE(program.has_line_starting("Calibration failed")) << program.out();
        const auto stored = corvell::json::from_json<fennick::CalibrationData>(file_text(calibration_file()));
        ASSERT_TRUE(stored) << file_text(calibration_file());
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(stored.value().gyro_bias[axis], kGlassesBias[axis], 1e-4f);
    }

    ASSERT_TRUE(desk.x.request_close("Morvane Tavrex"));
    EXPECT_EQ(program.wait_exit(kSoon), 0) << program.out() << program.err();
}

INSTANTIATE_TEST_SUITE_P(Glasses, Calibration, ::testing::ValuesIn(cases),
                         [](const auto& row) { return std::string(row.param.motion); });

}  // namespace
