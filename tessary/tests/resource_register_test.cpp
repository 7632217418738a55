// The resource registration: state resources, the six settings files, the message types.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ketterin/events.hpp"
#include "lassock/cli_command.hpp"
#include "lassock/messages.hpp"
#include "ostrel/ostrel.hpp"
#include "pendrel/persistent.hpp"
#include "tessary/data/app_state.hpp"
#include "tessary/data/global_hotkeys.hpp"
#include "tessary/data/immersive_scene.hpp"
#include "tessary/data/imu_config.hpp"
#include "tessary/data/input_controller.hpp"
#include "tessary/data/ui_state.hpp"
#include "tessary/ostrel_plugins/ostrel_resource_register.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tessary::data;

// A settings folder of its own for each test, chosen through XDG_CONFIG_HOME.
class ResourceRegister : public ::testing::Test {
protected:
    // Must run before a test builds its app, because the plugin finds the settings folder through
    // the environment. The process id and the test name keep runs side by side out of each other's
    // files.
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("tessary-register-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so leftovers under the same name are cleared first.
        fs::remove_all(root_);
        fs::create_directories(root_);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // The text is copied because the pointer from getenv may no longer be valid after setenv.
        old_xdg_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    // Puts the variable back for whatever runs next in this process, unsetting it if it was not
    // set before.
    void TearDown() override {
        if (old_xdg_) {
            ::setenv("XDG_CONFIG_HOME", old_xdg_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        fs::remove_all(root_);
    }

    fs::path folder() const { return root_ / "morvane" / "storage"; }
    // Gives the exact bytes, with no newline translation. A file that cannot be opened reads as
    // empty text, which then fails the comparison.
    std::string read(const std::string& name) const {
        std::ifstream in(folder() / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // A set, as directory iteration has no fixed order. It holds every name in the folder, so a
    // stray backup or temporary file fails the comparison too.
    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(folder())) out.insert(e.path().filename().string());
        return out;
    }

    fs::path root_;
    // Empty means the variable was not set, which is different from being set to an empty string.
    std::optional<std::string> old_xdg_;
};

template <class T>
std::string default_file(const T& value) {
    // Uses the same settings-file format as the files on disk, so the comparison covers layout as
    // well as values. The value must be writable, since the result is dereferenced unchecked.
    return *corvell::json::to_json(value, corvell::json::settings_file);
}

TEST_F(ResourceRegister, FirstStartWritesTheSixDefaultFilesAndASecondLeavesThemAlone) {
    {
        // The inner scope destroys the first app before its files are looked at and before a
        // second one starts on the same folder.
        ostrel::App app;
        app.add_plugins(tessary::OstrelResourceRegisterPlugin{});
    }
    EXPECT_EQ(files(),
              (std::set<std::string>{"app_settings.json", "tavrex_keybindings.json", "global_keybindings.json",
                                     "glasses_imu_config.json", "immersive_scene.json", "tavrex_display_setups.json"}));
    EXPECT_EQ(read("app_settings.json"), default_file(AppSettings{}));
    EXPECT_EQ(read("tavrex_keybindings.json"), default_file(InputController{}));
    EXPECT_EQ(read("global_keybindings.json"), default_file(GlobalHotKeys{}));
    EXPECT_EQ(read("glasses_imu_config.json"), default_file(ImuConfig{}));
    EXPECT_EQ(read("immersive_scene.json"), "{}");
    EXPECT_EQ(read("tavrex_display_setups.json"), "{\n  \"setups\": {}\n}");

    const auto before = fs::last_write_time(folder() / "app_settings.json");
    ostrel::App again;
    again.add_plugins(tessary::OstrelResourceRegisterPlugin{});
    // Equal content would not be enough: an unchanged write time shows that the second start did
    // not write the file again.
    EXPECT_EQ(fs::last_write_time(folder() / "app_settings.json"), before);
    EXPECT_EQ(again.world().resource<pendrel::Persistent<AppSettings>>().get(), AppSettings{});
}

TEST_F(ResourceRegister, SavedSettingsAreLoadedAndADamagedFileIsReplacedWithABackup) {
    // No app has run yet in this test, so the folder has to be made before files can be put in it.
    fs::create_directories(folder());
    AppSettings saved;
    saved.camera_fov_angle = 60.0f;
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // app starts.
    std::ofstream(folder() / "app_settings.json") << default_file(saved);
    std::ofstream(folder() / "glasses_imu_config.json") << "{\"yaw\": ";  // cut off mid-write

    ostrel::App app;
    app.add_plugins(tessary::OstrelResourceRegisterPlugin{});
    auto& world = app.world();
    EXPECT_EQ(world.resource<pendrel::Persistent<AppSettings>>().get().camera_fov_angle, 60.0f);
    // The damaged file falls back to defaults in memory and on disk, while its original bytes
    // survive under the backup name. The good file beside it loads as usual.
    EXPECT_EQ(world.resource<pendrel::Persistent<ImuConfig>>().get(), ImuConfig{});
    EXPECT_EQ(read("glasses_imu_config.json"), default_file(ImuConfig{}));
    EXPECT_EQ(read("glasses_imu_config.json.bak.1"), "{\"yaw\": ");
}

TEST_F(ResourceRegister, InsertsTheStateResources) {
    ostrel::App app;
    app.add_plugins(tessary::OstrelResourceRegisterPlugin{});
    EXPECT_TRUE(app.world().contains_resource<AppState>());
    EXPECT_TRUE(app.world().contains_resource<UiState>());
}

TEST_F(ResourceRegister, MessageTypesRegisteredElsewhereKeepTheirStore) {
    ostrel::App app;
    app.add_message<HotKeyEvent>();
    // Written before the plugin is added, and no frame runs in between, so the message cannot age
    // out. A plugin that replaced the store would leave a length of 0 instead of 1.
    app.world().write_message(HotKeyEvent::Recenter);
    app.add_plugins(tessary::OstrelResourceRegisterPlugin{});
    auto& world = app.world();
    EXPECT_EQ(world.resource<ostrel::Messages<HotKeyEvent>>().len(), 1u);
    // These types were not added by the test, so their stores can only come from the plugin.
    EXPECT_TRUE(world.contains_resource<ostrel::Messages<ketterin::FusionCommand>>());
    EXPECT_TRUE(world.contains_resource<ostrel::Messages<ketterin::FusionEvent>>());
    EXPECT_TRUE(world.contains_resource<ostrel::Messages<lassock::CliCommand>>());
    EXPECT_TRUE(world.contains_resource<ostrel::Messages<lassock::ServerMessage>>());
    EXPECT_TRUE(world.contains_resource<ostrel::Messages<lassock::ClientMessage>>());
}

}  // namespace
