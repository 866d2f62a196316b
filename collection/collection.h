// The in-memory model of one collection: plain records owned by value by the lists that hold them
// and related only by position numbers (image i, coordinate system cs, point-cloud file n).
#pragma once

#include <OgreColourValue.h>
#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The descriptor's fields (soap.xml).
struct CollectionInfo {
  bool resultOk = false;       // Result is exactly "OK"
  int32_t collectionKind = 1;  // 0 when CollectionType is exactly "Synth", else 1
  std::string dzcUrl;
  std::string jsonUrl;         // absolute URL of the collection JSON
  std::string collectionRoot;  // URL prefix of the point-cloud files, as given (ends in "/")
  std::string privacyLevel;
};

struct ImageInfo {
  std::string url;              // the image's "u": where its thumbnail comes from, as given
  int32_t dValues[2] = {0, 0};  // "d" elements 0 and 1
};

struct ImageSet {
  double headerValue = 0.0;  // "_json_synth"
  std::vector<ImageInfo> images;
};

// A camera of a coordinate system, from its "j" and "f" arrays.
struct CameraInfo {
  Ogre::Quaternion orientation = Ogre::Quaternion::IDENTITY;  // x, y, z = j[4..6], w of unit length
  Ogre::Vector3 position = Ogre::Vector3::ZERO;               // j[1..3]
  float jValue8 = 0.0f;
  float fValues[2] = {0.0f, 0.0f};
  float jValue7 = 0.0f;
  int32_t imageIndex = 0;  // j[0]: the image the camera took
};

struct CloudPoint {
  Ogre::ColourValue colour = Ogre::ColourValue::Black;  // from 5-6-5, alpha 1
  Ogre::Vector3 position = Ogre::Vector3::ZERO;
};

// The content of one point-cloud file, or, when nothing is written from it, only how many points
// it holds: a large collection's points would otherwise be held for its whole run.
struct PointCloud {
  std::vector<CloudPoint> points;
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> pairLists;  // the file's first section
  uint32_t pointsLetGo = 0;  // the file's points that were counted and not kept
};

struct CoordSystem {
  uint32_t pointFileCount = 0;  // "k" element 1, at most kMaxPointFiles; 0 without "k"
  std::vector<CameraInfo> cameras;
  std::vector<PointCloud> pointClouds;  // once read: pointFileCount entries, entry n from file n
};

struct Collection {
  explicit Collection(std::string id) : identifier(std::move(id)) {}

  std::string identifier;  // from the viewer URL; names the entry of 0.json (and the folder)
  CollectionInfo info;
  ImageSet imageSet;
  std::vector<CoordSystem> coordSystems;
};
