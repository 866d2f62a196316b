#include "warc/record.h"

#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "warc/digest.h"

namespace {

// In the order the enums declare them.
const char* const kTypeNames[] = {"warcinfo", "request", "response", "resource", "metadata"};
const char* const kTruncationNames[] = {"", "length", "time", "disconnect", "unspecified"};

// `escapeSpace` for URIs, which must hold no whitespace at all.
std::string oneLine(const std::string& value, bool escapeSpace) {
  std::string line;
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F || (escapeSpace && c == ' ')) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      line += escaped;
    } else {
      line += static_cast<char>(c);
    }
  }
  return line;
}

void addField(std::string& header, const char* name, const std::string& value, bool uri = false) {
  if (value.empty()) return;
  header += name;
  header += ": ";
  header += oneLine(value, uri);
  header += "\r\n";
}

}  // namespace

std::string warcDate(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
  // Floored, so that an instant before 1970 still counts its microseconds forward.
  std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
  long fraction = static_cast<long>(micros % 1000000);
  if (fraction < 0) {
    fraction += 1000000;
    --seconds;
  }
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fraction);
  return text;
}

std::string newRecordId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("no random bytes from OpenSSL for a WARC record id");
  return recordIdOf(bytes);
}

std::string recordIdOf(const unsigned char (&bytes)[16]) {
  unsigned char uuid[16];
  for (int i = 0; i < 16; ++i) uuid[i] = bytes[i];
  uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0F) | 0x40);  // version 4: random
  uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  std::string id = "<urn:uuid:";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", uuid[i]);
    id += hex;
  }
  return id + ">";
}

std::string recordHeader(const WarcRecord& record) {
  std::string header = "WARC/1.1\r\n";
  addField(header, "WARC-Type", kTypeNames[static_cast<int>(record.type)]);
  addField(header, "WARC-Record-ID", record.recordId);
  addField(header, "WARC-Date", record.date);
  addField(header, "WARC-Filename", record.filename);
  addField(header, "WARC-Target-URI", record.targetUri, true);
  addField(header, "WARC-IP-Address", record.ipAddress);
  for (const std::string& id : record.concurrentTo) addField(header, "WARC-Concurrent-To", id);
  addField(header, "WARC-Truncated", kTruncationNames[static_cast<int>(record.truncated)]);
  addField(header, "Content-Type", record.contentType);
  addField(header, "WARC-Block-Digest", sha1Label(record.block));
  addField(header, "WARC-Payload-Digest", record.payloadDigest);
  addField(header, "Content-Length", std::to_string(record.block.size()));
  return header + "\r\n";
}

std::string recordBytes(const WarcRecord& record) {
  return recordHeader(record) + record.block + "\r\n\r\n";
}

std::string gzipMember(const std::string& bytes) {
  z_stream z{};
  // 16 + 15: the gzip wrapping around a full window; zlib's header names no file and no time.
  // The fastest level: what a run fetches (point clouds, JPEG) barely shrinks at any level, and
  // the default one costs twice the time for a few per cent.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib cannot start a gzip member");
  std::string out;
  char buffer[64 * 1024];
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  int result = Z_OK;
  // In pieces zlib's 32-bit counts can hold, whatever the record's size.
  do {
    const std::size_t piece = std::min<std::size_t>(left, 1u << 30);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
    z.avail_in = static_cast<uInt>(piece);
    next += piece;
    left -= piece;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      result = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  } while (left > 0);
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("zlib could not end a gzip member");
  return out;
}
