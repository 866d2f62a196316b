/*
 * Feeds literal answers to ResponseParser and checks phases, heads, bodies and error texts. Most
 * tests go through parseAll(), which plays the connection: it cuts the bytes into pieces, resets
 * the parser after each answer and ends the input. The tests of limits and of the bytes consumed
 * drive a parser directly, because they depend on what feed() returns or on state kept over
 * reset().
 */
#include "http/response.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The two vectors run in parallel: bodies[i] is what the sink received for answers[i]. Each answer
// is a copy of the parser taken before its reset, so its head and error stay readable.
struct Parsed {
  std::vector<ResponseParser> answers;
  std::vector<std::string> bodies;
};

// Feeds the bytes in pieces of `piece` bytes, starting a new answer after each complete one,
// and ends the input at the end.
Parsed parseAll(const std::string& bytes, std::size_t piece) {
  Parsed parsed;
  ResponseParser parser;
  std::string body;
  auto sink = [&](const char* data, std::size_t size) { body.append(data, size); };
  auto finish = [&] {
    parsed.answers.push_back(parser);
    parsed.bodies.push_back(body);
    parser.reset();
    body.clear();
  };
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = std::min(bytes.size(), at + piece);
    // One piece may hold the end of an answer and the start of the next, so feed() is called again
    // from where it stopped.
    while (at < end) {
      at += parser.feed(bytes.data() + at, end - at, sink);
      // After a failure the framing is lost, so the failed answer is recorded as the last and the
      // remaining bytes are dropped.
      if (parser.phase() == ResponsePhase::failed) return finish(), parsed;
      if (parser.phase() == ResponsePhase::complete) finish();
    }
  }
  // reset() sets bytesSeen to 0, so input that stops exactly after an answer adds no extra one.
  // Empty input still yields one answer, the failed one that the "closed before an answer" case
  // needs.
  if (parser.bytesSeen() > 0 || parsed.answers.empty()) {
    parser.end();
    finish();
  }
  return parsed;
}

std::string repeated(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

}  // namespace

TEST(Response, FramesBodiesWhateverTheSplitOfTheBytes) {
  // Five heads give four answers, as the 100 is passed over. The HTTP/1.0 answer has to stand
  // last: its body runs to the end and would swallow anything after it.
  const std::string stream =
      "HTTP/1.1 100 Continue\r\n\r\n"
      "HTTP/1.1 200 OK\r\ncontent-length: 5\r\nX: y\r\n\r\nhello"
      "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3;ext=1\r\nabc\r\nA\r\n0123456789\r\n0\r\nTrailer: t\r\n\r\n"
      "HTTP/1.1 204 No Content\r\n\r\n"
      "HTTP/1.0 200 OK\nServer: bare line ends\n\nto the end";
  // A piece of 1 cuts between every two bytes, even inside "\r\n" and chunk sizes; the largest
  // piece hands over the whole stream at once.
  for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
    Parsed parsed = parseAll(stream, piece);
    ASSERT_EQ(parsed.answers.size(), 4u) << piece;
    EXPECT_EQ(parsed.bodies[0], "hello");
    EXPECT_EQ(parsed.answers[0].head().status, 200);
    EXPECT_FALSE(parsed.answers[0].head().closeAfter);
    EXPECT_EQ(parsed.answers[1].head().status, 404);
    EXPECT_EQ(parsed.answers[1].head().reason, "Not Found");
    EXPECT_EQ(parsed.bodies[1], "abc0123456789");
    EXPECT_EQ(parsed.answers[2].head().status, 204);
    EXPECT_EQ(parsed.bodies[2], "");
    EXPECT_EQ(parsed.answers[3].phase(), ResponsePhase::complete);
    EXPECT_EQ(parsed.bodies[3], "to the end");
    EXPECT_TRUE(parsed.answers[3].head().closeAfter);
  }
}

// The first answer names both tokens, and close wins on HTTP/1.1. The second shows keep-alive
// undoing the close that HTTP/1.0 implies.
TEST(Response, ConnectionHeadersAndRedirects) {
  Parsed parsed = parseAll(
      "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nConnection: Keep-Alive, Close\r\n"
      "Content-Length: 0\r\n\r\n"
      "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\nx",
      4096);
  ASSERT_EQ(parsed.answers.size(), 2u);
  EXPECT_TRUE(isRedirect(parsed.answers[0].head()));
  EXPECT_EQ(parsed.answers[0].head().location, "/elsewhere");
  EXPECT_TRUE(parsed.answers[0].head().closeAfter);
  EXPECT_FALSE(parsed.answers[1].head().closeAfter);
  EXPECT_EQ(describeStatus(parsed.answers[0].head()), "HTTP 302 Found");
}

// The second answer sends a length of 9 beside the chunked coding: it must be neither reported nor
// used for framing.
TEST(Response, TheAnnouncedLengthIsTheContentLengthOfABodyNotChunked) {
  Parsed parsed = parseAll(
      "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 9\r\n\r\n"
      "1\r\nx\r\n0\r\n\r\n"
      "HTTP/1.1 200 OK\r\n\r\nuntil the close",
      4096);
  ASSERT_EQ(parsed.answers.size(), 3u);
  EXPECT_EQ(parsed.answers[0].head().contentLength, 3);
  EXPECT_EQ(parsed.answers[1].head().contentLength, -1);
  EXPECT_EQ(parsed.answers[2].head().contentLength, -1);
}

