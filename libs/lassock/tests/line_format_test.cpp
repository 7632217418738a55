// The line format on the socket: what one outgoing message becomes, how received bytes are
// cut into pieces across reads, and how a refused piece is shown.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lassock/socket_thread.hpp"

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

TEST(LineAssembler, CutsReadsIntoLines) {
    struct Case {
        std::vector<std::string> reads;
        std::vector<Pieces> pieces;  // per read
    };
    const Case cases[] = {
        // Two messages in one read, handled in order.
        {{"\"Ping\"\n\"Exit\"\n"}, {{"\"Ping\"", "\"Exit\""}}},
        // Blank lines and line feeds at either end are skipped.
        {{"\n\n\"Ping\"\n\n"}, {{"\"Ping\""}}},
        // The carriage return stays with its piece; the reader takes it as white space.
        {{"\"Ping\"\r\n"}, {{"\"Ping\"\r"}}},
        // A message cut by the end of a read waits for the rest of its line.
        {{"{\"ShowPopup\":\"he", "llo\"}\n\"Pong\"\n"}, {{}, {"{\"ShowPopup\":\"hello\"}", "\"Pong\""}}},
        // A last line without its line feed is heard at once when it is a whole message.
        {{"\"Ping\"", "\n\"Exit\"\n"}, {{"\"Ping\""}, {"\"Exit\""}}},
        // A complete line that is no message is still one piece, refused later as a whole.
        {{"hi\n"}, {{"hi"}}},
    };
    for (const auto& c : cases) {
        LineAssembler lines;
        for (std::size_t k = 0; k < c.reads.size(); ++k) EXPECT_EQ(lines.feed(c.reads[k]), c.pieces[k]) << c.reads[k];
    }
}

// A 1500-byte message arrives in two reads of at most 1024 bytes and is still one message.
TEST(LineAssembler, JoinsAMessageLongerThanOneRead) {
    const std::string line = "{\"ShowPopup\":\"" + std::string(1500 - 17, 'x') + "\"}\n";
    ASSERT_EQ(line.size(), 1500u);
    LineAssembler lines;
    EXPECT_EQ(lines.feed(std::string_view(line).substr(0, 1024)), Pieces{});
    const Pieces second = lines.feed(std::string_view(line).substr(1024));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(lassock::ServerMessage::deserialize(second[0]));
}

// A companion that never ends its line cannot make the link keep everything it sends.
TEST(LineAssembler, GivesUpALineThatNeverEnds) {
    LineAssembler lines;
    const std::string chunk(1000, 'x');
    std::size_t fed = 0;
    Pieces out;
    while (out.empty() && fed <= LineAssembler::max_line_bytes) {
        out = lines.feed(chunk);
        fed += chunk.size();
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_GT(out[0].size(), LineAssembler::max_line_bytes);
    EXPECT_LE(out[0].size(), LineAssembler::max_line_bytes + chunk.size());
    // What follows starts afresh.
    EXPECT_EQ(lines.feed("\"Ping\"\n"), Pieces{"\"Ping\""});
}

TEST(ByteList, ShowsEachByteInDecimal) {
    EXPECT_EQ(lassock::byte_list("hi"), "[104, 105]");
    EXPECT_EQ(lassock::byte_list(std::string("\xff\0a", 3)), "[255, 0, 97]");
    EXPECT_EQ(lassock::byte_list(""), "[]");
}

}  // namespace
