/*
 * Serialises pair lists and points into one in-memory byte string: a four-byte head, the counted
 * lists as packed integers, then a packed point count and 14 bytes per point, with fixed-width
 * fields big-endian.
 */
#include "pointcloud/point_cloud_writer.h"

#include <cstring>

std::string packedInt(uint32_t value) {
  // The last byte is made first and higher groups go in front: 300 gives AC, then 02 before it, so
  // 02 AC. Zero still yields one byte, 80.
  std::string groups(1, static_cast<char>(0x80 | (value & 0x7F)));
  for (value >>= 7; value != 0; value >>= 7)
    groups.insert(groups.begin(), static_cast<char>(value & 0x7F));
  return groups;
}

uint16_t colour565(unsigned red, unsigned green, unsigned blue) {
  // Adding 127 before dividing by 255 rounds to nearest: red 128 gives 4095 / 255 = 16, where
  // plain division gives 15.
  return static_cast<uint16_t>(((red * 31 + 127) / 255) << 11 | ((green * 63 + 127) / 255) << 5 |
                               ((blue * 31 + 127) / 255));
}

namespace {

void appendBigEndian(std::string& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xFF);
}

void appendFloat(std::string& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  appendBigEndian(out, bits, 4);
}

}  // namespace

std::string encodePointCloud(const std::vector<PairList>& pairLists,
                             const std::vector<PointRecord>& points) {
  std::string out;
  out.reserve(16 + points.size() * 14);
  appendBigEndian(out, 1, 2);
  appendBigEndian(out, 0, 2);
  out += packedInt(static_cast<uint32_t>(pairLists.size()));
  for (const PairList& list : pairLists) {
    out += packedInt(static_cast<uint32_t>(list.size()));
    for (const auto& pair : list) out += packedInt(pair.first) + packedInt(pair.second);
  }
  out += packedInt(static_cast<uint32_t>(points.size()));
  for (const PointRecord& p : points) {
    appendFloat(out, p.x);
    appendFloat(out, p.y);
    appendFloat(out, p.z);
    appendBigEndian(out, p.colour, 2);
  }
  return out;
}
