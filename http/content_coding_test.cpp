/*
 * Feeds scripted HTTP answers to ResponseParser and looks at what reaches the sink and what the
 * parser says of the body. A body that cannot be decoded still leaves the answer complete, with
 * the reason in bodyError, whereas a body over the limit fails the parser itself. Most cases go
 * through parsePieces, which chooses how the bytes are split.
 */
#include "http/content_coding.h"

#include <gtest/gtest.h>

#include "http/response.h"
#include "testing/test_support.h"

namespace {

// A text that compresses well but not to nothing: many lines, no two alike.
std::string sampleText() {
  std::string text;
  // The numbers jump about (0, 7919, 5831, ...) instead of counting up. The text comes to some 200
  // KB, more than three of the decoder's 64 KB output pieces, so its loop has to go round several
  // times when much input comes at once.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i * 7919 % 10007) + "\n";
  return text;
}

struct Outcome {
  ResponseParser parser;
  std::string body;
};

// One answer fed in pieces of `piece` bytes.
Outcome parsePieces(const std::string& bytes, std::size_t piece) {
  Outcome outcome;
  auto sink = [&](const char* data, std::size_t size) { outcome.body.append(data, size); };
  // The position moves by what feed says it took, not by the piece's size, and the loop stops at a
  // complete answer, so bytes after it are left alone.
  for (std::size_t at = 0; at < bytes.size() && !outcome.parser.isComplete();) {
    const std::size_t end = std::min(bytes.size(), at + piece);
    at += outcome.parser.feed(bytes.data() + at, end - at, sink);
    if (outcome.parser.hasFailed()) break;
  }
  if (!outcome.parser.isComplete()) outcome.parser.end();
  return outcome;
}

// Content-Length counts the coded bytes, as it does on the wire, not the decoded text.
std::string answerWith(const std::string& coding, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Encoding: " + coding +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

TEST(ContentCoding, GzipAndDeflateBodiesAreDecodedWhateverTheSplit) {
  const std::string text = sampleText();
  // "GZip" is here because the decoder compares codings exactly, in lower case: the header's value
  // has to be lowered before it gets there.
  struct Case {
    const char* coding;
    std::string body;
  } cases[] = {
      {"gzip", compressed(text)},
      {"x-gzip", compressed(text)},
      {"GZip", compressed(text)},
      {"deflate", compressed(text, 15)},   // zlib-wrapped, as the coding is defined
      {"deflate", compressed(text, -15)},  // bare, as many servers send it
      {"gzip", compressed(text.substr(0, 1000)) + compressed(text.substr(1000))},  // two members
  };
  // Pieces of 1 byte part the two header bytes by which deflate's wrapping is told; the last size,
  // 200 more than the body, exceeds the whole answer with its head, so everything arrives in one
  // feed.
  for (const Case& c : cases) {
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{4096}, c.body.size() + 200}) {
      Outcome outcome = parsePieces(answerWith(c.coding, c.body), piece);
      ASSERT_TRUE(outcome.parser.isComplete()) << c.coding << " " << piece;
      EXPECT_EQ(outcome.parser.bodyError(), "") << c.coding << " " << piece;
      EXPECT_EQ(outcome.body, text) << c.coding << " " << piece;
    }
  }
  Outcome chunked = parsePieces(
      "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
          [&] {
            const std::string gz = compressed("chunked and gzipped");
            char size[16];
            // Chunk sizes are hexadecimal. Fed 3 bytes at a time, the size lines, the line ends
            // and the gzip header are all cut across.
            std::snprintf(size, sizeof size, "%zx", gz.size());
            return std::string(size) + "\r\n" + gz + "\r\n0\r\n\r\n";
          }(),
      3);
  EXPECT_EQ(chunked.body, "chunked and gzipped");
  EXPECT_EQ(parsePieces(answerWith("identity", "plain"), 4096).body, "plain");
}

