#include "pointcloud/point_cloud_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/folder_file.h"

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

// With no cloud the lists are only walked: checking a file allocates nothing per list.
Decode readPairLists(ByteReader& in, PointCloud* cloud) {
  uint32_t lists;
  if (Decode d = readCount(in, 1, lists); d != Decode::ok) return d;
  if (cloud) cloud->pairLists.resize(lists);
  std::pair<uint32_t, uint32_t> walked;
  for (uint32_t i = 0; i < lists; ++i) {
    uint32_t pairs;
    if (Decode d = readCount(in, 2, pairs); d != Decode::ok) return d;
    if (cloud) cloud->pairLists[i].resize(pairs);
    for (uint32_t j = 0; j < pairs; ++j) {
      auto& pair = cloud ? cloud->pairLists[i][j] : walked;
      if (!readPackedInt(in, pair.first) || !readPackedInt(in, pair.second))
        return Decode::truncated;
    }
  }
  return Decode::ok;
}

Decode readPoints(ByteReader& in, PointCloud* cloud, uint32_t& count) {
  if (Decode d = readCount(in, kPointBytes, count); d != Decode::ok) return d;
  if (!cloud) return Decode::ok;
  cloud->points.reserve(count);
  for (uint32_t j = 0; j < count; ++j, in.at += kPointBytes) {
    const unsigned char* p = in.at;
    cloud->points.push_back({colourOf565(static_cast<uint16_t>((p[12] << 8) | p[13])),
                             Ogre::Vector3(floatOf(p), floatOf(p + 4), floatOf(p + 8))});
  }
  return Decode::ok;
}

const char* const kNotAPointCloud = "not a point-cloud file";

// Every value of a channel of Max + 1 levels, widened to 8 bits by truncating division, then
// scaled to 0..1: looked up, since a cloud has millions of points and each would divide three
// times.
template <unsigned Max>
std::array<float, Max + 1> channelLevels() {
  std::array<float, Max + 1> levels{};
  for (unsigned value = 0; value <= Max; ++value)
    levels[value] = static_cast<float>(value * 255u / Max / 255.0);
  return levels;
}

const std::array<float, 32> kFiveBits = channelLevels<31>();
const std::array<float, 64> kSixBits = channelLevels<63>();

bool hasMagic(const unsigned char* data, std::size_t size) {
  return size >= 4 && bigEndian32(data) == 0x00010000u;
}

// Decodes into `cloud`, or with no cloud only tells whether the file would decode and how many
// points it holds: the counts and pair lists are walked, the points only measured.
Status decode(const unsigned char* data, std::size_t size, PointCloud* cloud, uint32_t& points) {
  if (!hasMagic(data, size)) return Status::failure(kNotAPointCloud);
  if (cloud) *cloud = PointCloud();
  ByteReader in{data + 4, data + size};
  Decode result = readPairLists(in, cloud);
  if (result == Decode::ok) result = readPoints(in, cloud, points);
  if (result == Decode::ok) return Status::success();
  if (cloud) *cloud = PointCloud();
  return Status::failure(result == Decode::truncated ? "truncated" : "counts exceed file size");
}

// Reads until `size` bytes are there or the file ends; true when they are all there.
bool readFully(int descriptor, unsigned char* at, std::size_t size, std::size_t& filled) {
  filled = 0;
  while (filled < size) {
    ssize_t n = ::read(descriptor, at + filled, size - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

// The whole file into `bytes` (reused between files), once its first bytes show it is a
// point-cloud file; or why it is refused. Ok, with `bytes` empty, when the file is absent.
Status readCandidate(const FolderFile& file, std::vector<unsigned char>& bytes) {
  bytes.clear();
  if (file.kind() == StoredKind::absent) return Status::success();
  if (file.kind() != StoredKind::regularFile) return Status::failure(file.problem());
  const std::uint64_t size = file.stamp().size;
  if (size > kMaxPointCloudFileBytes) return Status::failure("larger than 256 MiB");
  unsigned char magic[4];
  std::size_t filled = 0;
  readFully(file.descriptor(), magic, sizeof magic, filled);
  if (!hasMagic(magic, filled)) return Status::failure(kNotAPointCloud);
  bytes.resize(std::max<std::size_t>(static_cast<std::size_t>(size), 4));
  std::copy(magic, magic + 4, bytes.begin());
  readFully(file.descriptor(), bytes.data() + 4, bytes.size() - 4, filled);
  bytes.resize(4 + filled);
  return Status::success();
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
  return Ogre::ColourValue(kFiveBits[colour >> 11], kSixBits[(colour >> 5) & 0x3Fu],
                           kFiveBits[colour & 0x1Fu], 1.0f);
}

Status decodePointCloud(const unsigned char* data, std::size_t size, PointCloud& cloud,
                        Points points) {
  uint32_t count = 0;
  if (points == Points::held) return decode(data, size, &cloud, count);
  cloud = PointCloud();
  const Status status = decode(data, size, nullptr, count);
  if (status.ok()) cloud.pointsLetGo = count;
  return status;
}

Status pointCloudProblem(const std::string& bytes) {
  uint32_t count = 0;
  return decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, count);
}

Status readPointCloudFile(Collection& collection, const CollectionFolder& folder, uint32_t cs,
                          uint32_t n, std::vector<unsigned char>& buffer, Points points) {
  const Status problem = readCandidate(folder.storedFile(folder.pointCloudFile(cs, n)), buffer);
  if (!problem.ok() || buffer.empty()) return problem;
  return decodePointCloud(buffer.data(), buffer.size(), collection.coordSystems[cs].pointClouds[n],
                          points);
}

void sizePointClouds(Collection& collection) {
  for (CoordSystem& system : collection.coordSystems)
    if (system.pointClouds.empty()) system.pointClouds.assign(system.pointFileCount, PointCloud());
}

std::vector<FileError> loadPointClouds(Collection& collection, const CollectionFolder& folder,
                                       const PointCloudsRead* alreadyRead, Points points) {
  std::vector<unsigned char> bytes;
  std::vector<FileError> rejected;
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs) {
    CoordSystem& system = collection.coordSystems[cs];
    if (!alreadyRead) system.pointClouds.assign(system.pointFileCount, PointCloud());
    const uint32_t index = static_cast<uint32_t>(cs);
    for (uint32_t n = 0; n < system.pointFileCount; ++n) {
      if (alreadyRead && alreadyRead->at(cs)[n]) continue;
      const Status problem = readPointCloudFile(collection, folder, index, n, bytes, points);
      // The file is kept (it is never replaced), so no later run would fetch it by itself.
      if (!problem.ok())
        rejected.push_back(
            {folder.pointCloudFile(index, n), refusedStoredFile(problem.error()), ""});
    }
  }
  return rejected;
}

uint32_t countPoints(const Collection& collection, std::size_t cs) {
  return countPoints(collection.coordSystems[cs]);
}

uint32_t countPoints(const CoordSystem& system) {
  uint32_t total = 0;
  for (uint32_t n = 0; n < system.pointFileCount && n < system.pointClouds.size(); ++n)
    total += static_cast<uint32_t>(system.pointClouds[n].points.size()) +
             system.pointClouds[n].pointsLetGo;
  return total;
}
