/*
 * Turns the points and cameras of a coordinate system into binary PLY and stores them in the
 * collection's ply folder. The two write functions build header and records in a PieceWriter,
 * which passes bounded pieces to a sink. For an export, that sink appends each piece to an
 * AtomicFile and, when digests are wanted, hashes the same bytes. Export and file listing choose
 * their systems through the same filter, so both name the same files in the same order.
 */
#include "pointcloud/ply_export.h"

#include <memory>

#include "base/atomic_file.h"
#include "pointcloud/point_bytes.h"
#include "pointcloud/point_cloud_reader.h"

namespace {

std::string header(std::size_t vertices, const char* properties) {
  return "ply\nformat binary_little_endian 1.0\ncomment written by vantora-download\n"
         "element vertex " +
         std::to_string(vertices) + "\n" + properties + "end_header\n";
}

}  // namespace

namespace {

// Collects bytes and hands them on whenever a piece is full.
class PieceWriter {
 public:
  explicit PieceWriter(const PlySink& sink) : sink_(sink) { out_.reserve(kPlyPieceBytes); }
  std::string& out() { return out_; }
  // Call before appending a record of `next` bytes: flushing first keeps records whole and pieces
  // within the limit, as long as no more than `next` bytes follow. A piece of exactly 65536 bytes
  // is still allowed.
  void flushIfFull(std::size_t next) {
    if (out_.size() + next > kPlyPieceBytes) flush();
  }
  // Nothing flushes on destruction, so a writer's user must call this after the last record or
  // lose the tail. An empty buffer makes no call to the sink.
  void flush() {
    if (!out_.empty()) sink_(out_.data(), out_.size());
    out_.clear();
  }

 private:
  // Held by reference: the sink must outlive the writer.
  const PlySink& sink_;
  std::string out_;
};

// Three 4-byte floats and three colour bytes: 3 * 4 + 3 = 15. Change it together with the property
// list and the appends.
constexpr std::size_t kPointRecordBytes = 15;
// Seven floats and one 4-byte int: 7 * 4 + 4 = 32.
constexpr std::size_t kCameraRecordBytes = 32;

}  // namespace

void writePointsPly(const CoordSystem& system, const PlySink& sink) {
  PieceWriter writer(sink);
  // The vertex count goes out before any vertex, so it has to equal the number of records the
  // loops below append.
  writer.out() = header(countPoints(system),
                        "property float x\nproperty float y\nproperty float z\n"
                        "property uchar red\nproperty uchar green\nproperty uchar blue\n");
  for (const PointCloud& cloud : system.pointClouds) {
    for (const CloudPoint& point : cloud.points) {
      writer.flushIfFull(kPointRecordBytes);
      std::string& out = writer.out();
      // Binary PLY has no separators: readers find values by the header's property order alone, so
      // the appends must follow it.
      appendLittleEndianFloat(out, point.position.x);
      appendLittleEndianFloat(out, point.position.y);
      appendLittleEndianFloat(out, point.position.z);
      out += channel8(point.colour.r);
      out += channel8(point.colour.g);
      out += channel8(point.colour.b);
    }
  }
  writer.flush();
}

void writeCamerasPly(const CoordSystem& system, const PlySink& sink) {
  PieceWriter writer(sink);
  writer.out() = header(system.cameras.size(),
                        "property float x\nproperty float y\nproperty float z\n"
                        "property float qw\nproperty float qx\nproperty float qy\n"
                        "property float qz\nproperty int image_index\n");
  for (const CameraInfo& camera : system.cameras) {
    writer.flushIfFull(kCameraRecordBytes);
    for (float value :
         {camera.position.x, camera.position.y, camera.position.z, camera.orientation.w,
          camera.orientation.x, camera.orientation.y, camera.orientation.z})
      appendLittleEndianFloat(writer.out(), value);
    // The cast leaves the 32 bits as they are for the int the header declares; 258 goes out as 02
    // 01 00 00.
    appendLittleEndianWord(writer.out(), static_cast<uint32_t>(camera.imageIndex));
  }
  writer.flush();
}

namespace {

void writePlyFile(const CollectionFolder& folder, const std::string& name,
                  void (*write)(const CoordSystem&, const PlySink&), const CoordSystem& system,
                  std::vector<FileDigest>* digests) {
  AtomicFile file(folder.plyFolder(), name);
  std::unique_ptr<Sha256> digest = digests ? std::make_unique<Sha256>() : nullptr;
  // File and digest get the same pieces in the same order, so the hash covers exactly the bytes
  // appended.
  write(system, [&](const char* data, std::size_t size) {
    file.append(data, size);
    if (digest) digest->update(data, size);
  });
  FileStamp stamp;
  file.commit(digests ? &stamp : nullptr);
  // Comes after the commit, which fills the stamp; if the commit throws, the file is not listed.
  if (digests) digests->push_back({folder.plyFolder()->pathOf(name), digest->hex(), stamp});
}

}  // namespace

namespace {

// The coordinate systems that get PLY files: those with points.
std::vector<std::size_t> exportedSystems(const Collection& collection) {
  // Holds original indices, not positions among the exported: with system 0 empty and system 1
  // filled, the result is {1} and the files are numbered 1.
  std::vector<std::size_t> systems;
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs)
    if (countPoints(collection.coordSystems[cs]) > 0) systems.push_back(cs);
  return systems;
}

}  // namespace

std::vector<FileDigest> exportPly(const Collection& collection, const CollectionFolder& folder,
                                  bool withDigests) {
  std::vector<FileDigest> digests;
  // Null turns off hashing and stamps in writePlyFile, and the returned list stays empty.
  std::vector<FileDigest>* into = withDigests ? &digests : nullptr;
  for (std::size_t cs : exportedSystems(collection)) {
    const CoordSystem& system = collection.coordSystems[cs];
    writePlyFile(folder, pointsPlyFileName(cs), writePointsPly, system, into);
    writePlyFile(folder, camerasPlyFileName(cs), writeCamerasPly, system, into);
  }
  return digests;
}

std::vector<std::string> plyFiles(const Collection& collection, const CollectionFolder& folder) {
  std::vector<std::string> files;
  for (std::size_t cs : exportedSystems(collection)) {
    files.push_back(folder.pointsPlyFile(cs));
    files.push_back(folder.camerasPlyFile(cs));
  }
  return files;
}
