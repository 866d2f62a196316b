// A small synthetic scene standing in for a real reconstruction: points on the surfaces of a
// ground, a box and a ball, and cameras on a ring around it looking at its middle.
#pragma once

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pointcloud/point_cloud_writer.h"

struct SampleCamera {
  int32_t imageIndex;
  Ogre::Vector3 position;
  Ogre::Quaternion orientation;  // unit, w >= 0; the camera looks along its local -Z
  double focal;                  // in image widths
};

// `count` points on the scene's surfaces around `centre`, coloured by surface with shading.
std::vector<PointRecord> samplePoints(std::mt19937_64& random, const Ogre::Vector3& centre,
                                      std::size_t count);

// Camera `k` of `total` on the ring around `centre`, for image `imageIndex`.
SampleCamera sampleCamera(std::mt19937_64& random, const Ogre::Vector3& centre, std::size_t k,
                          std::size_t total, int32_t imageIndex);
