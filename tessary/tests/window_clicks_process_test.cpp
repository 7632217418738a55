// Clicks on the screens of real programs' windows, through the real program under Xvfb with
// no window manager: xcalc (Xt: each of its buttons is a child window), xterm (it tells a
// double click by its events' times) and gxmessage (GTK 3: it reads buttons through XInput
// 2). The program's window is on LEFT; the three programs stand on RIGHT, each in a colour of
// its own, and "1", "2", "3" recenter the view on each in turn. What is checked is each
// program's own effect: the digit in xcalc's display, the word xterm selects, the button
// gxmessage reports; and, with a clock preloaded into the program, that its frame loop goes
// on turning while a click's button is held down.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <glm/glm.hpp>

#include "corvell/data/cli_args.hpp"
#include "corvell/json.hpp"
#include "desktop_picture.hpp"
#include "picked_window.hpp"
#include "program_folder.hpp"
#include "running_program.hpp"
#include "two_monitors.hpp"
#include "xlink/connection.hpp"
#include "xlink/xtest.hpp"

// Last: Xlib's macros (None, Bool, Status) would collide with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tessary_test::DesktopPicture;
using tessary_test::kSoon;
using tessary_test::kStartUp;
using tessary_test::monitor_called;
using tessary_test::RunningProgram;

const std::string kProgram = TESSARY_BINARY;

struct Folder : tessary_test::ProgramFolder {
    Folder() : ProgramFolder("tvc-") {}
};

