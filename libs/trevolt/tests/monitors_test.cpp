/*
 * Checks three calculations on monitor data that need no X server: reading a display's name from
 * an EDID block, finding the monitor under a point, and planning a layout from a list of moves.
 * The EDID cases build their blocks with the two helpers below. A plan comes back either complete,
 * with positions, flags and screen size, or as an error text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trevolt/monitors.hpp"

namespace {

// A 128-byte EDID block with the given 18-byte descriptors from byte 54.
std::vector<std::uint8_t> edid_with(const std::vector<std::vector<std::uint8_t>>& descriptors) {
    // The last byte, the checksum in the EDID standard, stays zero, so these blocks suit only a
    // reader that does not verify it.
    std::vector<std::uint8_t> edid(128, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), edid.begin());
    // Room for four descriptors at most: 54 + 4 x 18 = 126. A fifth would be copied past the end
    // of the vector.
    std::size_t at = 54;
    for (const auto& d : descriptors) {
        std::copy(d.begin(), d.end(), edid.begin() + static_cast<std::ptrdiff_t>(at));
        at += 18;
    }
    return edid;
}

// The text may hold at most 13 bytes, the room left after the five leading ones; a longer one
// would overrun the vector. Shorter text is followed by blanks.
std::vector<std::uint8_t> descriptor(std::uint8_t tag, const std::string& text) {
    std::vector<std::uint8_t> d(18, ' ');
    // Zeros in the first bytes mark a display descriptor; a detailed timing, which uses the same
    // 18-byte slots, starts with a nonzero pixel clock.
    d[0] = d[1] = d[2] = d[4] = 0;
    d[3] = tag;
    std::copy(text.begin(), text.end(), d.begin() + 5);
    return d;
}

TEST(EdidDisplayName, ReadsTheNameDescriptor) {
    struct Case {
        std::vector<std::uint8_t> edid;
        std::optional<std::string> name;
    };
    // A name ends at the line feed or after 13 bytes. The literal in the last case is split
    // because "\x1bB" would be read as a single hex escape and swallow the B.
    const Case cases[] = {
        {edid_with({descriptor(0xFF, "SERIAL123\n"), descriptor(0xFC, "DELL U2720Q\n")}), "DELL U2720Q"},
        {edid_with({descriptor(0xFC, "ABCDEFGHIJKLM")}), "ABCDEFGHIJKLM"},  // 13 bytes, no line feed
        {edid_with({descriptor(0xFC, "LG   \n")}), "LG"},                   // trailing blanks trimmed
        {edid_with({descriptor(0xFF, "SERIAL\n")}), std::nullopt},          // no name descriptor
        {edid_with({descriptor(0xFC, "\n")}), std::nullopt},                // an empty name counts as none
        {std::vector<std::uint8_t>(64, 0), std::nullopt},                   // too short for an EDID
        {std::vector<std::uint8_t>(128, 0x41), std::nullopt},               // no EDID header
        {edid_with({descriptor(0xFC,
                               "A\x01\x1b"
                               "B\n")}),
         "AB"},  // control bytes never reach a name
    };
    for (const auto& c : cases) EXPECT_EQ(trevolt::edid_display_name(c.edid), c.name);
}

TEST(MonitorAtPoint, TakesTheFirstMonitorHoldingThePoint) {
    const auto monitor = [](std::uint32_t id, int x, int y, unsigned w, unsigned h) {
        trevolt::DisplayMonitor m;
        m.id = id;
        m.x = x;
        m.y = y;
        m.width = w;
        m.height = h;
        return m;
    };
    // The third lies wholly inside the first, so a search in list order can never return it.
    const std::vector<trevolt::DisplayMonitor> monitors = {
        monitor(1, 0, 0, 1920, 1080), monitor(2, 1920, 0, 1280, 1024),
        monitor(3, 0, 0, 960, 1080),  // overlaps the first
    };
    struct Case {
        int x, y;
        std::optional<std::uint32_t> id;
    };
    // Left and top edges are inclusive, right and bottom ones exclusive. The second monitor covers
    // x from 1920 to 3199, so 3200 finds nothing.
    const Case cases[] = {
        {0, 0, 1},        // top-left corner belongs to the monitor
        {1919, 1079, 1},  // last pixel
        {1920, 0, 2},     // right edge is the next monitor's
        {100, 100, 1},    // overlap: list order decides
        {3200, 0, std::nullopt},
        {-1, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto m = trevolt::monitor_at_point(monitors, c.x, c.y);
        EXPECT_EQ(m ? std::optional(m->id) : std::nullopt, c.id) << c.x << "," << c.y;
    }
}

}  // namespace

namespace {

using trevolt::MonitorRect;

TEST(PlanMonitorMoves, LaysOutTheMovesWithoutTheServer) {
    const std::vector<MonitorRect> desk = {{"LEFT", 0, 0, 960, 1080}, {"RIGHT", 960, 0, 960, 1080}};
    const trevolt::ScreenSizeRange range{320, 200, 4096, 4096};
    struct Case {
        const char* why;
        std::vector<trevolt::MonitorMove> moves;
        std::vector<MonitorRect> monitors;
        // One flag for each monitor, in the order of monitors. It means that the position is to be
        // written, not that it differs from the old one.
        std::vector<bool> moved;
        std::int64_t width, height;
    };
    // For a move to x = -960, 960 is added to every x, so LEFT goes from 0 to 960 and is flagged
    // too, though no move named it. The shift happens only for negative positions: in the first
    // case the leftmost monitor stays at 960, and the width is counted from zero, 1920 + 960 =
    // 2880.
    const Case cases[] = {
        {"one monitor moved right of the other",
         {{"LEFT", 1920, 0}},
         {{"LEFT", 1920, 0, 960, 1080}, {"RIGHT", 960, 0, 960, 1080}},
         {true, false},
         2880,
         1080},
        {"a monitor named at its own place is still written", {{"RIGHT", 960, 0}}, desk, {false, true}, 1920, 1080},
        // X has no negative coordinates: the whole layout shifts, every monitor with it.
        {"left of zero",
         {{"RIGHT", -960, 0}},
         {{"LEFT", 960, 0, 960, 1080}, {"RIGHT", 0, 0, 960, 1080}},
         {true, true},
         1920,
         1080},
        {"above zero",
         {{"LEFT", 0, -100}},
         {{"LEFT", 0, 0, 960, 1080}, {"RIGHT", 960, 100, 960, 1080}},
         {true, true},
         1920,
         1180},
        {"the later of two moves of one monitor wins",
         {{"LEFT", 0, 500}, {"LEFT", 0, 1080}},
         {{"LEFT", 0, 1080, 960, 1080}, {"RIGHT", 960, 0, 960, 1080}},
         {true, false},
         1920,
         2160},
        {"no moves change nothing", {}, desk, {false, false}, 1920, 1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto plan = trevolt::plan_monitor_moves(desk, c.moves, range);
        ASSERT_TRUE(plan.ok()) << plan.error();
        EXPECT_EQ(plan->monitors, c.monitors);
        EXPECT_EQ(plan->moved, c.moved);
        EXPECT_EQ(plan->width, c.width);
        EXPECT_EQ(plan->height, c.height);
        // Follows the moves given, not the resulting layout: the monitor named at its own place
        // counts as a change.
        EXPECT_EQ(plan->changes_anything(), c.moves.size() > 0);
    }
}

TEST(PlanMonitorMoves, GrowsToTheSmallestScreenAndRefusesWhatCannotFit) {
    const std::vector<MonitorRect> small = {{"ONLY", 0, 0, 100, 100}};
    const auto raised = trevolt::plan_monitor_moves(small, {{"ONLY", 10, 0}}, {320, 200, 4096, 4096});
    ASSERT_TRUE(raised.ok());
    // The layout itself needs only 10 + 100 = 110 by 100 pixels; both sides are raised to the
    // minimum of the range.
    EXPECT_EQ(raised->width, 320);
    EXPECT_EQ(raised->height, 200);

    struct Case {
        std::vector<trevolt::MonitorMove> moves;
        std::string error;
    };
    // The size error quotes what the layout needs, 4000 + 100 = 4100 by 100, and not the height
    // raised to 200.
    const Case cases[] = {
        {{{"NOWHERE", 0, 0}}, "no monitor named NOWHERE"},
        {{{"ONLY", 4000, 0}}, "the layout needs 4100x100 pixels; the screen holds at most 4096x4096"},
        // Checked before anything is written: a good move before a bad name changes nothing.
        {{{"ONLY", 5, 5}, {"GONE", 0, 0}}, "no monitor named GONE"},
    };
    for (const auto& c : cases) {
        const auto plan = trevolt::plan_monitor_moves(small, c.moves, {320, 200, 4096, 4096});
        ASSERT_FALSE(plan.ok());
        EXPECT_EQ(plan.error(), c.error);
    }
}

}  // namespace
