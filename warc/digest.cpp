#include "warc/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

struct Sha1::Context {
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(digest); }
};

Sha1::Sha1() : context_(std::make_unique<Context>()) {
  if (!context_->digest || EVP_DigestInit_ex(context_->digest, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("SHA-1 is not available from OpenSSL");
}

Sha1::~Sha1() = default;

void Sha1::update(const char* data, std::size_t size) {
  if (size > 0) EVP_DigestUpdate(context_->digest, data, size);
}

std::string Sha1::label() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->digest, digest, &length);
  return "sha1:" + base32(digest, length);
}

std::string sha1Label(const std::string& bytes) {
  Sha1 digest;
  digest.update(bytes.data(), bytes.size());
  return digest.label();
}

std::string base32(const unsigned char* data, std::size_t size) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string text;
  unsigned buffer = 0;  // the bits not yet written, `bits` of them, at its low end
  int bits = 0;
  for (std::size_t i = 0; i < size; ++i) {
    buffer = (buffer << 8) | data[i];
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      text += kAlphabet[(buffer >> bits) & 31];
    }
  }
  if (bits > 0) text += kAlphabet[(buffer << (5 - bits)) & 31];
  while (text.size() % 8 != 0) text += '=';
  return text;
}