// Each case compares the exact message. The 14 early hints test the shared header bound: each
// takes 5036 bytes, so 13 use 65468 of 65536 and the Link line of the 14th no longer fits. The 17
// short interim answers stay far below that bound and fail on their count instead.
TEST(Response, MalformedFramingFailsTheAnswer) {
  struct Case {
    std::string bytes, error;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", "bad Content-Length \"-5\""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12abc\r\n\r\n", "bad Content-Length \"12abc\""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
       "bad Content-Length \"99999999999999999999\""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       "conflicting Content-Length headers"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "malformed chunk size"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000\r\n",
       "chunk size too large"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", "malformed chunk end"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(2000, '0'),
       "malformed chunk size"},
      {"ICY 200 OK\r\n\r\n", "malformed status line"},
      {"HTTP/1.1 2000 OK\r\n\r\n", "malformed status line"},
      {"HTTP/1.1 200 OK\r\nno colon here\r\n\r\n", "malformed header line"},
      {"HTTP/1.1 200 OK\r\nContent-Length : 12\r\n\r\n", "malformed header line"},
      {"HTTP/1.1 200 OK\r\nContent-Length\t: 12\r\n\r\n", "malformed header line"},
      {"HTTP/1.1 200 OK\r\n folded: after the status line\r\n\r\n", "malformed header line"},
      {"HTTP/1.1 200 OK\r\n" + std::string(70000, 'a') + ": b\r\n\r\n",
       "header block larger than 64 KiB"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort",
       "connection closed before the answer was complete"},
      {"HTTP/1.1 200 OK\r\nContent-Le", "connection closed before the answer was complete"},
      {"", "connection closed before an answer"},
      {repeated("HTTP/1.1 100 Continue\r\n\r\n", 17) + "HTTP/1.1 200 OK\r\n\r\n",
       "more than 16 interim answers"},
      {repeated("HTTP/1.1 103 Early Hints\r\nLink: " + std::string(5000, 'a') + "\r\n\r\n", 14),
       "header block larger than 64 KiB"},
  };
  for (const Case& c : cases) {
    Parsed parsed = parseAll(c.bytes, 4096);
    ASSERT_FALSE(parsed.answers.empty()) << c.bytes;
    EXPECT_EQ(parsed.answers.back().phase(), ResponsePhase::failed) << c.bytes.substr(0, 80);
    EXPECT_EQ(parsed.answers.back().error(), c.error) << c.bytes.substr(0, 80);
  }
}

// Both limits are set before a reset() and must still act after it. In the second part the status
// line takes 17 of the 100 bytes, so the 105 bytes of the X line are refused.
TEST(Response, LimitsLiveOnTheParserAndOutliveItsReset) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 300000000\r\n\r\n";
  ResponseParser parser;
  parser.setBodyLimit(1000);
  parser.setHeaderLimit(100);
  parser.reset();
  const std::string bytes = head + std::string(2000, 'x');
  // The head is taken, nothing of the body.
  EXPECT_EQ(parser.feed(bytes.data(), bytes.size(), [](const char*, std::size_t) {}), head.size());
  EXPECT_TRUE(parser.hasFailed() && parser.bodyOverLimit());
  EXPECT_EQ(parser.error(), "body larger than 1000 bytes");
  parser.reset();
  const std::string long_head = "HTTP/1.1 200 OK\r\nX: " + std::string(100, 'a') + "\r\n\r\n";
  parser.feed(long_head.data(), long_head.size(), [](const char*, std::size_t) {});
  EXPECT_EQ(parser.error(), "header block larger than 100 bytes");
}

// The size has 16 digits but only two significant ones, hex 10, which is 16 bytes; "00000" is the
// last chunk. The Transfer-Encoding value stands wholly on the folded line, so the body is framed
// correctly only if folding is undone before the header is parsed.
TEST(Response, LeadingZerosOfAChunkSizeAndFoldedHeadersAreRead) {
  Parsed parsed = parseAll(
      "HTTP/1.1 301 Moved\r\nLocation: /a\r\n  b\r\n\tc\r\nTransfer-Encoding:\r\n chunked\r\n\r\n"
      "0000000000000010\r\n0123456789abcdef\r\n00000\r\n\r\n",
      4096);
  ASSERT_EQ(parsed.answers.size(), 1u);
  EXPECT_EQ(parsed.answers[0].phase(), ResponsePhase::complete) << parsed.answers[0].error();
  EXPECT_EQ(parsed.answers[0].head().location, "/a b c");
  EXPECT_EQ(parsed.bodies[0], "0123456789abcdef");
}

// The exact boundary: the 16th interim answer is allowed, while the failure cases above show the
// 17th refused.
TEST(Response, SixteenInterimAnswersBeforeTheFinalOneAreFine) {
  Parsed parsed = parseAll(repeated("HTTP/1.1 100 Continue\r\n\r\n", 16) +
                               "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
                           4096);
  ASSERT_EQ(parsed.answers.size(), 1u);
  EXPECT_EQ(parsed.answers[0].phase(), ResponsePhase::complete);
  EXPECT_EQ(parsed.bodies[0], "x");
}

// The count that feed() returns is what lets a pipelined reader hand the leftover bytes to the
// next answer.
TEST(Response, StopsAtTheEndOfTheAnswerSoTheRestBelongsToTheNext) {
  ResponseParser parser;
  std::string bytes = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 ...";
  std::size_t used = parser.feed(bytes.data(), bytes.size(), [](const char*, std::size_t) {});
  EXPECT_EQ(parser.phase(), ResponsePhase::complete);
  EXPECT_EQ(bytes.substr(used), "HTTP/1.1 ...");
}