// The program of that name on PATH; none when it is not installed.
std::optional<std::string> installed(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const auto candidate = fs::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

// A program's top-level window as it stands on the desktop.
struct Placed {
    ::Window id = 0;
    std::string title;
    glm::ivec2 corner{0};
    glm::ivec2 size{0};

    corvell::RenderingWindow record() const {
        return tessary_test::picked_window(static_cast<std::uint32_t>(id), title, static_cast<std::uint32_t>(size.x),
                                           static_cast<std::uint32_t>(size.y));
    }
};

// The program's window on LEFT, recentered on a screen: the screen's middle at the window's
// middle, and its longer side (6 units, 5 units from the eye under a vertical field of view
// of 45° over the window's 1080 rows) this many pixels long.
constexpr glm::vec2 kWindowCentre{480, 540};
const float kRecenteredSide = 1080.0f / (2.0f * 5.0f * std::tan(3.1415927f / 8.0f)) * 6.0f;

// Where a point of `p` (its own pixels) shows in the program's window once `p` is recentered.
glm::ivec2 on_view(const Placed& p, glm::vec2 in_window) {
    const float scale = kRecenteredSide / static_cast<float>(std::max(p.size.x, p.size.y));
    return glm::ivec2(glm::floor(kWindowCentre + (in_window - glm::vec2(p.size) * 0.5f) * scale));
}

bool same_colour(glm::ivec3 a, glm::ivec3 b, int tolerance) {
    const auto d = glm::abs(a - b);
    return d.r <= tolerance && d.g <= tolerance && d.b <= tolerance;
}

// Whether the program's window shows `p` recentered: wherever `p` is of one colour around a
// point, the same colour shows at that point's place in the view.
bool shows_recentered(const Placed& p) {
    const DesktopPicture source({p.corner.x, p.corner.y, p.size.x, p.size.y});
    const DesktopPicture view({0, 0, 960, 1080});
    if (!source.ok() || !view.ok()) return false;
    int compared = 0, same = 0;
    for (int y = 2; y < p.size.y - 2; y += 3) {
        for (int x = 2; x < p.size.x - 2; x += 3) {
            const auto colour = source.at(p.corner.x + x, p.corner.y + y);
            bool uniform = true;
            for (int dy = -2; dy <= 2 && uniform; ++dy) {
                for (int dx = -2; dx <= 2 && uniform; ++dx) {
                    uniform = same_colour(source.at(p.corner.x + x + dx, p.corner.y + y + dy), colour, 8);
                }
            }
            const auto at = on_view(p, {x + 0.5f, y + 0.5f});
            if (!uniform || at.x < 0 || at.y < 0 || at.x >= 960 || at.y >= 1080) continue;
            ++compared;
            if (same_colour(view.at(at.x, at.y), colour, 40)) ++same;
        }
    }
    return compared >= 50 && same * 10 >= compared * 9;
}

// The test's own view of the desktop: windows, the pointer and the PRIMARY selection.
class Desk : public tessary_test::TwoMonitors {
public:
    Desk() {
        if (x.ok()) display_ = XOpenDisplay(nullptr);
    }
    ~Desk() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }

    // The top-level window of that title, once it is shown.
    std::optional<Placed> shown(const std::string& title) {
        std::optional<Placed> found;
        RunningProgram::within(kSoon, [&] {
            for (const ::Window w : children(DefaultRootWindow(display_))) {
                char* name = nullptr;
                const bool match = XFetchName(display_, w, &name) != 0 && name != nullptr && title == name;
                if (name != nullptr) XFree(name);
                XWindowAttributes a{};
                if (!match || !XGetWindowAttributes(display_, w, &a) || a.map_state != IsViewable) continue;
                found = Placed{w, title, {a.x, a.y}, {a.width, a.height}};
                return true;
            }
            return false;
        });
        return found;
    }

    // Every window inside `w`, with its place relative to `w`'s corner.
    std::vector<fixture::Geometry> inside(::Window w, glm::ivec2 offset = {0, 0}) {
        std::vector<fixture::Geometry> out;
        for (const ::Window child : children(w)) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(display_, child, &a)) continue;
            const glm::ivec2 corner = offset + glm::ivec2(a.x, a.y);
            out.push_back({corner, {a.width, a.height}});
            for (const auto& g : inside(child, corner)) out.push_back(g);
        }
        return out;
    }

    void move(Placed& p, glm::ivec2 corner) {
        XMoveWindow(display_, p.id, corner.x, corner.y);
        XSync(display_, False);
        p.corner = corner;
    }

    glm::ivec2 pointer() { return tessary_test::pointer_position(display_); }

    // A click of the test's own, straight on the desktop.
    void click(glm::ivec2 at) {
        x.move_pointer(at);
        x.button(1, true);
        x.button(1, false);
    }

    // `count` quick clicks where the pointer is, sent as one batch, so that the program takes
    // the whole gesture in one frame, as it does a fast double click.
    void clicks_here(int count) {
        for (int i = 0; i < count; ++i) {
            xlink::fake_button(*input_, 1, true);
            xlink::fake_button(*input_, 1, false);
        }
        (void)input_->sync_errors();
    }

    // The PRIMARY selection's text as its owner gives it now; empty when there is none.
    std::string primary() {
        if (requestor_ == 0)
            requestor_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        const Atom property = XInternAtom(display_, "TESSARY_TEST_PRIMARY", False);
        XConvertSelection(display_, XA_PRIMARY, XA_STRING, property, requestor_, CurrentTime);
        XFlush(display_);
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < until) {
            while (XPending(display_) > 0) {
                XEvent ev;
                XNextEvent(display_, &ev);
                if (ev.type != SelectionNotify || ev.xselection.requestor != requestor_) continue;
                if (ev.xselection.property == 0) return "";
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                XGetWindowProperty(display_, requestor_, property, 0, 4096, True, AnyPropertyType, &type, &format,
                                   &count, &after, &data);
                std::string text(reinterpret_cast<const char*>(data), data != nullptr ? count : 0);
                if (data != nullptr) XFree(data);
                return text;
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            ::poll(&fd, 1, 100);
        }
        return "";
    }

private:
    std::vector<::Window> children(::Window w) {
        ::Window root = 0, parent = 0;
        ::Window* list = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, w, &root, &parent, &list, &count)) return {};
        std::vector<::Window> out(list, list + count);
        if (list != nullptr) XFree(list);
        return out;
    }

    Display* display_ = nullptr;
    std::unique_ptr<xlink::Connection> input_ = xlink::Connection::open();
    ::Window requestor_ = 0;
};

