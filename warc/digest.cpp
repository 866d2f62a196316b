/*
 * Hashes bytes and writes the digest as labelled base32; sha1Label is the one-call form of feeding
 * a Sha1 and taking its label.
 */
#include "warc/digest.h"

#include <stdexcept>

std::string Sha1::label() {
  const std::string digest = digest_.finish();
  return "sha1:" + base32(reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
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
    // Old bits may shift off the top harmlessly: at most 4 are still unwritten here.
    buffer = (buffer << 8) | data[i];
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      text += kAlphabet[(buffer >> bits) & 31];
    }
  }
  // Leftover bits are filled with zeros on the right: "f" is 01100 110, so 110 becomes 11000 and
  // the text "MY" before padding.
  if (bits > 0) text += kAlphabet[(buffer << (5 - bits)) & 31];
  while (text.size() % 8 != 0) text += '=';
  return text;
}
