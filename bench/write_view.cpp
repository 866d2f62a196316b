// write-view: writes the viewer page of a made-up collection held in memory (default 5
// coordinate systems of 2,000,000 points each, 10,000,000 in all, 100 cameras each) into a
// folder, and reports the time the writing takes, best of ROUNDS. The folder is kept when named,
// so that a browser can open the page (bench/view_frames does).
//   write-view [SYSTEMS [POINTS_PER_SYSTEM [ROUNDS [FOLDER]]]]
#include <boost/filesystem.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "base/folder.h"
#include "collection/collection_folder.h"
#include "pointcloud/view_page.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A ground of points with a hill on it, coloured by height, and cameras on a ring above it.
void fillSystem(CoordSystem& system, std::size_t points, std::mt19937& random) {
  std::uniform_real_distribution<float> across(-10, 10);
  constexpr std::size_t kPerFile = 5000;
  system.pointFileCount = static_cast<uint32_t>((points + kPerFile - 1) / kPerFile);
  system.pointClouds.resize(system.pointFileCount);
  for (std::size_t i = 0; i < points; ++i) {
    CloudPoint point;
    const float x = across(random), y = across(random);
    const float z = 3.0f * std::exp(-(x * x + y * y) / 20.0f);
    point.position = Ogre::Vector3(x, y, z);
    point.colour = Ogre::ColourValue(0.3f + z / 5, 0.6f - z / 8, 0.2f);
    system.pointClouds[i / kPerFile].points.push_back(point);
  }
  for (int c = 0; c < 100; ++c) {
    CameraInfo camera;
    camera.position = Ogre::Vector3(14 * std::cos(c * 0.0628f), 14 * std::sin(c * 0.0628f), 5);
    camera.imageIndex = c;
    system.cameras.push_back(camera);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t systems = argc > 1 ? std::stoul(argv[1]) : 5;
  const std::size_t perSystem = argc > 2 ? std::stoul(argv[2]) : 2000000;
  const int rounds = argc > 3 ? std::stoi(argv[3]) : 3;
  namespace fs = boost::filesystem;
  const bool keep = argc > 4;
  const fs::path folder =
      fs::absolute(keep ? fs::path(argv[4])
                        : fs::temp_directory_path() / fs::unique_path("vantora-view-%%%%%%"));
  // Opened as a run opens a collection folder: by its name, in the folder that holds it.
  fs::create_directories(folder.parent_path());
  fs::current_path(folder.parent_path());
  CollectionFolder layout(folder.filename().string());
  const auto lock = layout.open(false, false, true);

  Collection collection("made-up");
  std::mt19937 random(1);
  collection.coordSystems.resize(systems);
  for (CoordSystem& system : collection.coordSystems) fillSystem(system, perSystem, random);
  collection.imageSet.images.resize(100, ImageInfo{"http://example.invalid/image.jpg", {0, 0}});

  double best = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    writeViewPage(collection, layout, {});
    best = std::min(best, secondsSince(start));
  }
  std::uintmax_t bytes = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder / "view"))
    bytes += fs::file_size(entry.path());
  std::printf("view of %zu points (%zu systems), %.1f MB written in %.3f s (best of %d)\n",
              systems * perSystem, systems, bytes / 1e6, best, rounds);
  std::printf("reproduce: build/write-view %zu %zu %d\n", systems, perSystem, rounds);
  if (!keep) fs::remove_all(folder);
  return 0;
}
