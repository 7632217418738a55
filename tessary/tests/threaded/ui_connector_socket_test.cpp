// The companion link over a real Unix socket: a test companion listens in a runtime folder
// of the test's own, and the program's link connects to it, sends and receives lines.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tessary/tests/link_test_support.hpp"
#include "tessary/tests/threaded/test_companion.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lassock::ClientMessage;
using lassock::ServerMessage;
using link_test::LinkApp;
using link_test::TestCompanion;
namespace cm = lassock::client_message;
namespace sm = lassock::server_message;

constexpr const char* attempting = "Attempting to connect to UI socket...";
constexpr const char* connected = "Successfully connected to UI socket.";
constexpr const char* held_back = "Socket is not connected, adding message to pending messages";

class UiConnectorSocket : public ::testing::Test {
protected:
    void SetUp() override {
        runtime_dir_ = fs::temp_directory_path() / ("tessary-link-" + std::to_string(::getpid()) + "-" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(runtime_dir_);
        fs::create_directories(runtime_dir_);
        // Set before any socket thread starts; the threads only read it.
        ::setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
    }
    void TearDown() override {
        // Every socket thread is gone with its app before the folder goes.
        if (link_) {
            std::weak_ptr<lassock::ReceivedMessages> received = link_->socket().received_messages;
            link_.reset();
            const auto until = std::chrono::steady_clock::now() + 20s;
            while (!received.expired() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
            EXPECT_TRUE(received.expired()) << "a socket thread outlived its link";
        }
        fs::remove_all(runtime_dir_);
    }

    std::string socket_path() const { return (runtime_dir_ / "morvane.sock").string(); }

    LinkApp& start_link(bool connect_ui = true) {
        link_ = std::make_unique<LinkApp>(connect_ui);
        link_->frame();
        return *link_;
    }

    // Moves frame time on to the first attempt and waits for its connection.
    void connect(LinkApp& link, TestCompanion& companion) {
        link.frames_for(2s);
        ASSERT_EQ(link.lines()->count(attempting), 1u);
        ASSERT_TRUE(companion.accept());
        ASSERT_TRUE(link.lines()->wait_for(connected));
    }

    fs::path runtime_dir_;
    std::unique_ptr<LinkApp> link_;
};

TEST_F(UiConnectorSocket, SendsHeldBackMessagesFirstOnceConnected) {
    TestCompanion companion(socket_path());
    ASSERT_TRUE(companion.listening());
    LinkApp& link = start_link();

    link.write(cm::AddDisplay{1920, 1080});
    link.write(cm::Pong{});
    link.write(cm::AddDisplay{1920, 1080});  // held back once only, at its latest place
    link.frames_for(1900ms);
    // No attempt before 2 s of frame time.
    EXPECT_EQ(link.lines()->count(attempting), 0u);
    EXPECT_EQ(link.lines()->count(held_back), 1u);  // one line for the spell

    link.frames_for(100ms);
    ASSERT_EQ(link.lines()->count(attempting), 1u);
    ASSERT_TRUE(companion.accept());
    ASSERT_TRUE(link.lines()->wait_for(connected));
    link.write(cm::CalibrationStarted{});
    link.frame();

    EXPECT_EQ(companion.read_line(), R"("Pong")");
    EXPECT_EQ(companion.read_line(), R"({"AddDisplay":[1920.0,1080.0]})");
    EXPECT_EQ(companion.read_line(), R"("CalibrationStarted")");
    EXPECT_TRUE(link.pending().empty());

    // Connected, no further attempt is made.
    link.frames_for(5s);
    EXPECT_EQ(link.lines()->count(attempting), 1u);
}

TEST_F(UiConnectorSocket, MessagesWrittenWhileConnectingKeepTheirOrder) {
    TestCompanion companion(socket_path());
    LinkApp& link = start_link();
    link.write(cm::Ping{});
    link.frames_for(2s);  // the attempt is made in the last of these frames
    link.write(cm::Pong{});
    link.write(cm::RemoveAllDisplays{});
    link.frame();  // handed to the channel, whether or not the thread has connected yet
    ASSERT_TRUE(companion.accept());

    EXPECT_EQ(companion.read_line(), R"("Ping")");
    EXPECT_EQ(companion.read_line(), R"("Pong")");
    EXPECT_EQ(companion.read_line(), R"("RemoveAllDisplays")");
}

TEST_F(UiConnectorSocket, ReceivedLinesBecomeServerMessages) {
    TestCompanion companion(socket_path());
    LinkApp& link = start_link();
    connect(link, companion);

    // Two messages in one write, handled in order.
    ASSERT_TRUE(companion.send("\"Ping\"\n\"Exit\"\n"));
    EXPECT_EQ(link.frames_until_received(2), (std::vector<ServerMessage>{sm::Ping{}, sm::Exit{}}));
    EXPECT_TRUE(link.lines()->wait_for("Got message: Ping"));
    EXPECT_TRUE(link.lines()->wait_for("Got message: Exit"));

    // A carriage return before the line feed, blank lines, and a refused line between two
    // good ones.
    ASSERT_TRUE(companion.send("\n{\"ShowPopup\":\"Display added\"}\r\n\nhi\n{\"GlassesCommand\":\"Recenter\"}\n"));
    EXPECT_EQ(link.frames_until_received(2),
              (std::vector<ServerMessage>{sm::ShowPopup{"Display added"},
                                          sm::GlassesCommand{ketterin::fusion_command::Recenter{}}}));
    EXPECT_TRUE(link.lines()->wait_for("Got message: ShowPopup(\"Display added\")"));
    EXPECT_TRUE(link.lines()->wait_for("Got invalid message: [104, 105]"));
    EXPECT_TRUE(link.lines()->wait_for("Got message: GlassesCommand(Recenter)"));

    // A message longer than one read arrives whole.
    const std::string text(1480, 'x');
    ASSERT_TRUE(companion.send("{\"ShowPopup\":\"" + text + "\"}\n"));
    EXPECT_EQ(link.frames_until_received(1), std::vector<ServerMessage>{sm::ShowPopup{text}});

    // A line cut between two writes is joined.
    ASSERT_TRUE(companion.send("{\"HotKeyAc"));
    link.frame();
    ASSERT_TRUE(companion.send("tion\":\"Recenter\"}\n"));
    EXPECT_EQ(link.frames_until_received(1),
              std::vector<ServerMessage>{sm::HotKeyAction{lassock::HotKeyEvent::Recenter}});
}

TEST_F(UiConnectorSocket, AnswersFlowBothWaysOnOneConnection) {
    TestCompanion companion(socket_path());
    LinkApp& link = start_link();
    connect(link, companion);
    ASSERT_TRUE(companion.send("\"Ping\"\n"));
    ASSERT_EQ(link.frames_until_received(1), std::vector<ServerMessage>{sm::Ping{}});
    link.write(cm::Pong{});
    link.frame();
    EXPECT_EQ(companion.read_line(), R"("Pong")");
}

// Nobody listening: attempts go on every 2 s, quietly after the first, and whatever is written
// meanwhile (also what is handed to an attempt still under way) is held back and sent, in
// order, once a companion comes.
TEST_F(UiConnectorSocket, WithoutCompanionKeepsTryingAndLosesNothing) {
    LinkApp& link = start_link();
    link.write(cm::AddDisplay{1, 1});
    link.frames_for(2s);
    // In the frame after the attempt: handed to its channel while it connects or fails.
    link.write(cm::AddDisplay{2, 2});
    link.frame();
    ASSERT_EQ(link.lines()->count(attempting), 1u);
    const std::string failed = "Failed to connect to socket: No such file or directory (os error 2)";
    ASSERT_TRUE(link.lines()->wait_for(failed));
    ASSERT_TRUE(link.wait_for_socket_threads_to_end());
    link.write(cm::AddDisplay{3, 3});
    link.frames_for(5s);  // two more attempts, failing the same way
    ASSERT_TRUE(link.wait_for_socket_threads_to_end());
    EXPECT_EQ(link.pending(),
              (std::vector<ClientMessage>{cm::AddDisplay{1, 1}, cm::AddDisplay{2, 2}, cm::AddDisplay{3, 3}}));
    EXPECT_EQ(link.lines()->count(attempting), 1u);
    EXPECT_EQ(link.lines()->count(failed), 1u);
    EXPECT_EQ(link.lines()->count(held_back), 1u);

    // The companion comes late; an attempt within the next 2 s of frame time finds it.
    TestCompanion companion(socket_path());
    link.frames_for(2100ms);
    ASSERT_TRUE(companion.accept());
    ASSERT_TRUE(link.lines()->wait_for(connected));
    EXPECT_EQ(companion.read_line(), R"({"AddDisplay":[1.0,1.0]})");
    EXPECT_EQ(companion.read_line(), R"({"AddDisplay":[2.0,2.0]})");
    EXPECT_EQ(companion.read_line(), R"({"AddDisplay":[3.0,3.0]})");
    EXPECT_TRUE(link.pending().empty());
}

// A socket file left behind by a companion that is gone: refused, not waited on.
TEST_F(UiConnectorSocket, ASocketFileWithoutListenerIsAFailedConnection) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path();
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    LinkApp& link = start_link();
    link.frames_for(2s);
    EXPECT_TRUE(link.lines()->wait_for("Failed to connect to socket: Connection refused (os error 111)"));
    EXPECT_TRUE(link.wait_for_socket_threads_to_end());
}

// The companion leaving ends the link the same way, with one line, whether it read
// everything first (end of stream) or left our line unread (reset): the program is asked to
// exit, and no new attempt is made. What is written afterwards waits in the held-back list.
TEST_F(UiConnectorSocket, ACompanionLeavingEndsTheLinkWithOneLine) {
    struct Case {
        bool leave_unread;
        const char* line;
    };
    const Case cases[] = {
        {false, "Disconnected from UI socket: the companion closed the connection"},
        {true, "Disconnected from UI socket: Connection reset by peer (os error 104)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TestCompanion companion(socket_path());
        link_ = std::make_unique<LinkApp>(true);
        LinkApp& link = *link_;
        link.frame();
        connect(link, companion);
        link.write(cm::Pong{});
        link.frame();
        if (c.leave_unread) {
            ASSERT_TRUE(companion.has_data_within(20s));
        } else {
            ASSERT_EQ(companion.read_line(), R"("Pong")");
        }
        companion.close_connection();

        EXPECT_EQ(link.frames_until_received(1), std::vector<ServerMessage>{sm::Exit{}});
        EXPECT_TRUE(link.lines()->wait_for(c.line));
        EXPECT_TRUE(link.wait_for_socket_threads_to_end());
        link.write(cm::Ping{});
        link.frames_for(5s);
        EXPECT_EQ(link.pending(), std::vector<ClientMessage>{cm::Ping{}});
        EXPECT_EQ(link.lines()->count(attempting), 1u);
        link_.reset();
    }
}

// A line is judged whole, however the companion's bytes arrive: a message followed by junk
// on its line is refused, also when the junk comes in a later write. A refused line is shown
// by its first 64 bytes and its length, and a flood of refused lines gives a line a second.
TEST_F(UiConnectorSocket, JudgesWholeLinesAndKeepsRefusalsShort) {
    TestCompanion companion(socket_path());
    LinkApp& link = start_link();
    connect(link, companion);
    ASSERT_TRUE(companion.send("\"Ping\""));
    link.frames_for(500ms);
    ASSERT_TRUE(companion.send(" x\n"));
    ASSERT_TRUE(link.lines()->wait_for("Got invalid message: [34, 80, 105, 110, 103, 34, 32, 120]"));

    const std::string junk(5000, 'z');
    for (int k = 0; k < 200; ++k) ASSERT_TRUE(companion.send(junk + "\n"));
    ASSERT_TRUE(companion.send("\"Exit\"\n"));
    EXPECT_EQ(link.frames_until_received(1), std::vector<ServerMessage>{sm::Exit{}});
    std::size_t refusals = 0;
    for (const auto& line : link.lines()->lines()) {
        if (!line.starts_with("Got invalid message: ")) continue;
        ++refusals;
        EXPECT_LT(line.size(), 400u) << line;
    }
    // The first, and at most a summary a second since.
    EXPECT_LE(refusals, 5u);
    EXPECT_EQ(link.lines()->count("Got message: Ping"), 0u);
}

// Without a runtime folder the socket is looked for in a private folder of the temporary
// directory; one that others could enter is no place to look.
TEST_F(UiConnectorSocket, ANameThatCannotBeBuiltEndsTheAttempt) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", runtime_dir_.c_str(), 1);
    const std::string folder = (runtime_dir_ / ("morvane-" + std::to_string(::geteuid()))).string();
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);

