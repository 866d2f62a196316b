#include "collection/collection_folder.h"

#include <cstdio>

#include "collection/folder.h"

const char* const kSoapFileName = "soap.xml";
const char* const kJsonFileName = "0.json";

std::string pointCloudFileName(uint32_t cs, uint32_t n) {
  return "points_" + std::to_string(cs) + "_" + std::to_string(n) + ".bin";
}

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

std::vector<std::string> CollectionFolder::folders(bool withThumbnails, bool withPly) const {
  std::vector<std::string> folders = {root_, joinPath(root_, "bin"), joinPath(root_, "visualize"),
                                      joinPath(root_, "distort")};
  if (withThumbnails) folders.push_back(joinPath(root_, "thumbs"));
  if (withPly) folders.push_back(joinPath(root_, "ply"));
  return folders;
}
