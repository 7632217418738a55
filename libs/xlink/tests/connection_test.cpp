// Connections against real X servers: protocol errors stay with the connection that made
// them, a server that goes away ends only its own connections, and window properties read
// as other programs write them.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "common/log.hpp"
#include "xlink/connection.hpp"
#include "xlink/properties.hpp"
#include "xlink/xtest.hpp"
#include "xvfb.hpp"

// Last: Xlib's macros (None, Bool, Status) clash with the test framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

using namespace std::chrono_literals;

// An id no window has: the server's ids for clients start far above it.
constexpr ::Window kNoWindow = 0x7fffff;

TEST(Connection, ProtocolErrorsStayWithTheirConnection) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    auto asking = xlink::Connection::open();
    auto bystander = xlink::Connection::open();
    ASSERT_TRUE(asking && bystander);

    XWindowAttributes attributes{};
    EXPECT_EQ(XGetWindowAttributes(asking->display(), kNoWindow, &attributes), 0);
    const auto error = asking->sync_errors();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, BadWindow);
    EXPECT_EQ(error->request, X_GetWindowAttributes);
    EXPECT_EQ(error->text(), "X error 3 on request 3.0");
    EXPECT_FALSE(asking->sync_errors()) << "an error is handed back once";
    EXPECT_FALSE(bystander->sync_errors()) << "another connection's error";
    EXPECT_FALSE(asking->lost());
}

TEST(Connection, OnlyTheFirstErrorSinceTheLastSyncIsKept) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    auto c = xlink::Connection::open();
    ASSERT_TRUE(c);
    XMapWindow(c->display(), kNoWindow);                                 // BadWindow, request 8
    XSetInputFocus(c->display(), kNoWindow, RevertToNone, CurrentTime);  // BadWindow, request 42
    const auto error = c->sync_errors();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->request, X_MapWindow);
}

TEST(Connection, ErrorsOfARequestThatWaitedForItsReplyAreThereWithoutASync) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    auto c = xlink::Connection::open();
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->received_errors());
    XMapWindow(c->display(), kNoWindow);  // BadWindow, no reply: in flight until a round trip
    XWindowAttributes attrs{};
    EXPECT_EQ(XGetWindowAttributes(c->display(), kNoWindow, &attrs), 0);  // waits for its reply
    const auto error = c->received_errors();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->request, X_MapWindow);  // the first, which came in before the reply
    EXPECT_FALSE(c->received_errors());      // taken: the next call starts afresh
    EXPECT_FALSE(c->sync_errors());
}

TEST(Connection, NoDisplayIsNoConnection) {
    EXPECT_EQ(xlink::Connection::open(":4242"), nullptr);  // nothing listens there
}

TEST(Connection, ALostServerEndsOnlyItsOwnConnections) {
    fixture::Xvfb doomed;
    ASSERT_TRUE(doomed.ok()) << doomed.error();
    fixture::Xvfb kept;
    ASSERT_TRUE(kept.ok()) << kept.error();
    common::log::set_filter("info,xlink=debug");
    common::log::Capture log;

    // Used on threads of their own, as a capture session and the hook listener use theirs.
    auto on_doomed = xlink::Connection::open(doomed.display_name().c_str());
    auto on_kept = xlink::Connection::open(kept.display_name().c_str());
    ASSERT_TRUE(on_doomed && on_kept);
    doomed.kill_server();

    std::thread([&] {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!on_doomed->lost() && std::chrono::steady_clock::now() < deadline) {
            (void)on_doomed->sync_errors();
            std::this_thread::sleep_for(1ms);
        }
        // Requests on a lost connection fail at once instead of ending the process.
        XWindowAttributes attributes{};
        EXPECT_EQ(XGetWindowAttributes(on_doomed->display(), DefaultRootWindow(on_doomed->display()), &attributes), 0);
        EXPECT_EQ(xlink::window_title(*on_doomed, DefaultRootWindow(on_doomed->display())), std::nullopt);
        EXPECT_FALSE(xlink::fake_relative_motion(*on_doomed, 1, 1));
        on_doomed.reset();  // closing it is safe
    }).join();
    EXPECT_EQ(on_doomed, nullptr);
    EXPECT_EQ(log.lines().size(), 1u) << "one line for the lost server";
    // Every connection to a lost server breaks: no news of its own, so no warning.
    EXPECT_TRUE(log.contains("DEBUG [xlink] lost the connection to the X display " + doomed.display_name()));
    common::log::set_filter("info");

    std::thread([&] {
        EXPECT_FALSE(on_kept->lost());
        EXPECT_FALSE(on_kept->sync_errors());
        XWindowAttributes attributes{};
        EXPECT_NE(XGetWindowAttributes(on_kept->display(), DefaultRootWindow(on_kept->display()), &attributes), 0);
    }).join();
}

