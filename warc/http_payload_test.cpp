#include "warc/http_payload.h"

#include <gtest/gtest.h>

#include "warc/digest.h"

// The payload is the entity-body: the chunked framing goes (two servers cutting the same body
// differently give the same digest), the content coding stays, a cut body is a cut payload.
TEST(HttpPayloadDigest, IsOfTheEntityBodyWithoutItsChunkedFraming) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
  const std::string chunkedHead = head + "Transfer-Encoding: chunked\r\n\r\n";
  const struct {
    std::string message;
    std::string payload;  // "-": none
  } cases[] = {
      {head + "Content-Length: 5\r\n\r\nhello", "hello"},
      {head + "\r\n", ""},
      {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", ""},
      {"HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", "hi"},  // bare line feeds
      {chunkedHead + "5\r\nhello\r\n8\r\n chunked\r\n6\r\n world\r\n0\r\n\r\n",
       "hello chunked world"},
      {chunkedHead + "13\r\nhello chunked world\r\n0\r\n\r\n", "hello chunked world"},
      // Extensions, upper-case digits, trailer fields, a coding before chunked, bare LF.
      {head + "transfer-encoding: gzip, Chunked\r\n\r\n" +
           "A;name=value\r\n0123456789\r\n0\r\nExpires: never\r\n\r\n",
       "0123456789"},
      {chunkedHead + "3\nabc\n0\n\n", "abc"},
      // Cut short: in a size line, in the data, just after the data.
      {chunkedHead + "5\r\nhello\r\n8", "hello"},
      {chunkedHead + "5\r\nhel", "hel"},
      {chunkedHead + "5\r\nhello\r", "hello"},
      // Chunked is the last coding or none: "chunked, gzip" is not chunked framing.
      {head + "Transfer-Encoding: chunked, gzip\r\n\r\n3\r\nabc", "3\r\nabc"},
      // No payload: the head never ends, the framing is none.
      {head + "Content-Length: 5", "-"},
      {chunkedHead + "zz\r\nhello\r\n0\r\n\r\n", "-"},
      {chunkedHead + "5\r\nhelloXX3\r\nabc\r\n0\r\n\r\n", "-"},
      {chunkedHead + "10000000000000000\r\n", "-"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(httpPayloadDigest(c.message), c.payload == "-" ? "" : sha1Label(c.payload))
        << c.message;
}

TEST(HttpBodyStart, IsAfterTheFirstEmptyLine) {
  EXPECT_EQ(httpBodyStart("HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody\r\n\r\n"), 25u);
  EXPECT_EQ(httpBodyStart("HTTP/1.1 200 OK\nA: b\n\nx"), 22u);
  EXPECT_EQ(httpBodyStart("HTTP/1.1 200 OK\r\nA: b\r\n"), std::string::npos);
}
