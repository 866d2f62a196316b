/*
 * Wraps an OpenSSL digest context: the constructor starts it, update() feeds it and finish()
 * closes it, once.
 */
#include "base/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

struct Digest::Context {
  EVP_MD_CTX* digest = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(digest); }
};

Digest::Digest(Algorithm algorithm) : context_(std::make_unique<Context>()) {
  const bool sha1 = algorithm == Algorithm::sha1;
  // When this throws, context_ is already built, so its destructor still frees the OpenSSL
  // context.
  if (!context_->digest ||
      EVP_DigestInit_ex(context_->digest, sha1 ? EVP_sha1() : EVP_sha256(), nullptr) != 1)
    throw std::runtime_error(std::string(sha1 ? "SHA-1" : "SHA-256") +
                             " is not available from OpenSSL");
}

Digest::~Digest() = default;

void Digest::update(const char* data, std::size_t size) {
  if (size > 0) EVP_DigestUpdate(context_->digest, data, size);
}

std::string Digest::finish() {
  // Room for OpenSSL's longest digest; `length` then cuts it to 20 bytes for SHA-1 or 32 for
  // SHA-256.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->digest, digest, &length);
  return std::string(reinterpret_cast<const char*>(digest), length);
}
