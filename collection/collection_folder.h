// The collection folder's layout: made once from the collection identifier, it names every entry
// a run makes, writes or reads. Nothing else spells these names.
//
//   <identifier>/                the collection folder, in the current directory
//     soap.xml                   the service's descriptor
//     0.json                     the collection JSON
//     bin/points_<cs>_<n>.bin    point-cloud file n of coordinate system cs
//     visualize/  distort/       made empty, for other tools
//     thumbs/<%08d>.jpg          thumbnail of image i (with "thumb")
//     ply/points_<cs>.ply        PLY export of a coordinate system (with "ply")
//     ply/cameras_<cs>.ply
//     SHA256SUMS  manifest.json  what the run that wrote them stored, with digests
//     view/index.html            the viewer page (with "view"), its data beside it:
//     view/collection.js         the collection's counts, cameras and images
//     view/points_<cs>.js        the points of a coordinate system
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern const char* const kSoapFileName;  // "soap.xml"
extern const char* const kJsonFileName;  // "0.json"

// "points_<cs>_<n>.bin": a point-cloud file's name, the same in bin/ and under the collection
// root URL that serves it.
std::string pointCloudFileName(uint32_t cs, uint32_t n);

// A folder the program stores files in, and which names it stores there: what a stopped run may
// have left in it under a temporary name. Other tools' folders (visualize/, distort/) are none.
struct StoringFolder {
  std::string path;
  bool (*storedHere)(const std::string& name);
};

class CollectionFolder {
 public:
  // `root` is the identifier (or, for tools, any folder path); nothing is checked or made here.
  explicit CollectionFolder(std::string root) : root_(std::move(root)) {}

  const std::string& root() const { return root_; }
  std::string descriptorFile() const;
  std::string jsonFile() const;
  std::string pointCloudFile(uint32_t cs, uint32_t n) const;
  std::string thumbnailFile(std::size_t image) const;
  std::string thumbnailsFolder() const;
  std::string pointsPlyFile(std::size_t cs) const;
  std::string camerasPlyFile(std::size_t cs) const;
  std::string manifestFile() const;
  std::string sumsFile() const;
  std::string viewPageFile() const;
  std::string viewCollectionFile() const;
  std::string viewPointsFile(std::size_t cs) const;
  // A path of this folder relative to its root ("bin/points_0_3.bin"), and back.
  std::string relativePath(const std::string& path) const;
  std::string pathOf(const std::string& relative) const;

  // The folders a run makes, each after its parent: the root, bin, visualize, distort, and
  // thumbs, ply and view when they are asked for.
  std::vector<std::string> folders(bool withThumbnails, bool withPly, bool withView = false) const;
  // The root, bin, thumbs, ply and view, with the names stored in each.
  std::vector<StoringFolder> storingFolders() const;

 private:
  std::string root_;
};
