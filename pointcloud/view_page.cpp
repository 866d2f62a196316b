#include "pointcloud/view_page.h"

#include <algorithm>
#include <boost/json.hpp>

#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/folder.h"
#include "pointcloud/point_bytes.h"
#include "pointcloud/point_cloud_reader.h"

namespace {

namespace json = boost::json;

// The shown points of the system, positions as little-endian floats and colours as RGB bytes.
void shownPointBytes(const CoordSystem& system, std::string& positions, std::string& colours) {
  const std::size_t total = countPoints(system);
  const std::size_t shown = shownPoints(total);
  positions.resize(shown * 12);
  colours.resize(shown * 3);
  std::size_t next = 0, index = 0, taken = 0;  // `index` counts over all the system's points
  for (const PointCloud& cloud : system.pointClouds) {
    for (const CloudPoint& point : cloud.points) {
      if (taken < shown && index == next) {
        char* at = &positions[taken * 12];
        putLittleEndianFloat(point.position.x, at);
        putLittleEndianFloat(point.position.y, at + 4);
        putLittleEndianFloat(point.position.z, at + 8);
        colours[taken * 3] = channel8(point.colour.r);
        colours[taken * 3 + 1] = channel8(point.colour.g);
        colours[taken * 3 + 2] = channel8(point.colour.b);
        ++taken;
        next = static_cast<std::size_t>(static_cast<std::uint64_t>(taken) * total / shown);
      }
      ++index;
    }
  }
}

// Base64 of the bytes into the file, a piece at a time: the text of millions of points is never
// held whole.
void appendBase64To(const std::string& bytes, AtomicFile& file) {
  constexpr std::size_t kPieceBytes = 3 * 16 * 1024;
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += kPieceBytes) {
    text.clear();
    appendBase64(bytes.data() + at, std::min(kPieceBytes, bytes.size() - at), text);
    file.append(text.data(), text.size());
  }
}

// view/points_<cs>.js: vantoraPoints(cs, count, "<positions>", "<colours>").
void writePointsScript(const CoordSystem& system, std::size_t cs, const CollectionFolder& folder) {
  std::string positions, colours;
  shownPointBytes(system, positions, colours);
  AtomicFile file(folder.viewFolder(), viewPointsFileName(cs));
  const std::string head =
      "vantoraPoints(" + std::to_string(cs) + ", " + std::to_string(colours.size() / 3) + ", \"";
  file.append(head.data(), head.size());
  appendBase64To(positions, file);
  file.append("\", \"", 4);
  appendBase64To(colours, file);
  file.append("\");\n", 4);
  file.commit();
}

// view/collection.js: vantoraCollection({...}), what the page shows besides the points.
std::string collectionScript(const Collection& collection, const CollectionFolder& folder,
                             const std::vector<FileError>& problems) {
  json::array images;
  for (std::size_t i = 0; i < collection.imageSet.images.size(); ++i) {
    const std::string thumbnail = folder.thumbnailFile(i);
    json::object image{{"url", collection.imageSet.images[i].url}};
    // The page stands in view/, beside thumbs/.
    if (entryKind(thumbnail) == EntryKind::regularFile)
      image["thumbnail"] = "../" + folder.relativePath(thumbnail);
    images.push_back(std::move(image));
  }
  json::array systems;
  for (const CoordSystem& system : collection.coordSystems) {
    json::array cameras;
    for (const CameraInfo& camera : system.cameras)
      cameras.push_back(
          json::array{camera.position.x, camera.position.y, camera.position.z, camera.imageIndex});
    const std::size_t total = countPoints(system);
    systems.push_back(json::object{{"points", total},
                                   {"shown", shownPoints(total)},
                                   {"files", system.pointFileCount},
                                   {"cameras", std::move(cameras)}});
  }
  json::array lines;
  for (const FileError& problem : problems)
    lines.push_back(json::string(problem.path + ": " + problem.reason));
  const json::object data{{"identifier", collection.identifier},
                          {"images", std::move(images)},
                          {"systems", std::move(systems)},
                          {"problems", std::move(lines)}};
  return "vantoraCollection(" + json::serialize(data) + ");\n";
}

}  // namespace

std::size_t shownPoints(std::size_t total) {
  return total < kMaxViewPoints ? total : kMaxViewPoints;
}

void writeViewPage(const Collection& collection, const CollectionFolder& folder,
                   const std::vector<FileError>& problems) {
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs)
    writePointsScript(collection.coordSystems[cs], cs, folder);
  writeFileAtomically(folder.viewFolder(), kViewCollectionFileName,
                      collectionScript(collection, folder, problems));
  writeFileAtomically(folder.viewFolder(), kViewPageFileName, kViewPageText);
}
