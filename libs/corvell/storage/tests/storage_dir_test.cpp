// The settings folder, the file of a record, and the file key of a glasses model.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "corvell/storage/storage_manager.hpp"
#include "env_guard.hpp"

namespace {

using corvell_storage_test::EnvGuard;

TEST(corvell_storage_dir, ChosenFromTheEnvironment) {
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        const char* folder;
    };
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/morvane/storage"},   // XDG_CONFIG_HOME first
        {"/cfg/", "/home/u", "/cfg/morvane/storage"},  // a trailing slash adds nothing
        {std::nullopt, "/home/u", "/home/u/.config/morvane/storage"},
        {"", "/home/u", "/home/u/.config/morvane/storage"},          // empty counts as unset
        {"relative", "/home/u", "/home/u/.config/morvane/storage"},  // relative is ignored
    };
    EnvGuard guard;
    for (const auto& c : cases) {
        EnvGuard::set("XDG_CONFIG_HOME", c.xdg);
        EnvGuard::set("HOME", c.home);
        EXPECT_EQ(corvell::storage_dir(), c.folder);
    }
}

TEST(corvell_storage_dir, FilePathFollowsTheFolderOnEveryCall) {
    EnvGuard guard;
    EnvGuard::set("XDG_CONFIG_HOME", "/a");
    EXPECT_EQ(corvell::storage_file_path("app_settings"), "/a/morvane/storage/app_settings.json");
    EnvGuard::set("XDG_CONFIG_HOME", "/b");
    EXPECT_EQ(corvell::storage_file_path("glasses_state_xreal_air"), "/b/morvane/storage/glasses_state_xreal_air.json");
}

TEST(corvell_storage_dir, StopsWithoutAPlaceForSettings) {
    EnvGuard guard;
    EnvGuard::set("XDG_CONFIG_HOME", std::nullopt);
    EnvGuard::set("HOME", std::nullopt);
    EXPECT_DEATH((void)corvell::storage_dir(),
                 "cannot find the settings folder: neither XDG_CONFIG_HOME \\(an absolute path\\) nor HOME is set");
    EnvGuard::set("HOME", "");
    EXPECT_DEATH((void)corvell::storage_file_path("app_settings"), "cannot find the settings folder");
}

TEST(corvell_storage_dir, StopsOnAFolderThatIsNotText) {
    EnvGuard guard;
    EnvGuard::set("XDG_CONFIG_HOME", "/cfg\xff");
    EXPECT_DEATH((void)corvell::storage_dir(),
                 "the settings folder is not valid Unicode: \"/cfg\\\\xFF/morvane/storage\"");
}

TEST(corvell_storage_dir, GlassesFileKeys) {
    struct Case {
        std::string model;
        const char* key;
    };
    const Case cases[] = {
        // Ordinary names give the files they always had.
        {"XREAL Air 2 Pro", "xreal_air_2_pro"},
        {"Rokid Max", "rokid_max"},
        {"VITURE One Lite", "viture_one_lite"},
        {"RayNeo Air 2s", "rayneo_air_2s"},
        {"nreal light", "nreal_light"},
        {"Model-1.0_b", "model-1.0_b"},  // '.', '_' and '-' stay
        // Nothing can leave the folder or name it.
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"a\\b", "a_b"},  // the other separator
        {".", "_"},
        {"..", "__"},
        {"...", "..."},  // an ordinary name on every system
        {"", ""},
        // Characters file systems refuse or treat specially.
        {"Air:2*?\"<>|", "air_2______"},
        {"tab\there\n", "tab_here_"},
        {std::string("nul\0x", 5), "nul_x"},
        // One underscore per character, however it is encoded.
        {"Brille \xC3\x9C"
         "ber",
         "brille__ber"},
        {"\xE7\x9C\xBC\xE9\x95\x9C", "__"},
        {"emoji \xF0\x9F\x98\x80", "emoji__"},
        {"bad \xFF\xFE", "bad___"},  // stray bytes count one each
        {"cut \xE7\x9C", "cut__"},   // a character cut short counts once
        {"x\xFF\x80y", "x__y"},      // a stray lead byte and a stray continuation byte
    };
    for (const auto& c : cases) EXPECT_EQ(corvell::glasses_file_key(c.model), c.key) << c.model;
}

}  // namespace
