/*
 * Builds paths and file names as plain strings; just the existence check and the folder creation
 * touch the disk, and both let boost's filesystem_error pass to the caller.
 */
#include "collection/folder.h"

#include <boost/filesystem.hpp>
#include <cstdio>

const char* const kSoapFileName = "soap.xml";
const char* const kJsonFileName = "0.json";

std::string joinPath(const std::string& a, const std::string& b) { return a + "/" + b; }

bool pathExists(const std::string& path) {
  // symlink_status, so that a dangling link still counts as an existing entry.
  return boost::filesystem::exists(boost::filesystem::symlink_status(path));
}

bool makeDirectory(const std::string& path) {
  return boost::filesystem::create_directory(boost::filesystem::path(path));
}

std::string pointCloudFileName(uint32_t cs, uint32_t n) {
  return "bin/points_" + std::to_string(cs) + "_" + std::to_string(n) + ".bin";
}

std::string thumbnailFileName(std::size_t index) {
  char number[32];
  // The 8 is a minimum width: 123 gives 00000123, while 123456789 keeps its nine digits.
  std::snprintf(number, sizeof number, "%08zu", index);
  return std::string("thumbs/") + number + ".jpg";
}
