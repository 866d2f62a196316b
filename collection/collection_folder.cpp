#include "collection/collection_folder.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/folder.h"

const char* const kSoapFileName = "soap.xml";
const char* const kJsonFileName = "0.json";
const char* const kManifestFileName = "manifest.json";
const char* const kSumsFileName = "SHA256SUMS";

std::string pointCloudFileName(uint32_t cs, uint32_t n) {
  return "points_" + std::to_string(cs) + "_" + std::to_string(n) + ".bin";
}

namespace {

// Skips a decimal number as std::to_string writes it (no sign, no leading zero) at `at`.
bool skipNumber(const std::string& name, std::size_t& at) {
  const std::size_t start = at;
  while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
  return at > start && (at - start == 1 || name[start] != '0');
}

bool skipText(const std::string& name, std::size_t& at, const char* text) {
  if (name.compare(at, std::strlen(text), text) != 0) return false;
  at += std::strlen(text);
  return true;
}

bool isRootFileName(const std::string& name) {
  return name == kSoapFileName || name == kJsonFileName || name == kManifestFileName ||
         name == kSumsFileName;
}

bool isPointCloudFileName(const std::string& name) {
  std::size_t at = 0;
  return skipText(name, at, "points_") && skipNumber(name, at) && skipText(name, at, "_") &&
         skipNumber(name, at) && skipText(name, at, ".bin") && at == name.size();
}

bool isThumbnailFileName(const std::string& name) {
  std::size_t at = 0;
  while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at;
  return at == 8 && skipText(name, at, ".jpg") && at == name.size();
}

bool isPlyFileName(const std::string& name) {
  std::size_t at = 0;
  return (skipText(name, at, "points_") || skipText(name, at, "cameras_")) &&
         skipNumber(name, at) && skipText(name, at, ".ply") && at == name.size();
}

bool isViewFileName(const std::string& name) {
  std::size_t at = 0;
  return name == "index.html" || name == "collection.js" ||
         (skipText(name, at, "points_") && skipNumber(name, at) && skipText(name, at, ".js") &&
          at == name.size());
}

}  // namespace

std::string CollectionFolder::descriptorFile() const { return joinPath(root_, kSoapFileName); }

std::string CollectionFolder::jsonFile() const { return joinPath(root_, kJsonFileName); }

std::string CollectionFolder::pointCloudFile(uint32_t cs, uint32_t n) const {
  return joinPath(root_, "bin/" + pointCloudFileName(cs, n));
}

std::string CollectionFolder::thumbnailFile(std::size_t image) const {
  char number[32];
  std::snprintf(number, sizeof number, "%08zu", image);
  return joinPath(root_, std::string("thumbs/") + number + ".jpg");
}

std::string CollectionFolder::pointsPlyFile(std::size_t cs) const {
  return joinPath(root_, "ply/points_" + std::to_string(cs) + ".ply");
}

std::string CollectionFolder::camerasPlyFile(std::size_t cs) const {
  return joinPath(root_, "ply/cameras_" + std::to_string(cs) + ".ply");
}

std::string CollectionFolder::manifestFile() const { return joinPath(root_, kManifestFileName); }

std::string CollectionFolder::sumsFile() const { return joinPath(root_, kSumsFileName); }

std::string CollectionFolder::viewPageFile() const { return joinPath(root_, "view/index.html"); }

std::string CollectionFolder::viewCollectionFile() const {
  return joinPath(root_, "view/collection.js");
}

std::string CollectionFolder::viewPointsFile(std::size_t cs) const {
  return joinPath(root_, "view/points_" + std::to_string(cs) + ".js");
}

std::string CollectionFolder::thumbnailsFolder() const { return joinPath(root_, "thumbs"); }

std::string CollectionFolder::relativePath(const std::string& path) const {
  const std::string prefix = root_ + "/";
  return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

std::string CollectionFolder::pathOf(const std::string& relative) const {
  return joinPath(root_, relative);
}

std::vector<std::string> CollectionFolder::folders(bool withThumbnails, bool withPly,
                                                   bool withView) const {
  std::vector<std::string> folders = {root_, joinPath(root_, "bin"), joinPath(root_, "visualize"),
                                      joinPath(root_, "distort")};
  if (withThumbnails) folders.push_back(thumbnailsFolder());
  if (withPly) folders.push_back(joinPath(root_, "ply"));
  if (withView) folders.push_back(joinPath(root_, "view"));
  return folders;
}

std::vector<StoringFolder> CollectionFolder::storingFolders() const {
  return {{root_, isRootFileName},
          {joinPath(root_, "bin"), isPointCloudFileName},
          {thumbnailsFolder(), isThumbnailFileName},
          {joinPath(root_, "ply"), isPlyFileName},
          {joinPath(root_, "view"), isViewFileName}};
}