// A connection Xlib opened for a toolkit (SDL's, for its windows), watched: the server going
// away marks it lost, requests on it fail, the events it had not handed out are dropped, and
// the process goes on to end in its own order.
TEST(WatchedDisplay, AToolkitsConnectionIsMarkedLostInsteadOfEndingTheProcess) {
    fixture::Xvfb doomed;
    ASSERT_TRUE(doomed.ok()) << doomed.error();
    common::log::set_filter("info,xlink=debug");
    common::log::Capture log;
    Display* toolkits = XOpenDisplay(doomed.display_name().c_str());
    ASSERT_NE(toolkits, nullptr);
    std::vector<std::string> told;
    auto watch = xlink::WatchedDisplay::watch(toolkits, [&](const std::string& name) { told.push_back(name); });
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->name(), doomed.display_name());
    EXPECT_FALSE(watch->lost());
    // An event the toolkit has not handled yet when the server goes.
    XSelectInput(toolkits, DefaultRootWindow(toolkits), PropertyChangeMask);
    XSync(toolkits, False);
    doomed.set_resources("Xft.dpi:\t96\n");
    XSync(toolkits, False);
    EXPECT_EQ(XEventsQueued(toolkits, QueuedAlready), 1);

    doomed.kill_server();
    XWindowAttributes attributes{};
    EXPECT_EQ(XGetWindowAttributes(toolkits, DefaultRootWindow(toolkits), &attributes), 0);
    EXPECT_TRUE(watch->lost());
    // Handling it would ask the lost server about it (a toolkit reads the property's name).
    EXPECT_EQ(XPending(toolkits), 0) << "events from before the loss are dropped";
    EXPECT_EQ(XGetWindowAttributes(toolkits, DefaultRootWindow(toolkits), &attributes), 0) << "again: at once";
    EXPECT_EQ(told, std::vector<std::string>{doomed.display_name()}) << "told once, with the display's name";
    EXPECT_TRUE(log.contains("DEBUG [xlink] lost the connection to the X display " + doomed.display_name()));
    watch.reset();
    XCloseDisplay(toolkits);  // the toolkit's own end, safe on a lost connection
    common::log::set_filter("info");
}

