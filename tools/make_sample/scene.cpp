/*
 * Draws random points on three simple surfaces and places cameras around them. Each surface
 * function works about the origin and returns a point already shaded from its normal; samplePoints
 * picks among them and then moves the point to the centre, which leaves the normals valid. All
 * draws advance the caller's one generator, so adding or reordering a draw changes everything that
 * follows for the same seed.
 */
#include "tools/make_sample/scene.h"

#include <algorithm>
#include <cmath>

namespace {

double uniform(std::mt19937_64& random, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(random);
}

// A base colour, shaded by how much the surface faces the light, with a little noise.
uint16_t shade(std::mt19937_64& random, const Ogre::Vector3& base, const Ogre::Vector3& normal) {
  static const Ogre::Vector3 light = Ogre::Vector3(0.4f, 0.3f, 1.0f).normalisedCopy();
  // A surface turned away from the light keeps 0.35 of its colour, one facing it gets all of it;
  // the ground, whose normal meets the light at a cosine of 0.894, gets about 0.93.
  double lit = 0.35 + 0.65 * std::max(0.0f, normal.dotProduct(light));
  auto channel = [&](float value) {
    double v = value * lit + uniform(random, -0.05, 0.05);
    return static_cast<unsigned>(std::clamp(v, 0.0, 1.0) * 255.0);
  };
  return colour565(channel(base.x), channel(base.y), channel(base.z));
}

PointRecord onGround(std::mt19937_64& random) {
  Ogre::Vector3 p(static_cast<float>(uniform(random, -10, 10)),
                  static_cast<float>(uniform(random, -10, 10)), 0.0f);
  // Tiles are 2 units wide. floor keeps those on either side of zero apart, where truncation would
  // merge them. A negative odd sum leaves -1, which still counts as true: (-1, 1) gives -1 + 0.
  bool tile = (static_cast<int>(std::floor(p.x / 2)) + static_cast<int>(std::floor(p.y / 2))) % 2;
  Ogre::Vector3 base = tile ? Ogre::Vector3(0.45f, 0.55f, 0.3f) : Ogre::Vector3(0.55f, 0.5f, 0.35f);
  return {p.x, p.y, p.z, shade(random, base, Ogre::Vector3::UNIT_Z)};
}

PointRecord onBox(std::mt19937_64& random) {
  // The five faces are all 4 by 4, so an equal chance for each spreads the points evenly.
  int face = std::uniform_int_distribution<int>(0, 4)(random);  // no bottom face
  double a = uniform(random, -2, 2), b = uniform(random, 0, 4);
  Ogre::Vector3 p, n;
  switch (face) {
    case 0:
      p = {2, float(a), float(b)};
      n = Ogre::Vector3::UNIT_X;
      break;
    case 1:
      p = {-2, float(a), float(b)};
      n = Ogre::Vector3::NEGATIVE_UNIT_X;
      break;
    case 2:
      p = {float(a), 2, float(b)};
      n = Ogre::Vector3::UNIT_Y;
      break;
    case 3:
      p = {float(a), -2, float(b)};
      n = Ogre::Vector3::NEGATIVE_UNIT_Y;
      break;
    default:
      p = {float(a), float(uniform(random, -2, 2)), 4};
      n = Ogre::Vector3::UNIT_Z;
      break;
  }
  return {p.x, p.y, p.z, shade(random, Ogre::Vector3(0.8f, 0.25f, 0.2f), n)};
}

PointRecord onBall(std::mt19937_64& random) {
  // Uniform height and angle cover a sphere evenly, with no crowding at the poles.
  double z = uniform(random, -1, 1), angle = uniform(random, 0, 2 * M_PI);
  double r = std::sqrt(1 - z * z);
  Ogre::Vector3 n(static_cast<float>(r * std::cos(angle)), static_cast<float>(r * std::sin(angle)),
                  static_cast<float>(z));
  // With radius 2 and its middle at height 2, the ball just touches the ground.
  Ogre::Vector3 p = Ogre::Vector3(5, 3, 2) + 2.0f * n;
  return {p.x, p.y, p.z, shade(random, Ogre::Vector3(0.2f, 0.35f, 0.85f), n)};
}

}  // namespace

std::vector<PointRecord> samplePoints(std::mt19937_64& random, const Ogre::Vector3& centre,
                                      std::size_t count) {
  std::vector<PointRecord> points;
  points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // About half the points fall on the ground, three tenths on the box and a fifth on the ball.
    double pick = uniform(random, 0, 1);
    PointRecord p = pick < 0.5 ? onGround(random) : pick < 0.8 ? onBox(random) : onBall(random);
    p.x += centre.x;
    p.y += centre.y;
    p.z += centre.z;
    points.push_back(p);
  }
  return points;
}

SampleCamera sampleCamera(std::mt19937_64& random, const Ogre::Vector3& centre, std::size_t k,
                          std::size_t total, int32_t imageIndex) {
  // The jitter is at most a fifth of a step, so cameras keep their order round the ring: with 4 in
  // total, camera 1 lies between 72 and 108 degrees.
  double angle = 2 * M_PI * (static_cast<double>(k) + uniform(random, -0.2, 0.2)) /
                 static_cast<double>(std::max<std::size_t>(total, 1));
  double radius = uniform(random, 13, 17);
  Ogre::Vector3 position = centre + Ogre::Vector3(static_cast<float>(radius * std::cos(angle)),
                                                  static_cast<float>(radius * std::sin(angle)),
                                                  static_cast<float>(uniform(random, 3, 7)));
  Ogre::Vector3 forward = (centre + Ogre::Vector3(0, 0, 1) - position).normalisedCopy();
  // The camera stands at least 13 units out horizontally, so forward is never vertical and this
  // product never vanishes.
  Ogre::Vector3 right = forward.crossProduct(Ogre::Vector3::UNIT_Z).normalisedCopy();
  Ogre::Vector3 up = right.crossProduct(forward);
  Ogre::Quaternion orientation(right, up, -forward);
  orientation.normalise();
  // q and -q are the same rotation; choosing w >= 0 lets the JSON omit w.
  if (orientation.w < 0) orientation = -orientation;
  return {imageIndex, position, orientation, uniform(random, 0.9, 1.3)};
}
