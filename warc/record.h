// One WARC 1.1 record as plain fields and its block, and the bytes it is written as: the header
// block, the block, and the CRLF CRLF that ends it; each record a gzip member of its own, so that
// a reader can seek to any record from an index of offsets.
#pragma once

#include <chrono>
#include <string>
#include <vector>

enum class WarcType { warcinfo, request, response, resource, metadata };

// Why a block holds less than what was meant to be captured; `none` writes no WARC-Truncated.
enum class Truncation { none, length, time, disconnect, unspecified };

struct WarcRecord {
  WarcType type = WarcType::resource;
  std::string recordId;  // "<urn:uuid:…>"
  std::string date;      // as warcDate() writes it
  // Each of these is left out of the header while empty.
  std::string filename;   // warcinfo only: the file that holds it
  std::string targetUri;  // not on warcinfo
  std::string ipAddress;
  std::vector<std::string> concurrentTo;  // record ids, one field each
  Truncation truncated = Truncation::none;
  std::string contentType;
  std::string payloadDigest;
  std::string block;  // Content-Length and WARC-Block-Digest are taken from it
};

// The instant in UTC to the microsecond, "2026-12-26T10:11:12.123456Z".
std::string warcDate(std::chrono::system_clock::time_point time);

// A fresh random (version 4) UUID from OpenSSL's generator, "<urn:uuid:…>". Throws
// std::runtime_error when the generator has no randomness to give.
std::string newRecordId();
// The same made of 16 given bytes, its version and variant bits set.
std::string recordIdOf(const unsigned char (&bytes)[16]);

// "WARC/1.1" and the named fields up to the empty line, in a fixed order. A value is written on
// one line: a control character in it (a line end above all, which would start a field of its
// own) and, in the target URI, a space are percent-encoded.
std::string recordHeader(const WarcRecord& record);
// The header, the block and CRLF CRLF.
std::string recordBytes(const WarcRecord& record);
// The bytes as one whole gzip member (zlib's deflate at its fastest level, gzip wrapping, no name
// and no time inside).
std::string gzipMember(const std::string& bytes);