std::size_t count_lines(const RunningProgram& program, const std::string& prefix) {
    const auto lines = program.lines();
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Clicks (`clicks` quick clicks, as one gesture) where the pointer is, until the program has
// replayed a press and a release into the window for each: a click the program did not pick
// up reached nothing, so it is simply given again.
bool clicked(Desk& desk, const RunningProgram& program, int clicks) {
    const auto replayed = count_lines(program, "WENDLE: result: 1") + 2 * static_cast<std::size_t>(clicks);
    return RunningProgram::within(kSoon, [&] {
        desk.clicks_here(clicks);
        return RunningProgram::within(5s, [&] { return count_lines(program, "WENDLE: result: 1") >= replayed; });
    });
}

// In xcalc's calculator layout the buttons stand in rows of five: "AC" is the 5th, "7" the
// 37th and "1" the 47th.
constexpr std::size_t kXcalcAc = 4, kXcalcSeven = 36, kXcalcOne = 46;

// The middle of xcalc's button of that place in its layout, in xcalc's own pixels.
std::optional<glm::vec2> xcalc_button(Desk& desk, const Placed& xcalc, std::size_t place) {
    const auto windows = desk.inside(xcalc.id);
    std::map<std::pair<int, int>, int> sizes;
    for (const auto& w : windows) ++sizes[{w.size.x, w.size.y}];
    const auto button = std::max_element(sizes.begin(), sizes.end(),
                                         [](auto& a, auto& b) { return a.second < b.second; });
    std::vector<fixture::Geometry> buttons;
    for (const auto& w : windows) {
        if (std::pair(w.size.x, w.size.y) == button->first) buttons.push_back(w);
    }
    if (buttons.size() <= place) return std::nullopt;
    std::sort(buttons.begin(), buttons.end(), [](const auto& a, const auto& b) {
        return std::pair(a.position.y, a.position.x) < std::pair(b.position.y, b.position.x);
    });
    return glm::vec2(buttons[place].position) + glm::vec2(buttons[place].size) * 0.5f;
}

// xcalc's display: the widest of its windows that is no taller than a line of text.
std::optional<glm::ivec2> xcalc_display(Desk& desk, const Placed& xcalc) {
    std::optional<fixture::Geometry> widest;
    for (const auto& w : desk.inside(xcalc.id)) {
        if (w.size.y < 30 && (!widest || w.size.x > widest->size.x)) widest = w;
    }
    if (!widest) return std::nullopt;
    return xcalc.corner + widest->position + widest->size / 2;
}

// gxmessage's one button: below the coloured text area, what differs from the window's
// own grey.
std::optional<glm::vec2> gtk_button(const Placed& gtk, glm::ivec3 text_colour) {
    const DesktopPicture picture({gtk.corner.x, gtk.corner.y, gtk.size.x, gtk.size.y});
    if (!picture.ok()) return std::nullopt;
    const auto at = [&](int x, int y) { return picture.at(gtk.corner.x + x, gtk.corner.y + y); };
    int below_text = -1;
    for (int y = 0; y < gtk.size.y; ++y) {
        if (same_colour(at(gtk.size.x / 2, y), text_colour, 12)) below_text = y + 1;
    }
    if (below_text < 0) return std::nullopt;
    const auto grey = at(1, gtk.size.y - 2);
    glm::ivec2 low(gtk.size), high(-1);
    for (int y = below_text + 4; y < gtk.size.y; ++y) {
        for (int x = 0; x < gtk.size.x; ++x) {
            if (same_colour(at(x, y), grey, 12)) continue;
            low = glm::min(low, glm::ivec2(x, y));
            high = glm::max(high, glm::ivec2(x, y));
        }
    }
    if (high.x < 0) return std::nullopt;
    return glm::vec2(low + high) * 0.5f;
}

// What the frame clock preloaded into the program has written (tests/frame_clock): the turns
// of its frame loop and the buttons it replayed, on the monotonic clock, the test's steady
// clock too.
class FrameClock {
public:
    struct Button {
        bool through_xtest = false;  // else sent to a window as a synthetic event
        bool press = false;
        std::int64_t ns = 0;
    };

    explicit FrameClock(fs::path file) : file_(std::move(file)) {}
    const fs::path& file() const { return file_; }

    void read() {
        turns.clear();
        buttons.clear();
        std::ifstream in(file_);
        // Every mark is one line written whole; a line the program is still writing has no
        // line break yet and waits for the next read.
        for (std::string line; std::getline(in, line) && !in.eof();) {
            std::istringstream fields(line);
            std::string what;
            fields >> what;
            if (what == "turn") {
                std::int64_t ns = 0;
                if (fields >> ns) turns.push_back(ns);
                continue;
            }
            int press = 0;
            std::int64_t ns = 0;
            if (fields >> press >> ns) buttons.push_back({what == "xtest", press == 1, ns});
        }
    }

    // The turns that began strictly between two moments.
    std::size_t turns_between(std::int64_t from, std::int64_t to) const {
        return static_cast<std::size_t>(
            std::count_if(turns.begin(), turns.end(), [&](std::int64_t t) { return t > from && t < to; }));
    }
    // The longest turn of the loop (from one turn's start to the next's) that overlaps
    // [from, to], in milliseconds.
    double longest_turn(std::int64_t from, std::int64_t to) const {
        double longest = 0;
        for (std::size_t i = 1; i < turns.size(); ++i) {
            if (turns[i] < from || turns[i - 1] > to) continue;
            longest = std::max(longest, static_cast<double>(turns[i] - turns[i - 1]) / 1e6);
        }
        return longest;
    }

    std::vector<std::int64_t> turns;
    std::vector<Button> buttons;

private:
    fs::path file_;
};

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TEST(WindowClicksProcess, ClicksOnWindowScreensReachXcalcXtermAndAGtkProgram) {
    const auto xcalc_path = installed("xcalc"), xterm_path = installed("xterm"), gtk_path = installed("gxmessage");
    if (!xcalc_path || !xterm_path || !gtk_path) {
        GTEST_SKIP() << "needs xcalc (x11-apps), xterm and gxmessage installed";
    }
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    constexpr glm::ivec3 kTextArea{0x30, 0xa0, 0x50};
    RunningProgram xcalc_program(*xcalc_path, {"-title", "tessary xcalc", "-bg", "#d08030", "-geometry", "+1000+60"});
    RunningProgram xterm_program(
        *xterm_path, {"-T", "tessary xterm", "-bg", "#3060c0", "-fg", "white", "-geometry", "40x5+1400+60", "-e", "sh",
                      "-c", "printf '\\n\\none two three wordpick four five\\n'; exec cat"});
    RunningProgram gtk_program(*gtk_path, {"-title", "tessary gtk", "-bg", "#30a050", "-geometry", "240x160+1400+300",
                                           "-buttons", "Done:7", "-print", "tessary"});
    auto xcalc = desk.shown("tessary xcalc");
    const auto xterm = desk.shown("tessary xterm");
    const auto gtk = desk.shown("tessary gtk");
    ASSERT_TRUE(xcalc && xterm && gtk) << xcalc_program.err() << xterm_program.err() << gtk_program.err();

    const auto seven = xcalc_button(desk, *xcalc, kXcalcSeven);
    const auto display = xcalc_display(desk, *xcalc);
    ASSERT_TRUE(seven && display);
    // xterm's text starts 2 pixels in; "wordpick" is on the third of its five rows, from the
    // 15th of its 40 columns.
    const glm::vec2 cell = glm::vec2(xterm->size - 4) / glm::vec2(40, 5);
    const glm::vec2 word = glm::vec2(2) + cell * glm::vec2(17.5f, 2.5f);
    std::optional<glm::vec2> button;
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] { return (button = gtk_button(*gtk, kTextArea)).has_value(); }));

    // A click of the test's own on xcalc's display makes xcalc hold PRIMARY: from then on
    // PRIMARY reads whatever the display shows.
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] {
        desk.click(*display);
        return RunningProgram::within(2s, [&] { return desk.primary() == "0"; });
    })) << desk.primary();
    // xterm's text is up (white on blue) before its word is clicked.
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] {
        const glm::ivec2 at = xterm->corner + glm::ivec2(word);
        const DesktopPicture row({at.x - 12, at.y - 4, 24, 8});
        return row.ok() && row.count({at.x - 12, at.y - 4, 24, 8}, tessary_test::light) > 0;
    }));

    Folder folder;
    corvell::data::CliArgs cli;
    cli.monitor = monitor_called("LEFT");
    cli.initial_rendering_monitors = {xcalc->record(), xterm->record(), gtk->record()};
    auto penv = tessary_test::program_env(folder, false);
    tessary_test::preload(penv, TESSARY_FRAME_CLOCK);
    RunningProgram program(kProgram, {"--json", *corvell::json::to_json(cli)}, penv);
    ASSERT_TRUE(program.wait_for_line("Pipelines is ready", kStartUp)) << program.out() << program.err();

    // The pointer stands where the click goes before the key is tapped there, so that the
    // program knows where it is by the time the view has turned.
    const auto recenter_on = [&](const Placed& p, const std::string& key, glm::ivec2 at) {
        desk.x.move_pointer(at);
        desk.x.key(key, true);
        desk.x.key(key, false);
        return RunningProgram::within(kSoon, [&] { return shows_recentered(p); });
    };

    // xcalc on top: its "7" button takes the click, as from the user's own hand.
    const auto on_seven = on_view(*xcalc, *seven);
    ASSERT_TRUE(recenter_on(*xcalc, "1", on_seven)) << program.out();
    ASSERT_TRUE(clicked(desk, program, 1)) << program.out();
    EXPECT_TRUE(RunningProgram::within(kSoon, [&] { return desk.primary() == "7"; })) << desk.primary();
    EXPECT_EQ(desk.pointer(), on_seven) << "the pointer is back where the user left it";
    EXPECT_FALSE(program.has_line_starting("WENDLE: window ")) << "nothing covered xcalc";

    // xcalc covered by the program's own window there: its button is sent the click.
    desk.move(*xcalc, {100, 100});
    ASSERT_TRUE(clicked(desk, program, 1)) << program.out();
    EXPECT_TRUE(RunningProgram::within(kSoon, [&] { return desk.primary() == "77"; })) << desk.primary();
    EXPECT_TRUE(program.has_line_starting("WENDLE: window ")) << program.out();

    // A double click on xterm's screen selects the word under it.
    const auto on_word = on_view(*xterm, word);
    ASSERT_TRUE(recenter_on(*xterm, "2", on_word)) << program.out();
    ASSERT_TRUE(clicked(desk, program, 2)) << program.out();
    EXPECT_TRUE(RunningProgram::within(kSoon, [&] { return desk.primary() == "wordpick"; })) << desk.primary();
    EXPECT_EQ(desk.pointer(), on_word);

    // The same double click on xterm's screen with the word covered by the program's window,
    // after those real clicks: the events sent to xterm select the same word. (Stamped with
    // no time, xterm counted them on from the real clicks and selected the whole line.) xcalc
    // comes out first, so that a click of the test's own on its display makes it hold PRIMARY
    // again, and the word's selection shows anew.
    desk.move(*xcalc, {1000, 60});
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] {
        desk.click(*display);
        return RunningProgram::within(2s, [&] { return desk.primary() == "77"; });
    })) << desk.primary();
    auto covered_xterm = *xterm;
    desk.move(covered_xterm, {300, 500});
    desk.x.move_pointer(on_word);
    // Apart from the double click before by more than xterm's 250 ms for the clicks of one
    // gesture, as the user's next double click comes.
    std::this_thread::sleep_for(500ms);
    const auto covered_before = count_lines(program, "WENDLE: window ");
    ASSERT_TRUE(clicked(desk, program, 2)) << program.out();
    EXPECT_TRUE(RunningProgram::within(kSoon, [&] { return desk.primary() == "wordpick"; })) << desk.primary();
    EXPECT_GE(count_lines(program, "WENDLE: window "), covered_before + 2) << "the presses went to a covered xterm";

    // gxmessage's button: it prints its label and ends with the button's status.
    const auto on_button = on_view(*gtk, *button);
    ASSERT_TRUE(recenter_on(*gtk, "3", on_button)) << program.out();
    ASSERT_TRUE(clicked(desk, program, 1)) << program.out();
    EXPECT_EQ(gtk_program.wait_exit(kSoon), 7) << gtk_program.out() << gtk_program.err();
    EXPECT_EQ(gtk_program.out(), "Done\n");
    EXPECT_FALSE(program.has_line_starting("Could not click into window")) << program.out();
}

