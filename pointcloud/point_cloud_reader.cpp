#include "pointcloud/point_cloud_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "collection/folder.h"

namespace {

constexpr std::size_t kPointBytes = 14;

uint32_t bigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

float floatOf(const unsigned char* p) {
  uint32_t bits = bigEndian32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

enum class Decode { ok, truncated, tooLarge };

// A count whose entries need at least `bytesEach` bytes each must fit into what is left.
Decode readCount(ByteReader& in, std::size_t bytesEach, uint32_t& count) {
  if (!readPackedInt(in, count)) return Decode::truncated;
  return count > in.left() / bytesEach ? Decode::tooLarge : Decode::ok;
}

Decode readPairLists(ByteReader& in, PointCloud& cloud) {
  uint32_t lists;
  if (Decode d = readCount(in, 1, lists); d != Decode::ok) return d;
  cloud.pairLists.resize(lists);
  for (auto& list : cloud.pairLists) {
    uint32_t pairs;
    if (Decode d = readCount(in, 2, pairs); d != Decode::ok) return d;
    list.resize(pairs);
    for (auto& pair : list)
      if (!readPackedInt(in, pair.first) || !readPackedInt(in, pair.second))
        return Decode::truncated;
  }
  return Decode::ok;
}

Decode readPoints(ByteReader& in, PointCloud& cloud) {
  uint32_t count;
  if (Decode d = readCount(in, kPointBytes, count); d != Decode::ok) return d;
  cloud.points.reserve(count);
  for (uint32_t j = 0; j < count; ++j, in.at += kPointBytes) {
    const unsigned char* p = in.at;
    cloud.points.push_back({colourOf565(static_cast<uint16_t>((p[12] << 8) | p[13])),
                            Ogre::Vector3(floatOf(p), floatOf(p + 4), floatOf(p + 8))});
  }
  return Decode::ok;
}

// The whole file into `bytes` (reused between files); false when it cannot be opened.
bool readWholeFile(const std::string& path, std::vector<unsigned char>& bytes) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat status {};
  bytes.resize(::fstat(descriptor, &status) == 0 ? static_cast<std::size_t>(status.st_size) : 0);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    ssize_t n = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(descriptor);
  bytes.resize(filled);
  return true;
}

}  // namespace

bool readPackedInt(ByteReader& in, uint32_t& value) {
  value = 0;
  while (in.at < in.end) {
    unsigned char byte = *in.at++;
    value = (value << 7) | (byte & 0x7Fu);
    if (byte & 0x80u) return true;
  }
  return false;
}

Ogre::ColourValue colourOf565(uint16_t colour) {
  unsigned red8 = (colour >> 11) * 255u / 31u;
  unsigned green8 = ((colour >> 5) & 0x3Fu) * 255u / 63u;
  unsigned blue8 = (colour & 0x1Fu) * 255u / 31u;
  return Ogre::ColourValue(static_cast<float>(red8 / 255.0), static_cast<float>(green8 / 255.0),
                           static_cast<float>(blue8 / 255.0), 1.0f);
}

std::string decodePointCloud(const unsigned char* data, std::size_t size, PointCloud& cloud) {
  cloud = PointCloud();
  if (size < 4 || bigEndian32(data) != 0x00010000u) return "not a point-cloud file";
  ByteReader in{data + 4, data + size};
  Decode result = readPairLists(in, cloud);
  if (result == Decode::ok) result = readPoints(in, cloud);
  if (result == Decode::ok) return "";
  cloud = PointCloud();
  return result == Decode::truncated ? "truncated" : "counts exceed file size";
}

std::string readPointCloudFile(Collection& collection, const std::string& folder, uint32_t cs,
                               uint32_t n, std::vector<unsigned char>& buffer) {
  if (!readWholeFile(joinPath(folder, pointCloudFileName(cs, n)), buffer)) return "";
  return decodePointCloud(buffer.data(), buffer.size(), collection.coordSystems[cs].pointClouds[n]);
}

std::size_t loadPointClouds(Collection& collection) {
  std::vector<unsigned char> bytes;
  std::size_t rejectedFiles = 0;
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs) {
    CoordSystem& system = collection.coordSystems[cs];
    system.pointClouds.assign(system.pointFileCount, PointCloud());
    for (uint32_t n = 0; n < system.pointFileCount; ++n) {
      std::string rejected = readPointCloudFile(collection, collection.identifier,
                                                static_cast<uint32_t>(cs), n, bytes);
      if (rejected.empty()) continue;
      std::cerr << joinPath(collection.identifier, pointCloudFileName(static_cast<uint32_t>(cs), n))
                << ": " << rejected << std::endl;
      ++rejectedFiles;
    }
  }
  return rejectedFiles;
}

uint32_t countPoints(const Collection& collection, std::size_t cs) {
  return countPoints(collection.coordSystems[cs]);
}

uint32_t countPoints(const CoordSystem& system) {
  uint32_t total = 0;
  for (uint32_t n = 0; n < system.pointFileCount && n < system.pointClouds.size(); ++n)
    total += static_cast<uint32_t>(system.pointClouds[n].points.size());
  return total;
}
