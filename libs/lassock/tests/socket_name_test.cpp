// Where the companion's socket is looked for, and the checks on the fallback folder.
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "lassock/socket_name.hpp"

namespace {

namespace fs = std::filesystem;
using lassock::SocketPlace;
using lassock::ui_socket_name;

// Another user's id for folders that must not be taken for ours.
constexpr uid_t other_uid = 65534;

// Each test works below its own root_, a temporary directory named after the process id and the
// test. Test programs running at the same time therefore do not see each other's folders.
class SocketName : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("lassock-name-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown can leave a directory behind, and process ids are
        // reused, so the root is emptied before it is created.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // With no runtime folder given, ui_socket_name has to use the temporary directory, here root_.
    SocketPlace fallback() const { return SocketPlace{std::nullopt, root_.string(), ::geteuid()}; }
    // Builds the expected path and creates nothing: for user id 1000 it is "morvane-1000" below
    // root_. Tests use it both to prepare that folder and to inspect it afterwards.
    std::string folder() const { return (root_ / ("morvane-" + std::to_string(::geteuid()))).string(); }

    fs::path root_;
};

TEST_F(SocketName, PrefersTheRuntimeFolder) {
    struct Case {
        std::optional<std::string> runtime_dir;
        std::string expected;
    };
    const Case cases[] = {
        {"/run/user/1000", "/run/user/1000/morvane.sock"},
        {"/run/user/1000/", "/run/user/1000/morvane.sock"},  // a trailing slash adds no empty step
        {"/", "/morvane.sock"},
    };
    for (const auto& c : cases) {
        auto name = ui_socket_name(SocketPlace{c.runtime_dir, root_.string(), ::geteuid()});
        ASSERT_TRUE(name) << name.error().text;
        EXPECT_EQ(name.value(), c.expected);
    }
    // The runtime folder is the system's; nothing is created under the temporary one.
    EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(SocketName, FallsBackToAPrivateFolderOfTheTemporaryDirectory) {
    // Without a runtime folder, and with a relative one, which would depend on where the
    // program started.
    for (const std::optional<std::string>& runtime :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("run/user/1000")}) {
        // The folder is not removed between passes: the first pass has to create it, and the later
        // ones have to accept the folder already there.
        auto name = ui_socket_name(SocketPlace{runtime, root_.string(), ::geteuid()});
        ASSERT_TRUE(name) << name.error().text;
        EXPECT_EQ(name.value(), folder() + "/morvane.sock");
        struct stat info {};
        // lstat does not follow links, so a link to a folder would fail the S_ISDIR check below.
        ASSERT_EQ(::lstat(folder().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

TEST_F(SocketName, RefusesAFallbackFolderOthersControl) {
    struct Case {
        const char* why;
        void (*prepare)(const std::string& folder, const fs::path& root);
        std::string error_end;
    };
    // The group-writable case sets its mode with chmod because the umask trims what mkdir is asked
    // for: under umask 022, a request for 0770 gives 0750.
    const Case cases[] = {
        {"open to others", [](const std::string& f, const fs::path&) { ::mkdir(f.c_str(), 0755); },
         "is open to other users (mode 0755)"},
        {"group-writable",
         [](const std::string& f, const fs::path&) {
             ::mkdir(f.c_str(), 0700);
             ::chmod(f.c_str(), 0770);
         },
         "is open to other users (mode 0770)"},
        {"another user's",
         [](const std::string& f, const fs::path&) {
             ::mkdir(f.c_str(), 0700);
             // Giving a folder to another user needs privilege on Linux, so this case relies on
             // the test having it. A failing ASSERT here returns from the lambda alone, not from
             // the test.
             ASSERT_EQ(::chown(f.c_str(), other_uid, other_uid), 0);
         },
         "belongs to another user (uid 65534)"},
        // A link could lead anywhere, even to a folder that passes every check.
        {"a link",
         [](const std::string& f, const fs::path& root) {
             fs::create_directory(root / "real");
             // The target is private and our own, which leaves the link itself as the reason for
             // refusal.
             fs::permissions(root / "real", fs::perms::owner_all);
             fs::create_directory_symlink(root / "real", f);
         },
         "is not a folder"},
        {"a file", [](const std::string& f, const fs::path&) { std::ofstream(f) << "x"; }, "is not a folder"},
    };
    for (const auto& c : cases) {
        // remove_all deletes a link without touching its target, so the link case's "real" folder
        // needs its own removal.
        fs::remove_all(folder());
        fs::remove_all(root_ / "real");
        c.prepare(folder(), root_);
        auto name = ui_socket_name(fallback());
        ASSERT_FALSE(name) << c.why;
        EXPECT_EQ(name.error().text, folder() + " " + c.error_end) << c.why;
    }
}

TEST_F(SocketName, ReportsAFolderThatCannotBeMade) {
    // The parent "missing" is never created, so making the folder inside it fails. The message
    // names the folder that was to be made, not the absent parent.
    auto name = ui_socket_name(SocketPlace{std::nullopt, (root_ / "missing").string(), ::geteuid()});
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error().text, "cannot create " + (root_ / "missing").string() + "/morvane-" +
                                     std::to_string(::geteuid()) + ": No such file or directory (os error 2)");
}

// A socket address holds at most 107 bytes of path.
TEST_F(SocketName, RefusesAPathTooLongForASocketAddress) {
    // 93 letters after the slash make 94 bytes, and the 13 of the file name bring the path to
    // exactly 107.
    const std::string fits = "/" + std::string(107 - 1 - 13, 'd');  // "/morvane.sock" is 13 bytes
    // This folder does not exist either: a runtime folder is turned into a name without being
    // looked up.
    EXPECT_TRUE(ui_socket_name(SocketPlace{fits, std::nullopt, ::geteuid()}));
    auto name = ui_socket_name(SocketPlace{fits + "d", std::nullopt, ::geteuid()});
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error().text, "the socket path " + fits + "d/morvane.sock is longer than 107 bytes");
}

}  // namespace