    LinkApp& link = start_link();
    link.frames_for(2s);
    EXPECT_TRUE(link.lines()->wait_for("Failed to get socket name: " + folder + " is open to other users (mode 0755)"));
    EXPECT_TRUE(link.wait_for_socket_threads_to_end());
    ::unsetenv("TMPDIR");
}

// Only a listener of this program's own user is taken for the companion.
TEST_F(UiConnectorSocket, RefusesACompanionOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    constexpr uid_t nobody = 65534;
    ASSERT_EQ(::chown(runtime_dir_.c_str(), nobody, nobody), 0);

    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const std::string path = socket_path();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls from here on: the parent may have threads.
        ::close(ready[0]);
        ::close(done[1]);
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
            ::_exit(3);
        }
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
        // Accept the program's connection so that it is a whole one, then wait to be told.
        const int connection = ::accept(fd, nullptr, nullptr);
        (void)connection;
        (void)::read(done[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);

    LinkApp& link = start_link();
    link.write(cm::Pong{});
    link.frames_for(2s);
    EXPECT_TRUE(
        link.lines()->wait_for("Failed to connect to socket: the socket's server runs as another user (uid 65534, this "
                               "program runs as uid 0)"));
    EXPECT_EQ(link.lines()->count(connected), 0u);
    EXPECT_TRUE(link.wait_for_socket_threads_to_end());
    // What was held back stays held back for a companion of our own.
    EXPECT_EQ(link.pending(), std::vector<ClientMessage>{cm::Pong{}});

    ::close(done[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(ready[0]);

    // Attempts go on: once our own companion listens there, the link connects and sends.
    TestCompanion companion(path);
    ASSERT_TRUE(companion.listening());
    link.frames_for(2100ms);
    ASSERT_TRUE(companion.accept());
    EXPECT_EQ(companion.read_line(), R"("Pong")");
}

// Without --connect-ui the link never touches the socket, even with a companion listening.
TEST_F(UiConnectorSocket, WithoutConnectUiNeverConnects) {
    TestCompanion companion(socket_path());
    LinkApp& link = start_link(false);
    link.write(cm::Pong{});
    link.frames_for(6s);
    EXPECT_FALSE(companion.accept(0ms));
    EXPECT_EQ(link.lines()->count(attempting), 0u);
}

}  // namespace
