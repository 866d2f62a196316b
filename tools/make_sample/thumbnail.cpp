/*
 * Projects the points through a pinhole camera onto a painted sky and encodes the result as JPEG
 * in memory. A depth per pixel decides which point shows, so the order of the points matters only
 * between equal depths.
 */
#include "tools/make_sample/thumbnail.h"

#include <stb_image_write.h>

#include <limits>

namespace {

// The encoder may hand over its output in several pieces; context is the string that collects
// them.
void appendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<std::size_t>(size));
}

}  // namespace

std::string renderThumbnail(const SampleCamera& camera, const std::vector<PointRecord>& points,
                            int width, int height) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3));
  std::vector<float> depth(static_cast<std::size_t>(width * height),
                           std::numeric_limits<float>::max());
  for (int y = 0; y < height; ++y) {  // a sky that pales towards the horizon
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &pixels[static_cast<std::size_t>((y * width + x) * 3)];
      p[0] = static_cast<unsigned char>(120 + 100 * y / height);
      p[1] = static_cast<unsigned char>(160 + 70 * y / height);
      p[2] = 235;
    }
  }
  const Ogre::Quaternion toCamera = camera.orientation.Inverse();
  // The focal length is in image widths, so this is in pixels: 1.1 at width 160 gives 176.
  const float scale = static_cast<float>(camera.focal * width);
  for (const PointRecord& point : points) {
    Ogre::Vector3 v = toCamera * (Ogre::Vector3(point.x, point.y, point.z) - camera.position);
    // Visible points have negative z; the margin also keeps the divisions below away from zero.
    if (v.z > -0.1f) continue;
    int u = static_cast<int>(width / 2.0f + scale * v.x / -v.z);
    // Rows count downwards while the camera's y points up, hence the minus. At 160x120 and scale
    // 176, v = (1, 0.5, -10) lands on column 97, row 51.
    int w = static_cast<int>(height / 2.0f - scale * v.y / -v.z);
    unsigned char rgb[3] = {static_cast<unsigned char>((point.colour >> 11) * 255 / 31),
                            static_cast<unsigned char>(((point.colour >> 5) & 0x3F) * 255 / 63),
                            static_cast<unsigned char>((point.colour & 0x1F) * 255 / 31)};
    // Each point covers 2 by 2 pixels to help close gaps, and each pixel is clipped and
    // depth-tested by itself.
    for (int dy = 0; dy < 2; ++dy) {
      for (int dx = 0; dx < 2; ++dx) {
        int x = u + dx, y = w + dy;
        if (x < 0 || y < 0 || x >= width || y >= height) continue;
        std::size_t at = static_cast<std::size_t>(y * width + x);
        if (-v.z >= depth[at]) continue;
        depth[at] = -v.z;
        for (int c = 0; c < 3; ++c) pixels[at * 3 + static_cast<std::size_t>(c)] = rgb[c];
      }
    }
  }
  std::string jpeg;
  stbi_write_jpg_to_func(appendBytes, &jpeg, width, height, 3, pixels.data(), 85);
  return jpeg;
}
