/*
 * Turns each three bytes into four digits of six bits, and pads a remainder of one or two bytes
 * with "=".
 */
#include "base/base64.h"

void appendBase64(const char* data, std::size_t size, std::string& out) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Unsigned, so that bytes above 127 do not sign-extend into the other bits of v.
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  for (; i + 2 < size; i += 3) {
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    const char four[4] = {kDigits[v >> 18], kDigits[(v >> 12) & 63], kDigits[(v >> 6) & 63],
                          kDigits[v & 63]};
    out.append(four, 4);
  }
  // One byte left: "M" (0x4D) gives v = 0x4D0000, digits 19 and 16, hence "TQ==".
  if (i + 1 == size) {
    const unsigned v = bytes[i] << 16;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == size) {
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += '=';
  }
}

std::string base64(const std::string& bytes) {
  std::string out;
  appendBase64(bytes.data(), bytes.size(), out);
  return out;
}