TEST(WindowClicksProcess, ClicksIntoXcalcLeaveTheFrameLoopTurning) {
    // Five quick clicks on xcalc's "1" through the program, first with xcalc on top (each a
    // whole click through XTest at its press), then with xcalc covered by the program's window
    // (press and release sent as events, the button held down 100 ms between them). xcalc's
    // display says whether the clicks went in, each and in order; the frame clock says
    // whether the frame loop went on turning meanwhile. Its turns are compared with those of
    // a baseline in the same run, in which the test clicks xcalc itself and the program only
    // shows the picture change.
    const auto xcalc_path = installed("xcalc");
    if (!xcalc_path) GTEST_SKIP() << "needs xcalc (x11-apps) installed";
    Desk desk;
    ASSERT_TRUE(desk.x.ok()) << desk.x.error();
    RunningProgram xcalc_program(*xcalc_path, {"-title", "tessary xcalc", "-bg", "#d08030", "-geometry", "+1000+60"});
    auto xcalc = desk.shown("tessary xcalc");
    ASSERT_TRUE(xcalc) << xcalc_program.err();
    const auto one = xcalc_button(desk, *xcalc, kXcalcOne);
    const auto all_clear = xcalc_button(desk, *xcalc, kXcalcAc);
    const auto display = xcalc_display(desk, *xcalc);
    ASSERT_TRUE(one && all_clear && display);
    const auto on_desk = [&](glm::vec2 in_xcalc) { return xcalc->corner + glm::ivec2(in_xcalc); };
    // xcalc holds PRIMARY from a click of the test's own on its display: PRIMARY reads what
    // the display shows.
    const auto shows = [&](const std::string& digits) {
        return RunningProgram::within(kSoon, [&] { return desk.primary() == digits; });
    };
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] {
        desk.click(*display);
        return RunningProgram::within(2s, [&] { return desk.primary() == "0"; });
    })) << desk.primary();

    Folder folder;
    FrameClock clock(folder.path / "frame-clock");
    auto env = tessary_test::program_env(folder, false);
    tessary_test::preload(env, TESSARY_FRAME_CLOCK);
    env.push_back("TESSARY_FRAME_CLOCK=" + clock.file().string());
    corvell::data::CliArgs cli;
    cli.monitor = monitor_called("LEFT");
    cli.initial_rendering_monitors = {xcalc->record()};
    RunningProgram program(kProgram, {"--json", *corvell::json::to_json(cli)}, env);
    ASSERT_TRUE(program.wait_for_line("Pipelines is ready", kStartUp)) << program.out() << program.err();
    const auto on_one = on_view(*xcalc, *one);
    desk.x.move_pointer(on_one);
    desk.x.key("1", true);
    desk.x.key("1", false);
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] { return shows_recentered(*xcalc); })) << program.out();
    // A first click through the program, on xcalc's display (which changes nothing there),
    // before anything is timed: the first green outline of a held screen is the first line the
    // renderer draws, and sets up its drawing of lines once.
    desk.x.move_pointer(on_view(*xcalc, glm::vec2(*display - xcalc->corner)));
    ASSERT_TRUE(clicked(desk, program, 1)) << program.out();
    ASSERT_TRUE(shows("0")) << desk.primary();
    std::this_thread::sleep_for(300ms);  // its last frames drawn

    // The baseline, in the same run: what the program does for the clicks below besides
    // replaying them. The test clicks xcalc itself five times, as far apart as the program's
    // clicks go in, and the program's picture follows; then it presses the button on xcalc's
    // screen five times, each too long for a click, and the program picks each press and
    // release and outlines the held screen, but replays nothing.
    const auto baseline_from = now_ns();
    for (int i = 0; i < 5; ++i) {
        desk.click(on_desk(*one));
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(shows("11111")) << desk.primary();
    desk.x.move_pointer(on_one);
    std::this_thread::sleep_for(100ms);
    const auto too_long = count_lines(program, "Ignore click, duration too long");
    for (int i = 0; i < 5; ++i) {
        desk.x.button(1, true);
        std::this_thread::sleep_for(250ms);
        desk.x.button(1, false);
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(RunningProgram::within(kSoon, [&] {
        return count_lines(program, "Ignore click, duration too long") >= too_long + 5;
    })) << program.out();
    std::this_thread::sleep_for(300ms);
    const auto baseline_to = now_ns();
    desk.click(on_desk(*all_clear));
    ASSERT_TRUE(shows("0")) << desk.primary();

    // xcalc on top: whole clicks through XTest.
    desk.x.move_pointer(on_one);
    const auto on_top_from = now_ns();
    ASSERT_TRUE(clicked(desk, program, 5)) << program.out();
    EXPECT_TRUE(shows("11111")) << desk.primary();
    desk.click(on_desk(*all_clear));
    ASSERT_TRUE(shows("0")) << desk.primary();

    // xcalc under the program's window: presses and releases sent to its button.
    desk.move(*xcalc, {100, 100});
    desk.x.move_pointer(on_one);
    const auto covered_from = now_ns();
    ASSERT_TRUE(clicked(desk, program, 5)) << program.out();
    EXPECT_TRUE(shows("11111")) << desk.primary();

    // The marks of the last release are in once its result line is.
    std::this_thread::sleep_for(200ms);
    clock.read();
    std::vector<std::int64_t> whole_clicks;
    std::vector<std::pair<std::int64_t, std::int64_t>> sent_clicks;
    for (std::size_t i = 0; i < clock.buttons.size(); ++i) {
        const auto& b = clock.buttons[i];
        if (b.ns < baseline_to) continue;  // the first click, before anything was timed
        if (b.through_xtest && b.press) whole_clicks.push_back(b.ns);
        if (!b.through_xtest && b.press && i + 1 < clock.buttons.size() && !clock.buttons[i + 1].press) {
            sent_clicks.emplace_back(b.ns, clock.buttons[i + 1].ns);
        }
    }
    ASSERT_GE(whole_clicks.size(), 5u) << program.out();
    ASSERT_GE(sent_clicks.size(), 5u) << program.out();

    // While the program holds a click's button down, its frames go on: the loop turns in the
    // 100 ms after a press, whichever way the click goes in. Held on the engine's thread, no
    // turn began there, in any click; a machine loaded past its cores may stretch a frame over
    // a hold now and then, so four holds in five are asked for.
    std::string held;
    std::size_t holds = 0, turning = 0;
    const auto count = [&](std::size_t turns) {
        held += std::to_string(turns) + " ";
        ++holds;
        if (turns > 0) ++turning;
    };
    for (const auto press : whole_clicks) count(clock.turns_between(press, press + 95'000'000));
    for (const auto& [press, release] : sent_clicks) count(clock.turns_between(press, release));
    // And no turn around the clicks is long: at most 50 ms, or, on a machine so loaded that
    // the baseline's frames take longer, no longer than twice the baseline's longest. (Held on
    // the engine's thread, the five clicks of one gesture made one turn of over half a second.)
    const double baseline = clock.longest_turn(baseline_from, baseline_to);
    const double on_top = clock.longest_turn(on_top_from, whole_clicks.back() + 100'000'000);
    const double covered = clock.longest_turn(covered_from, sent_clicks.back().second);
    const double limit = std::max(50.0, 2.0 * baseline);
    std::printf(
        "frame loop: longest turn %.1f ms around clicks through XTest, %.1f ms around sent clicks, "
        "%.1f ms in the baseline; turns while a button was held: %s\n",
        on_top, covered, baseline, held.c_str());
    EXPECT_GE(turning * 5, holds * 4) << "turns while a button was held: " << held;
    EXPECT_LE(on_top, limit) << "baseline " << baseline << " ms";
    EXPECT_LE(covered, limit) << "baseline " << baseline << " ms";
    EXPECT_FALSE(program.has_line_starting("Could not click into window")) << program.out();

    // xcalc ends; its screen stays with its last picture. A click there cannot get into the
    // window, and says so in one line.
    xcalc_program.signal(SIGTERM);
    ASSERT_TRUE(xcalc_program.wait_exit(kSoon));
    const auto could_not = "Could not click into window " + std::to_string(xcalc->id) + " \"tessary xcalc\": ";
    EXPECT_TRUE(RunningProgram::within(kSoon, [&] {
        desk.clicks_here(1);
        return program.wait_for_line(could_not, 2s);
    })) << program.out();
    EXPECT_EQ(count_lines(program, could_not), count_lines(program, "Could not click into window"));
}

}  // namespace
