#include "pointcloud/ply_export.h"

#include <cmath>
#include <cstring>

#include "collection/atomic_file.h"
#include "collection/folder.h"
#include "pointcloud/point_cloud_reader.h"

namespace {

// PLY's binary_little_endian layout, whatever the machine's own byte order.
void appendWord(std::string& out, uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((word >> shift) & 0xFF);
}

void appendFloat(std::string& out, float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  appendWord(out, word);
}

char channel8(float value) {
  return static_cast<char>(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255.0f));
}

std::string header(std::size_t vertices, const char* properties) {
  return "ply\nformat binary_little_endian 1.0\ncomment written by vantora-download\n"
         "element vertex " +
         std::to_string(vertices) + "\n" + properties + "end_header\n";
}

}  // namespace

std::string pointsPly(const CoordSystem& system) {
  std::size_t count = countPoints(system);
  std::string out = header(count,
                           "property float x\nproperty float y\nproperty float z\n"
                           "property uchar red\nproperty uchar green\nproperty uchar blue\n");
  out.reserve(out.size() + count * 15);
  for (const PointCloud& cloud : system.pointClouds) {
    for (const CloudPoint& point : cloud.points) {
      appendFloat(out, point.position.x);
      appendFloat(out, point.position.y);
      appendFloat(out, point.position.z);
      out += channel8(point.colour.r);
      out += channel8(point.colour.g);
      out += channel8(point.colour.b);
    }
  }
  return out;
}

std::string camerasPly(const CoordSystem& system) {
  std::string out = header(system.cameras.size(),
                           "property float x\nproperty float y\nproperty float z\n"
                           "property float qw\nproperty float qx\nproperty float qy\n"
                           "property float qz\nproperty int image_index\n");
  for (const CameraInfo& camera : system.cameras) {
    for (float value :
         {camera.position.x, camera.position.y, camera.position.z, camera.orientation.w,
          camera.orientation.x, camera.orientation.y, camera.orientation.z})
      appendFloat(out, value);
    appendWord(out, static_cast<uint32_t>(camera.imageIndex));
  }
  return out;
}

void exportPly(const Collection& collection, const std::string& folder) {
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs) {
    const CoordSystem& system = collection.coordSystems[cs];
    if (countPoints(system) == 0) continue;
    const std::string base = joinPath(folder, "ply/");
    writeFileAtomically(base + "points_" + std::to_string(cs) + ".ply", pointsPly(system));
    writeFileAtomically(base + "cameras_" + std::to_string(cs) + ".ply", camerasPly(system));
  }
}
