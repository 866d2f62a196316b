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

struct CollectionInfo {
  bool resultOk = false;
  int32_t collectionKind = 1;
  std::string dzcUrl;
  std::string jsonUrl;
  std::string collectionRoot;
  std::string privacyLevel;
};

struct ImageInfo {
  std::string url;
  int32_t dValues[2] = {0, 0};
};

struct ImageSet {
  double headerValue = 0.0;
  std::vector<ImageInfo> images;
};

struct CameraInfo {
  Ogre::Quaternion orientation = Ogre::Quaternion::IDENTITY;
  Ogre::Vector3 position = Ogre::Vector3::ZERO;
  float jValue8 = 0.0f;
  float fValues[2] = {0.0f, 0.0f};
  float jValue7 = 0.0f;
  int32_t imageIndex = 0;
};

struct CloudPoint {
  Ogre::ColourValue colour = Ogre::ColourValue::Black;
  Ogre::Vector3 position = Ogre::Vector3::ZERO;
};

struct PointCloud {
  std::vector<CloudPoint> points;
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> pairLists;
};

struct CoordSystem {
  uint32_t pointFileCount = 0;
  std::vector<CameraInfo> cameras;
  std::vector<PointCloud> pointClouds;
};

struct Collection {
  explicit Collection(std::string id) : identifier(std::move(id)) {}

  std::string identifier;
  CollectionInfo info;
  ImageSet imageSet;
  std::vector<CoordSystem> coordSystems;
};
