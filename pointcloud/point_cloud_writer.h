// Writing the point-cloud file format that point_cloud_reader reads (the sample service and the
// tests make their files with it).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct PointRecord {
  float x, y, z;
  uint16_t colour;  // 5-6-5: red in bits 15-11, green 10-5, blue 4-0
};

using PairList = std::vector<std::pair<uint32_t, uint32_t>>;

// The packed form of a value: 7 bits per byte, most significant first, bit 7 set on the last.
std::string packedInt(uint32_t value);

// The 5-6-5 word nearest to an 8-bit colour.
uint16_t colour565(unsigned red, unsigned green, unsigned blue);

std::string encodePointCloud(const std::vector<PairList>& pairLists,
                             const std::vector<PointRecord>& points);
