// The point-cloud file format and its reader. A file is: version words 1 and 0 (16-bit
// big-endian), a packed count of pair lists, each a packed count of pairs of packed integers, a
// packed point count, then 14-byte points: x, y, z as big-endian floats and a 5-6-5 colour.
// A packed integer is 7 bits per byte, most significant group first, the byte with bit 7 set last.
// The format in full, and what the reader accepts: doc/formats/point_cloud_file.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "collection/collection.h"
#include "collection/collection_folder.h"

// A point-cloud file is never larger: an answer beyond it is refused as it arrives, and a stored
// file beyond it is refused unread, so that neither is ever held in memory whole.
constexpr std::uint64_t kMaxPointCloudFileBytes = 256ull * 1024 * 1024;

struct ByteReader {
  const unsigned char* at;
  const unsigned char* end;
  std::size_t left() const { return static_cast<std::size_t>(end - at); }
};

// One packed integer; false when the bytes end before its last byte. Bits beyond 32 are lost.
bool readPackedInt(ByteReader& in, uint32_t& value);

// The colour of a 5-6-5 word: each channel widened to 8 bits by truncating division, then / 255.
Ogre::ColourValue colourOf565(uint16_t colour);

// What a file read leaves in its cloud: its points and pair lists (held, for a PLY or viewer file
// to be written from them), or only how many points it holds (counted, in pointsLetGo).
enum class Points { held, counted };

// Decodes a whole file into the cloud. Ok, or why it is rejected ("not a point-cloud file",
// "truncated", "counts exceed file size"), leaving the cloud empty. A file is checked alike
// whether its points are held or counted. No count is trusted beyond what the remaining bytes
// could hold.
Status decodePointCloud(const unsigned char* data, std::size_t size, PointCloud& cloud,
                        Points points = Points::held);

// Ok when the reader would read a file of these bytes, else why it would reject it, the points
// only measured: the check an answer passes before it is stored.
Status pointCloudProblem(const std::string& bytes);

// Per coordinate system, per file: non-zero when that file was read already (as it arrived).
using PointCloudsRead = std::vector<std::vector<char>>;

// Reads the folder's point-cloud file n of coordinate system cs into entry n, which must exist,
// through `buffer` (kept between calls so that its memory is reused). Ok when it was read or is
// absent (the entry stays empty), else why the file was rejected. A file whose first bytes
// are not those of a point-cloud file is rejected without reading the rest, a file larger than
// kMaxPointCloudFileBytes without reading any, and anything that is not a regular file without
// being opened.
Status readPointCloudFile(Collection& collection, const CollectionFolder& folder, uint32_t cs,
                          uint32_t n, std::vector<unsigned char>& buffer,
                          Points points = Points::held);

// Gives every coordinate system without entries its pointFileCount fresh ones.
void sizePointClouds(Collection& collection);

// Gives every coordinate system pointFileCount fresh entries and reads its files from the folder;
// with alreadyRead, the entries are sized already and the files it marks are passed over. Returns
// the files it rejected, each with why and that deleting it fetches it again.
std::vector<FileError> loadPointClouds(Collection& collection, const CollectionFolder& folder,
                                       const PointCloudsRead* alreadyRead = nullptr,
                                       Points points = Points::held);

// The points read into the entries 0 .. pointFileCount - 1 of coordinate system cs, held or
// counted.
uint32_t countPoints(const Collection& collection, std::size_t cs);
uint32_t countPoints(const CoordSystem& system);