TEST(ContentCoding, OtherCodingsAndBrokenDataMakeTheBodyUnusableButKeepTheFraming) {
  const std::string gz = compressed(sampleText());
  struct Case {
    std::string bytes, error;
  } cases[] = {
      {answerWith("br", "\x1b\x03"), "unsupported Content-Encoding \"br\""},
      {answerWith("zstd", "x"), "unsupported Content-Encoding \"zstd\""},
      {answerWith("compress", "x"), "unsupported Content-Encoding \"compress\""},
      {answerWith("gzip, br", "x"), "unsupported Content-Encoding \"gzip, br\""},
      {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Encoding: gzip\r\n"
       "Content-Length: 1\r\n\r\nx",
       "unsupported Content-Encoding \"gzip, gzip\""},
      {answerWith("gzip", gz.substr(0, gz.size() / 2)), "the gzip data ended early"},
      {answerWith("gzip", "not gzip at all"), "not valid gzip data (incorrect header check)"},
      {answerWith("deflate", compressed("x", 15) + "junk"),
       "bytes after the end of the deflate data"},
  };
  // Two Content-Encoding lines count as one list, "gzip, gzip", which is refused as a whole rather
  // than decoded once and taken for the file.
  for (const Case& c : cases) {
    // The start of another answer follows each case: the parser must find the end of the unusable
    // body by its Content-Length and complete there.
    Outcome outcome = parsePieces(c.bytes + "HTTP/1.1 200 OK\r\n", 4096);
    EXPECT_TRUE(outcome.parser.isComplete()) << c.error;
    EXPECT_EQ(outcome.parser.bodyError(), c.error);
    EXPECT_EQ(unusableSuccess(outcome.parser).error(), c.error);
    // Only a refused coding promises an empty body. Half a gzip body decodes properly up to the
    // cut, so output has reached the sink before the error is known.
    if (c.error.rfind("unsupported", 0) == 0) {
      EXPECT_EQ(outcome.body, "") << c.error;
    }
  }
}

TEST(ContentCoding, APartialContentAnswerIsNoWholeFile) {
  Outcome outcome =
      parsePieces("HTTP/1.1 206 Partial Content\r\nContent-Length: 2\r\n\r\nab", 4096);
  EXPECT_TRUE(outcome.parser.isComplete());
  // The 206 is well framed and without a body error; it is refused because it may hold only part
  // of the file and no range was asked for.
  EXPECT_EQ(unusableSuccess(outcome.parser).error(), "HTTP 206 for a request without a range");
}

TEST(ContentCoding, TheBodyLimitCountsDecodedBytesOfSuccessesOnly) {
  const std::string text = sampleText();  // some 200 KB, compressed far smaller
  struct Case {
    std::string answer;
    bool over;
  } cases[] = {
      {answerWith("gzip", compressed(text)), true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4097\r\n\r\n" + std::string(4097, 'x'), true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n" + std::string(4096, 'x'), false},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 9000\r\n\r\n" + std::string(9000, 'x'), false},
      // Refused on its head alone: none of the announced body need arrive.
      {"HTTP/1.1 200 OK\r\nContent-Length: 300000000\r\n\r\n", true},
  };
  // With a limit of 4096, a body of 4096 bytes passes and one of 4097 does not; the 404's 9000
  // bytes pass because its body is not held to the limit.
  for (const Case& c : cases) {
    ResponseParser parser;
    parser.setBodyLimit(4096);
    parser.reset();  // the limit outlives it
    std::size_t delivered = 0;
    parser.feed(c.answer.data(), c.answer.size(),
                [&](const char*, std::size_t n) { delivered += n; });
    EXPECT_EQ(parser.bodyOverLimit(), c.over) << c.answer.substr(0, 40);
    EXPECT_EQ(parser.hasFailed(), c.over) << c.answer.substr(0, 40);
    // Decoded output can come in pieces of up to 64 KB, so the limit has to be applied before a
    // piece is handed on, not after.
    if (parser.head().status == 200) {
      EXPECT_LE(delivered, 4096u);
    }
  }
}