// The process's watch over its server, in a child process of its own, as it ends that
// process. Whichever connection finds the loss first tells it, once; one that nobody watches
// (a toolkit's before its first window) cannot go on, and the process ends with status 0
// once the grace time has passed, not through Xlib's end with status 1. The loss stays known
// once the watch is gone, until the process ends.
TEST(ServerWatch, TheFirstConnectionToFindTheLossTellsItOnceAndTheProcessEndsWithStatusZero) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        const auto say = [&](const std::string& line) {
            (void)!::write(out[1], (line + "\n").data(), line.size() + 1);
        };
        fixture::Xvfb doomed;
        if (!doomed.ok()) ::_exit(2);
        auto watch = xlink::ServerWatch::watch(doomed.display_name(), 200ms,
                                               [&](const std::string& name) { say("told " + name); });
        auto first = xlink::Connection::open();
        auto second = xlink::Connection::open();
        auto drawing = xlink::Connection::open();
        Display* toolkits = XOpenDisplay(doomed.display_name().c_str());
        if (!first || !second || !drawing || !toolkits) ::_exit(3);
        if (xlink::ServerWatch::server_lost()) ::_exit(5);
        doomed.kill_server();
        // The first to find the loss, inside code that could not go on (a GL driver's): its
        // thread stays there, and the others carry on.
        std::thread([&] {
            const xlink::HoldOnLoss hold;
            (void)drawing->sync_errors();
            say("the held thread went on");
        }).detach();
        while (!watch->lost()) std::this_thread::sleep_for(1ms);
        std::thread([&] { (void)first->sync_errors(); }).join();  // on a thread of its own, as a capture's
        (void)second->sync_errors();
        say(watch->lost() && first->lost() && second->lost() ? "both lost" : "not lost");
        // Its owner may let the watch go while the process ends (the window library does).
        watch.reset();
        say(xlink::ServerWatch::server_lost() ? "still known" : "forgotten");
        XSync(toolkits, False);
        say("the toolkit's thread went on");
        ::_exit(4);
    }
    ::close(out[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    EXPECT_EQ(said.rfind("told :", 0), 0u) << said;
    EXPECT_EQ(said.substr(said.find('\n') + 1), "both lost\nstill known\n")
        << "told once; the held and the toolkit's threads stayed";
}

// A top-level window of a connection standing in for another program.
::Window make_window(xlink::Connection& c) {
    const ::Window w = XCreateSimpleWindow(c.display(), DefaultRootWindow(c.display()), 0, 0, 10, 10, 0, 0, 0);
    XSync(c.display(), False);
    return w;
}

void set_property(xlink::Connection& c, ::Window w, const char* name, const char* type, int format, const void* data,
                  int count) {
    XChangeProperty(c.display(), w, XInternAtom(c.display(), name, False), XInternAtom(c.display(), type, False),
                    format, PropModeReplace, static_cast<const unsigned char*>(data), count);
    XSync(c.display(), False);
}

TEST(WindowTitle, PrefersTheUtf8NameAndFallsBackToTheOldOne) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    auto program = xlink::Connection::open();
    auto reader = xlink::Connection::open();
    ASSERT_TRUE(program && reader);

    const ::Window both = make_window(*program);
    XStoreName(program->display(), both, "plain");
    set_property(*program, both, "_NET_WM_NAME", "UTF8_STRING", 8, "Grüße", 7);
    const ::Window old_only = make_window(*program);
    XStoreName(program->display(), old_only, "plain");
    // A _NET_WM_NAME that is not UTF-8 text is not taken for the title.
    const ::Window mistyped = make_window(*program);
    XStoreName(program->display(), mistyped, "plain");
    set_property(*program, mistyped, "_NET_WM_NAME", "STRING", 8, "latin", 5);
    const ::Window untitled = make_window(*program);
    XSync(program->display(), False);

    EXPECT_EQ(xlink::window_title(*reader, both), "Grüße");
    EXPECT_EQ(xlink::window_title(*reader, old_only), "plain");
    EXPECT_EQ(xlink::window_title(*reader, mistyped), "plain");
    EXPECT_EQ(xlink::window_title(*reader, untitled), std::nullopt);
    EXPECT_EQ(xlink::window_title(*reader, kNoWindow), std::nullopt);
    EXPECT_TRUE(reader->sync_errors()) << "the missing window's error is the reader's to see";
}

TEST(LongProperty, ReadsThirtyTwoBitItemsOfTheAskedType) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    auto c = xlink::Connection::open();
    ASSERT_TRUE(c);
    const ::Window w = make_window(*c);
    const long pid[] = {4242};
    set_property(*c, w, "_NET_WM_PID", "CARDINAL", 32, pid, 1);
    const long windows[] = {1, 2, 3};
    set_property(*c, w, "_TEST_LIST", "WINDOW", 32, windows, 3);

    EXPECT_EQ(xlink::long_property(*c, w, "_NET_WM_PID", XA_CARDINAL), std::vector<unsigned long>{4242});
    EXPECT_EQ(xlink::long_property(*c, w, "_TEST_LIST", XA_WINDOW), (std::vector<unsigned long>{1, 2, 3}));
    EXPECT_TRUE(xlink::long_property(*c, w, "_NET_WM_PID", XA_WINDOW).empty()) << "another type";
    EXPECT_TRUE(xlink::long_property(*c, w, "_NEVER_INTERNED_ANYWHERE", XA_WINDOW).empty());
    EXPECT_EQ(xlink::atom_name(*c, XA_CARDINAL), "CARDINAL");
    EXPECT_EQ(xlink::atom_name(*c, 0), "");
}

TEST(XTest, MovesThePointerAbsolutelyAndRelatively) {
    fixture::Xvfb x;
    ASSERT_TRUE(x.ok()) << x.error();
    auto c = xlink::Connection::open();
    ASSERT_TRUE(c);
    ASSERT_TRUE(xlink::has_xtest(*c));
    const auto pointer = [&] {
        ::Window root = 0, child = 0;
        int px = 0, py = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(c->display(), DefaultRootWindow(c->display()), &root, &child, &px, &py, &wx, &wy, &mask);
        return std::pair{px, py};
    };
    EXPECT_TRUE(xlink::fake_motion(*c, 300, 200));
    XSync(c->display(), False);
    EXPECT_EQ(pointer(), std::pair(300, 200));
    EXPECT_TRUE(xlink::fake_relative_motion(*c, -50, 25));
    XSync(c->display(), False);
    EXPECT_EQ(pointer(), std::pair(250, 225));
}

}  // namespace
