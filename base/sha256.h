// SHA-256 digests as sha256sum prints them: 64 lowercase hexadecimal digits.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "base/digest.h"
#include "base/folder.h"

// A digest taken over bytes given piece by piece.
class Sha256 {
 public:
  void update(const char* data, std::size_t size) { digest_.update(data, size); }
  // The digest of everything given; the object is spent afterwards.
  std::string hex();

 private:
  Digest digest_{Digest::Algorithm::sha256};
};

std::string sha256Hex(const std::string& bytes);

// A file and the digest of what it held when it was written, with its stamp then.
struct FileDigest {
  std::string path;
  std::string sha256;
  FileStamp stamp;
};

// The digest of what the open file holds from its start, read through `buffer` (kept between
// calls so that its memory is reused); "" when a read fails, errno telling why.
std::string sha256OfDescriptor(int descriptor, std::string& buffer);
