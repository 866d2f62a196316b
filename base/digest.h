// A digest taken over bytes given piece by piece, with OpenSSL's SHA-1 or SHA-256: what the
// stored files' SHA-256 and the WARC records' SHA-1 are both taken with.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class Digest {
 public:
  enum class Algorithm { sha1, sha256 };
  // Throws std::runtime_error when OpenSSL does not offer the algorithm.
  explicit Digest(Algorithm algorithm);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void update(const char* data, std::size_t size);
  // The digest's bytes, of everything given; the object is spent afterwards.
  std::string finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};
