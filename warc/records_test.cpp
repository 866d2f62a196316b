#include "warc/records.h"

#include <gtest/gtest.h>

#include "warc/digest.h"

namespace {

const auto kTime =
    std::chrono::system_clock::time_point(std::chrono::microseconds(1798279872123456));

}  // namespace

// One capture: the same date, each record naming the other, the exact bytes as blocks, the
// truncation on the response alone.
TEST(ExchangeRecords, AreARequestAndItsResponseTiedToEachOther) {
  Exchange exchange;
  exchange.request = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";
  exchange.response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n";
  exchange.targetUri = "http://h/a";
  exchange.ipAddress = "127.0.0.1";
  exchange.time = kTime;
  exchange.truncated = Truncation::disconnect;
  const std::vector<WarcRecord> records = exchangeRecords(exchange);
  ASSERT_EQ(records.size(), 2u);
  const WarcRecord &request = records[0], &response = records[1];
  EXPECT_EQ(request.type, WarcType::request);
  EXPECT_EQ(response.type, WarcType::response);
  EXPECT_EQ(request.contentType, "application/http; msgtype=request");
  EXPECT_EQ(response.contentType, "application/http; msgtype=response");
  EXPECT_EQ(request.block, exchange.request);
  EXPECT_EQ(response.block, exchange.response);
  EXPECT_EQ(request.concurrentTo, std::vector<std::string>{response.recordId});
  EXPECT_EQ(response.concurrentTo, std::vector<std::string>{request.recordId});
  EXPECT_NE(request.recordId, response.recordId);
  for (const WarcRecord* record : {&request, &response}) {
    EXPECT_EQ(record->date, "2026-12-26T10:11:12.123456Z");
    EXPECT_EQ(record->targetUri, "http://h/a");
    EXPECT_EQ(record->ipAddress, "127.0.0.1");
  }
  EXPECT_EQ(request.payloadDigest, sha1Label(""));
  EXPECT_EQ(response.payloadDigest, sha1Label("abc"));
  EXPECT_EQ(request.truncated, Truncation::none);
  EXPECT_EQ(response.truncated, Truncation::disconnect);
}

TEST(WarcinfoRecord, DescribesTheSoftwareTheFormatAndTheRun) {
  const WarcRecord record =
      warcinfoRecord("vantora-download/1.3.0", "vantora-download -t x", "run-00001.warc.gz", kTime);
  EXPECT_EQ(record.type, WarcType::warcinfo);
  EXPECT_EQ(record.filename, "run-00001.warc.gz");
  EXPECT_EQ(record.date, "2026-12-26T10:11:12.123456Z");
  EXPECT_EQ(record.contentType, "application/warc-fields");
  EXPECT_EQ(record.block,
            "software: vantora-download/1.3.0\r\n"
            "format: WARC File Format 1.1\r\n"
            "conformsTo: http://iipc.github.io/warc-specifications/specifications/warc-format/"
            "warc-1.1/\r\n"
            "command-line: vantora-download -t x\r\n");
}

TEST(ManifestRecord, IsMetadataOfTheViewerUrl) {
  const WarcRecord record = manifestRecord("https://v.example/view/?id=1", "{\"files\":[]}", kTime);
  EXPECT_EQ(record.type, WarcType::metadata);
  EXPECT_EQ(record.targetUri, "https://v.example/view/?id=1");
  EXPECT_EQ(record.contentType, "application/json");
  EXPECT_EQ(record.block, "{\"files\":[]}");
  EXPECT_EQ(record.payloadDigest, "");  // a metadata record has no payload
}

TEST(CommandLineWithoutSecrets, MasksPasswordsAndCredentials) {
  const struct {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{"vantora-download", "-t", "http://v.example/view/?id=1&x=2"},
       "vantora-download -t 'http://v.example/view/?id=1&x=2'"},
      {{"http://user:secret@proxy:3128/"}, "'http://user:****@proxy:3128/'"},
      {{"--proxy=https://u:p%40ss@p/ and ftp://a:b@c"},
       "'--proxy=https://u:****@p/ and ftp://a:****@c'"},
      {{"http://user@proxy/", "http://h:80/a:b@c"}, "http://user@proxy/ http://h:80/a:b@c"},
      {{"--header", "Authorization: Bearer abc.def"}, "--header 'Authorization: ****'"},
      {{"--header=proxy-authorization:Basic dTpw"}, "'--header=proxy-authorization: ****'"},
      {{"it's", "", "a\nb"}, "'it'\\''s' '' 'a\\x0Ab'"},
  };
  for (const auto& c : cases) EXPECT_EQ(commandLineWithoutSecrets(c.arguments), c.line);
}
