/*
 * Turns binary digests into hexadecimal text, for bytes in memory or for an open file read in
 * pieces of 1 MiB.
 */
#include "base/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

std::string Sha256::hex() {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : digest_.finish()) {
    // A plain char may be negative and would index outside kDigits; as unsigned, 0xE3 gives "e"
    // and then "3".
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

std::string sha256Hex(const std::string& bytes) {
  Sha256 digest;
  digest.update(bytes.data(), bytes.size());
  return digest.hex();
}

std::string sha256OfDescriptor(int descriptor, std::string& buffer) {
  constexpr std::size_t kPieceBytes = 1024 * 1024;
  buffer.resize(kPieceBytes);
  Sha256 digest;
  for (off_t at = 0;;) {
    // pread takes its own offset, so the descriptor's position neither matters nor moves.
    const ssize_t n = ::pread(descriptor, buffer.data(), buffer.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "";
    if (n == 0) break;
    digest.update(buffer.data(), static_cast<std::size_t>(n));
    at += n;
  }
  return digest.hex();
}
