#include "warc/record.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <regex>

#include "warc/digest.h"

namespace {

std::chrono::system_clock::time_point at(long long microseconds) {
  return std::chrono::system_clock::time_point(std::chrono::microseconds(microseconds));
}

std::string inflated(const std::string& member) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 16 + 15), Z_OK);
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
  z.avail_in = static_cast<uInt>(member.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the member's end";
  inflateEnd(&z);
  return out;
}

}  // namespace

TEST(WarcDate, IsUtcToTheMicrosecond) {
  const struct {
    long long microseconds;
    std::string text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000000Z"},
      {1798279872123456, "2026-12-26T10:11:12.123456Z"},
      {1709164800000001, "2024-02-29T00:00:00.000001Z"},
      {-1, "1969-12-31T23:59:59.999999Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(warcDate(at(c.microseconds)), c.text) << c.microseconds;
}

TEST(RecordId, IsARandomVersion4UuidUrn) {
  unsigned char zeros[16] = {};
  unsigned char ones[16];
  for (unsigned char& byte : ones) byte = 0xFF;
  EXPECT_EQ(recordIdOf(zeros), "<urn:uuid:00000000-0000-4000-8000-000000000000>");
  EXPECT_EQ(recordIdOf(ones), "<urn:uuid:ffffffff-ffff-4fff-bfff-ffffffffffff>");
  const std::regex form(
      "<urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}>");
  const std::string first = newRecordId(), second = newRecordId();
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_NE(first, second);
}

// Each type with the fields it carries, in their order; empty fields are left out.
TEST(RecordHeader, WritesTheFieldsOfEachType) {
  WarcRecord info;
  info.type = WarcType::warcinfo;
  info.recordId = "<urn:uuid:1>";
  info.date = "2026-12-26T10:11:12.123456Z";
  info.filename = "run.warc.gz";
  info.contentType = "application/warc-fields";
  info.block = "abc";
  WarcRecord response;
  response.type = WarcType::response;
  response.recordId = "<urn:uuid:2>";
  response.date = info.date;
  response.targetUri = "http://h/a b";
  response.ipAddress = "::1";
  response.concurrentTo = {"<urn:uuid:3>", "<urn:uuid:4>"};
  response.truncated = Truncation::disconnect;
  response.contentType = "application/http; msgtype=response";
  response.payloadDigest = "sha1:P";
  WarcRecord metadata;
  metadata.type = WarcType::metadata;
  metadata.recordId = "<urn:uuid:5>";
  metadata.date = info.date;
  metadata.targetUri = "http://h/\r\nWARC-Type: response";
  const std::string empty = sha1Label("");
  const struct {
    const WarcRecord& record;
    std::string header;
  } cases[] = {
      {info,
       "WARC/1.1\r\nWARC-Type: warcinfo\r\nWARC-Record-ID: <urn:uuid:1>\r\n"
       "WARC-Date: 2026-12-26T10:11:12.123456Z\r\nWARC-Filename: run.warc.gz\r\n"
       "Content-Type: application/warc-fields\r\n"
       "WARC-Block-Digest: sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5\r\nContent-Length: 3\r\n\r\n"},
      {response,
       "WARC/1.1\r\nWARC-Type: response\r\nWARC-Record-ID: <urn:uuid:2>\r\n"
       "WARC-Date: 2026-12-26T10:11:12.123456Z\r\nWARC-Target-URI: http://h/a%20b\r\n"
       "WARC-IP-Address: ::1\r\nWARC-Concurrent-To: <urn:uuid:3>\r\n"
       "WARC-Concurrent-To: <urn:uuid:4>\r\nWARC-Truncated: disconnect\r\n"
       "Content-Type: application/http; msgtype=response\r\nWARC-Block-Digest: " +
           empty + "\r\nWARC-Payload-Digest: sha1:P\r\nContent-Length: 0\r\n\r\n"},
      // A line end in a value cannot start a field of its own.
      {metadata,
       "WARC/1.1\r\nWARC-Type: metadata\r\nWARC-Record-ID: <urn:uuid:5>\r\n"
       "WARC-Date: 2026-12-26T10:11:12.123456Z\r\n"
       "WARC-Target-URI: http://h/%0D%0AWARC-Type:%20response\r\nWARC-Block-Digest: " +
           empty + "\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(recordHeader(c.record), c.header);
}

TEST(RecordHeader, NamesEachTruncationReason) {
  const struct {
    Truncation truncation;
    std::string field;
  } cases[] = {
      {Truncation::length, "WARC-Truncated: length\r\n"},
      {Truncation::time, "WARC-Truncated: time\r\n"},
      {Truncation::disconnect, "WARC-Truncated: disconnect\r\n"},
      {Truncation::unspecified, "WARC-Truncated: unspecified\r\n"},
  };
  for (const auto& c : cases) {
    WarcRecord record;
    record.truncated = c.truncation;
    EXPECT_NE(recordHeader(record).find(c.field), std::string::npos) << c.field;
  }
  EXPECT_EQ(recordHeader(WarcRecord{}).find("WARC-Truncated"), std::string::npos);
}

TEST(RecordBytes, AreTheHeaderTheBlockAndTwoLineEnds) {
  WarcRecord record;
  record.block = std::string("a\0\r\n", 4);
  EXPECT_EQ(recordBytes(record), recordHeader(record) + record.block + "\r\n\r\n");
  EXPECT_NE(recordHeader(record).find("Content-Length: 4\r\n"), std::string::npos);
}

// One whole member each, whatever the size (more than zlib's output buffer too), with no name and
// no time in its header, so that the same record gives the same bytes.
TEST(GzipMember, InflatesAloneToTheBytes) {
  std::string large(300000, 'x');
  for (std::size_t i = 0; i < large.size(); i += 7) large[i] = static_cast<char>(i * 31);
  for (const std::string& bytes : {std::string(), std::string("WARC/1.1\r\n"), large}) {
    const std::string member = gzipMember(bytes);
    ASSERT_GE(member.size(), 18u);
    EXPECT_EQ(member.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(member[3] & 0x08, 0) << "a file name";
    EXPECT_EQ(member.substr(4, 4), std::string(4, '\0')) << "a time";
    EXPECT_EQ(inflated(member), bytes);
  }
}
