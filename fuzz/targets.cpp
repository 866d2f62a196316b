#include "fuzz/targets.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "collection/descriptor_reader.h"
#include "collection/json_reader.h"
#include "http/response.h"
#include "manifest/manifest.h"
#include "pointcloud/point_cloud_reader.h"

namespace {

// A broken promise of the code under test: stop so that the fuzzer reports the input.
void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

void fuzzResponse(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::size_t piece = 1 + data[0] % 64;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t length = size - 1;
  ResponseParser parser;
  std::uint64_t body = 0;
  auto sink = [&](const char*, std::size_t n) { body += n; };
  for (std::size_t at = 0; at < length;) {
    const std::size_t offered = std::min(length, at + piece) - at;
    const std::size_t used = parser.feed(bytes + at, offered, sink);
    at += used;
    if (parser.phase() == ResponsePhase::failed) return;
    if (parser.phase() == ResponsePhase::complete) {
      require(used <= offered && body <= parser.bytesSeen());
      parser.reset();
      body = 0;
    } else {
      require(used == offered);  // an unfinished answer takes all it is given
    }
  }
  parser.end();
  require(parser.phase() == ResponsePhase::complete || parser.phase() == ResponsePhase::failed);
}

void fuzzPointCloud(const uint8_t* data, std::size_t size) {
  PointCloud cloud;
  const std::string rejected = decodePointCloud(data, size, cloud).error();
  require(cloud.points.size() * 14 <= size);
  require(rejected.empty() || (cloud.points.empty() && cloud.pairLists.empty()));
}

void fuzzCollectionJson(const uint8_t* data, std::size_t size) {
  Collection collection("id");
  // A refused answer is an expected outcome; anything thrown escapes and is reported.
  static_cast<void>(
      readCollectionJsonAnswer(collection, std::string(reinterpret_cast<const char*>(data), size)));
}

void fuzzDescriptor(const uint8_t* data, std::size_t size) {
  CollectionInfo info;
  static_cast<void>(readDescriptor(std::string(reinterpret_cast<const char*>(data), size), info));
}

void fuzzManifest(const uint8_t* data, std::size_t size) {
  Manifest manifest;
  if (!readManifest(std::string(reinterpret_cast<const char*>(data), size), manifest).ok()) return;
  const std::string text = manifestText(manifest);
  Manifest again;
  require(readManifest(text, again).ok() && manifestText(again) == text);
  // No path it reads leaves the folder: none is absolute, and no part of one is "." or "..".
  for (const ManifestFile& file : again.files) {
    const std::string path = "/" + file.path + "/";
    require(file.path[0] != '/' && path.find("/../") == std::string::npos &&
            path.find("/./") == std::string::npos && path.find("//") == std::string::npos);
  }
}
