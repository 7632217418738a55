// The line format on the socket: what one outgoing message becomes, how received bytes are
// cut into pieces across reads, and how a refused piece is shown.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lassock/line_reader.hpp"

namespace {

using lassock::ClientMessage;
using lassock::LineAssembler;
using Pieces = std::vector<std::string>;
namespace cm = lassock::client_message;

TEST(MessageLine, IsTheJsonAndOneLineFeed) {
    EXPECT_EQ(lassock::message_line(cm::AddDisplay{1920.0f, 1080.0f}), "{\"AddDisplay\":[1920.0,1080.0]}\n");
    EXPECT_EQ(lassock::message_line(cm::Pong{}), "\"Pong\"\n");
    // A message that is no JSON gives no line at all rather than a broken one.
    EXPECT_EQ(lassock::message_line(cm::GlassesFusionEvent{ketterin::fusion_event::Error{"\xc3"}}), std::nullopt);
}

std::vector<std::string> texts(const std::vector<lassock::ReceivedLine>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        EXPECT_FALSE(line.too_long());
        out.push_back(line.bytes);
    }
    return out;
}

TEST(LineAssembler, CutsReadsIntoWholeLines) {
    struct Case {
        std::vector<std::string> reads;
        std::vector<Pieces> pieces;  // per read
        Pieces at_end;               // what the end of the stream gives
    };
    const Case cases[] = {
        // Two messages in one read, handled in order.
        {{"\"Ping\"\n\"Exit\"\n"}, {{"\"Ping\"", "\"Exit\""}}, {}},
        // Blank lines and line feeds at either end are skipped.
        {{"\n\n\"Ping\"\n\n"}, {{"\"Ping\""}}, {}},
        // The carriage return stays with its line; the reader takes it as white space.
        {{"\"Ping\"\r\n"}, {{"\"Ping\"\r"}}, {}},
        // A message cut by the end of a read waits for the rest of its line.
        {{"{\"ShowPopup\":\"he", "llo\"}\n\"Pong\"\n"}, {{}, {"{\"ShowPopup\":\"hello\"}", "\"Pong\""}}, {}},
        // A whole message without its line feed still waits: junk may follow on the same line,
        // and the line is judged whole, however the reads cut it.
        {{"\"Ping\"", " junk\n"}, {{}, {"\"Ping\" junk"}}, {}},
        {{"\"Ping\" junk\n"}, {{"\"Ping\" junk"}}, {}},
        // The end of the stream ends the last line.
        {{"\"Ping\"\n\"Exit\""}, {{"\"Ping\""}}, {"\"Exit\""}},
        // A complete line that is no message is still one line, refused later as a whole.
        {{"hi\n"}, {{"hi"}}, {}},
    };
    for (const auto& c : cases) {
        LineAssembler lines;
        for (std::size_t k = 0; k < c.reads.size(); ++k)
            EXPECT_EQ(texts(lines.feed(c.reads[k])), c.pieces[k]) << c.reads[k];
        auto last = lines.finish();
        EXPECT_EQ(last ? Pieces{last->bytes} : Pieces{}, c.at_end);
    }
}

// A 1500-byte message arrives in two reads of at most 1024 bytes and is still one message.
TEST(LineAssembler, JoinsAMessageLongerThanOneRead) {
    const std::string line = "{\"ShowPopup\":\"" + std::string(1500 - 17, 'x') + "\"}\n";
    ASSERT_EQ(line.size(), 1500u);
    LineAssembler lines;
    EXPECT_TRUE(lines.feed(std::string_view(line).substr(0, 1024)).empty());
    const auto second = lines.feed(std::string_view(line).substr(1024));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(lassock::ServerMessage::deserialize(second[0].bytes));
}

// A companion that never ends its line cannot make the link keep everything it sends: past
// the limit only the start is kept, for the report, with the whole length.
TEST(LineAssembler, KeepsOnlyTheStartOfALineTooLong) {
    LineAssembler lines;
    const std::string chunk(1000, 'x');
    for (int k = 0; k < 1000; ++k) ASSERT_TRUE(lines.feed(chunk).empty());
    const auto out = lines.feed("yz\n\"Ping\"\n");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].too_long());
    EXPECT_EQ(out[0].bytes, std::string(LineAssembler::kept_of_too_long, 'x'));
    EXPECT_EQ(out[0].length, 1'000'002u);
    // What follows starts afresh.
    EXPECT_EQ(out[1], (lassock::ReceivedLine{"\"Ping\"", 6}));
    // The longest line kept whole.
    const std::string longest(LineAssembler::max_line_bytes, 'a');
    const auto kept = lines.feed(longest + "\n");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FALSE(kept[0].too_long());
    EXPECT_EQ(kept[0].bytes.size(), LineAssembler::max_line_bytes);
}

TEST(ByteList, ShowsEachByteInDecimal) {
    EXPECT_EQ(lassock::byte_list("hi"), "[104, 105]");
    EXPECT_EQ(lassock::byte_list(std::string("\xff\0a", 3)), "[255, 0, 97]");
    EXPECT_EQ(lassock::byte_list(""), "[]");
    // Cut after 64 bytes, with the whole length, so that a huge line gives a short report.
    const std::string long_line(1500, 'a');
    std::string expected = "[";
    for (int k = 0; k < 64; ++k) expected += k == 0 ? "97" : ", 97";
    EXPECT_EQ(lassock::byte_list(long_line), expected + ", ...] (1500 bytes)");
    EXPECT_EQ(lassock::byte_list(std::string(64, 'a')), expected + "]");
    EXPECT_EQ(lassock::byte_list(lassock::ReceivedLine{"hi", 70000}), "[104, 105, ...] (70000 bytes)");
}

}  // namespace
