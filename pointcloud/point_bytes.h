// How points leave the program as bytes for other programs (the PLY export, the viewer page):
// little-endian words and floats, whatever the machine's own byte order, and 8-bit channels.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

// The word's four bytes, least significant first, at `out`.
inline void putLittleEndianWord(uint32_t word, char* out) {
  for (int byte = 0; byte < 4; ++byte) out[byte] = static_cast<char>((word >> (8 * byte)) & 0xFF);
}

inline void putLittleEndianFloat(float value, char* out) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  putLittleEndianWord(word, out);
}

inline void appendLittleEndianWord(std::string& out, uint32_t word) {
  char bytes[4];
  putLittleEndianWord(word, bytes);
  out.append(bytes, sizeof bytes);
}

inline void appendLittleEndianFloat(std::string& out, float value) {
  char bytes[4];
  putLittleEndianFloat(value, bytes);
  out.append(bytes, sizeof bytes);
}

// A colour channel of 0 to 1 as a byte, rounded half up as lround rounds; anything outside (NaN
// too) clamped. Rounded by hand: the call to lround cost more than the rest of a point's bytes.
inline char channel8(float value) {
  const float scaled = std::fmin(std::fmax(value, 0.0f), 1.0f) * 255.0f;
  const int whole = static_cast<int>(scaled);
  // Exact: both lie within one unit of each other, below 256.
  return static_cast<char>(scaled - static_cast<float>(whole) >= 0.5f ? whole + 1 : whole);
}
