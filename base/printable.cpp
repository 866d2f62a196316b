#include "base/printable.h"

#include <cstdio>

namespace {

bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// Length of the well-formed UTF-8 sequence at `at` (RFC 3629: no overlong forms, no surrogates,
// nothing beyond U+10FFFF), 0 when the bytes there are none.
std::size_t sequenceLength(const std::string& text, std::size_t at) {
  auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  const unsigned char lead = byte(0);
  std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0) return 0;
  const unsigned char second = byte(1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
    return 0;
  for (std::size_t i = 1; i < length; ++i)
    if (!isContinuation(byte(i))) return 0;
  return length;
}

}  // namespace

std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  char escaped[8];
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80 && byte >= 0x20 && byte != 0x7F) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    const std::size_t length = byte < 0x80 ? 0 : sequenceLength(text, i);
    const unsigned char next = length == 2 ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (length == 0) {
      // A C0 control, DEL, or a byte that is no part of UTF-8 (a raw 0x9B is the 8-bit CSI).
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
      ++i;
    } else if (byte == 0xC2 && next <= 0x9F) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", next);
      out += escaped;
      i += 2;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}
