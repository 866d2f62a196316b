// The digests a WARC record carries: SHA-1 labelled "sha1:" and written in RFC 4648 base32 (32
// capitals and digits, no padding needed for 20 bytes), as web archives write and index them.
#pragma once

#include <cstddef>
#include <string>

#include "base/digest.h"

// A SHA-1 digest taken over bytes given piece by piece.
class Sha1 {
 public:
  void update(const char* data, std::size_t size) { digest_.update(data, size); }
  // "sha1:" and the base32 of the digest of everything given; the object is spent afterwards.
  std::string label();

 private:
  Digest digest_{Digest::Algorithm::sha1};
};

std::string sha1Label(const std::string& bytes);

// RFC 4648 base32 with its "=" padding to a multiple of 8 characters.
std::string base32(const unsigned char* data, std::size_t size);
