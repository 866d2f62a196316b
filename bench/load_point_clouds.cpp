// load-point-clouds: decodes the point-cloud files of a made-up collection (default 50 files of
// 20,000 points: 1,000,000 points) and reports the decoding rate beside the rate of merely
// reading the same files into memory.
//   load-point-clouds [FILES [POINTS_PER_FILE [ROUNDS]]]
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "base/atomic_file.h"
#include "collection/collection_folder.h"
#include "pointcloud/point_cloud_reader.h"
#include "pointcloud/point_cloud_writer.h"

namespace {

// The steady clock is not moved by changes to the system time, so a span cannot come out negative.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t files = argc > 1 ? static_cast<uint32_t>(std::stoul(argv[1])) : 50;
  std::size_t perFile = argc > 2 ? std::stoul(argv[2]) : 20000;
  int rounds = argc > 3 ? std::stoi(argv[3]) : 5;
  namespace fs = boost::filesystem;
  // unique_path() puts a random hexadecimal digit in place of each percent sign, which keeps runs
  // side by side apart.
  const std::string folder =
      (fs::temp_directory_path() / fs::unique_path("vantora-bench-%%%%%%")).string();
  // bin/ is made by hand because open() is not called on the layout, and the point-cloud paths
  // lead into it.
  fs::create_directories(folder + "/bin");
  const CollectionFolder layout(folder);

  // The fixed seed gives every run the same sequence of random numbers, so runs of the same size
  // can be compared.
  std::mt19937 random(1);
  std::uniform_real_distribution<float> coordinate(-10, 10);
  std::uintmax_t bytes = 0;
  for (uint32_t n = 0; n < files; ++n) {
    std::vector<PointRecord> points(perFile);
    // Braced values are evaluated left to right, so the draws for a point keep their order; the
    // last keeps only the low 16 bits of its number.
    for (PointRecord& p : points)
      p = {coordinate(random), coordinate(random), coordinate(random),
           static_cast<uint16_t>(random())};
    std::string file = encodePointCloud({{{1, 2}}}, points);
    bytes += file.size();
    writeFileAtPath(layout.pointCloudFile(0, n), file);
  }

  // Start values far above any real time, so the first round replaces them; later rounds only
  // lower them.
  double bestRead = 1e9, bestDecode = 1e9;
  // Summed from both passes and printed, so that the work has a result that is used.
  std::size_t checksum = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (uint32_t n = 0; n < files; ++n) {
      std::ifstream in(layout.pointCloudFile(0, n), std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      checksum += content.size();
    }
    bestRead = std::min(bestRead, secondsSince(start));

    // Each round decodes into a fresh collection. No JSON is read here, so the file count is set
    // by hand, and the clock restarts only after this preparation.
    Collection collection(folder);
    collection.coordSystems.resize(1);
    collection.coordSystems[0].pointFileCount = files;
    start = std::chrono::steady_clock::now();
    loadPointClouds(collection, layout);
    bestDecode = std::min(bestDecode, secondsSince(start));
    checksum += countPoints(collection, 0);
  }
  fs::remove_all(folder);
  double mb = static_cast<double>(bytes) / 1e6;
  std::printf("%u files, %zu points, %.1f MB; best of %d rounds (checksum %zu)\n", files,
              files * perFile, mb, rounds, checksum);
  std::printf("read into memory: %.1f MB/s\n", mb / bestRead);
  // The last figure is read time over decode time: 0.1 s to read and 0.4 s to decode give 0.25.
  std::printf("decode (loadPointClouds): %.1f MB/s, %.1f Mpoints/s, %.2f of the reading rate\n",
              mb / bestDecode, static_cast<double>(files * perFile) / bestDecode / 1e6,
              bestRead / bestDecode);
  std::printf("reproduce: build/load-point-clouds %u %zu %d\n", files, perFile, rounds);
  return 0;
}
