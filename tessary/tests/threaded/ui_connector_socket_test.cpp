// The companion link over a real Unix socket: a test companion listens in a runtime folder
// of the test's own, and the program's link connects to it, sends and receives lines.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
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
    link.write(cm::AddDisplay{1920, 1080});  // held back once only
    link.frames_for(1900ms);
    // No attempt before 2 s of frame time.
    EXPECT_EQ(link.lines()->count(attempting), 0u);
    EXPECT_EQ(link.lines()->count(held_back), 2u);

    link.frames_for(100ms);
    ASSERT_EQ(link.lines()->count(attempting), 1u);
    ASSERT_TRUE(companion.accept());
    ASSERT_TRUE(link.lines()->wait_for(connected));
    link.write(cm::CalibrationStarted{});
    link.frame();

    EXPECT_EQ(companion.read_line(), R"({"AddDisplay":[1920.0,1080.0]})");
    EXPECT_EQ(companion.read_line(), R"("Pong")");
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
              (std::vector<ServerMessage>{sm::ShowPopup{"Display added"}, sm::GlassesCommand{ketterin::fusion_command::Recenter{}}}));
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

// Nobody listening: one failed attempt, then nothing until a message shows the link stale;
// that message is lost, the next is held back, and the next attempt follows 2 s later.
TEST_F(UiConnectorSocket, WithoutCompanionRetriesOnlyAfterAFailedHandOver) {
    LinkApp& link = start_link();
    link.frames_for(2s);
    ASSERT_EQ(link.lines()->count(attempting), 1u);
    ASSERT_TRUE(link.lines()->wait_for("Failed to connect to socket: No such file or directory (os error 2)"));
    ASSERT_TRUE(link.wait_for_socket_threads_to_end());

    link.frames_for(5s);
    EXPECT_EQ(link.lines()->count(attempting), 1u);

    link.write(cm::AddDisplay{1, 1});
    link.frame();
    EXPECT_EQ(link.lines()->count("Failed to send message to socket: SendError { .. }"), 1u);
    EXPECT_TRUE(link.pending().empty());  // lost
    link.write(cm::AddDisplay{2, 2});
    link.frame();
    EXPECT_EQ(link.pending(), (std::vector<ClientMessage>{cm::AddDisplay{2, 2}}));

    // The socket file exists now, but nobody accepts on it yet: the second attempt connects
    // and sends what was held back.
    TestCompanion companion(socket_path());
    link.frames_for(2s);
    EXPECT_EQ(link.lines()->count(attempting), 2u);
    ASSERT_TRUE(companion.accept());
    ASSERT_TRUE(link.lines()->wait_for(connected));
    EXPECT_EQ(companion.read_line(), R"({"AddDisplay":[2.0,2.0]})");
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

// A read error (here the companion closing while our line is still unread there) asks the
// program to exit; the link does not reconnect.
TEST_F(UiConnectorSocket, ReadErrorQueuesExitAndEndsTheLink) {
    TestCompanion companion(socket_path());
    LinkApp& link = start_link();
    connect(link, companion);
    link.write(cm::Pong{});
    link.frame();
    // Once the line has landed in the companion's buffer, close without reading it.
    ASSERT_TRUE(companion.has_data_within(20s));
    companion.close_connection();

    EXPECT_EQ(link.frames_until_received(1), std::vector<ServerMessage>{sm::Exit{}});
    EXPECT_TRUE(link.lines()->wait_for("Failed to read from socket: Connection reset by peer (os error 104)"));
    EXPECT_TRUE(link.lines()->wait_for("Disconnected from UI socket."));
    EXPECT_TRUE(link.wait_for_socket_threads_to_end());
}

// A companion that closes cleanly leaves the program running: each later message prints a
// failed write and is lost, and no new attempt is made.
TEST_F(UiConnectorSocket, ClosedCompanionLeavesTheLinkWritingIntoNothing) {
    TestCompanion companion(socket_path());
    LinkApp& link = start_link();
    connect(link, companion);
    companion.close_connection();

    link.write(cm::Pong{});
    link.frame();
    ASSERT_TRUE(link.lines()->wait_for("Failed to write to socket: Broken pipe (os error 32)"));
    link.write(cm::Ping{});
    link.frame();
    ASSERT_TRUE(link.lines()->wait_for("Failed to write to socket: Broken pipe (os error 32)", 2));

    link.frames_for(5s);
    EXPECT_EQ(link.lines()->count(attempting), 1u);
    EXPECT_TRUE(link.take_received().empty());
    EXPECT_TRUE(link.pending().empty());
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
    EXPECT_TRUE(link.lines()->wait_for(
        "Failed to connect to socket: the socket's server runs as another user (uid 65534, this program runs as uid 0)"));
    EXPECT_EQ(link.lines()->count(connected), 0u);
    EXPECT_TRUE(link.wait_for_socket_threads_to_end());
    // What was held back stays held back for a companion of our own.
    EXPECT_EQ(link.pending(), std::vector<ClientMessage>{cm::Pong{}});

    ::close(done[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(ready[0]);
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
