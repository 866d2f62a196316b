// make-sample: writes a sample collection as a static web tree, for a local server to stand in
// for the service.
//   make-sample --out DIR --base http://127.0.0.1:PORT [--seed N] [--files 20,8,2]
//               [--points 5000] [--images 300] [--thumb 160x120]
// Writes DIR/vantoraws/VantoraService.asmx and DIR/vantoraws/<id>.xml (the descriptor answer:
// samples made into one tree with different seeds are told apart by the service call),
// DIR/data/<id>/0.json, DIR/data/<id>/bin/points_<cs>_<n>.bin, DIR/data/<id>/thumbs/<%08d>.jpg, and
// DIR/id and DIR/summary.txt (the collection id and the summary the downloader should print).
#include <boost/filesystem.hpp>
#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>

#include "base/atomic_file.h"
#include "base/folder.h"
#include "collection/collection_folder.h"
#include "tools/make_sample/sample_files.h"
#include "tools/make_sample/thumbnail.h"

namespace {

struct Options {
  std::string out, base;
  uint64_t seed = 1;
  std::vector<std::size_t> files = {20, 8, 2};
  std::size_t points = 5000;
  std::size_t images = 300;
  int thumbWidth = 160, thumbHeight = 120;
};

std::vector<std::size_t> numberList(const std::string& text) {
  std::vector<std::size_t> numbers;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = std::min(text.find(',', start), text.size());
    numbers.push_back(std::stoul(text.substr(start, comma - start)));
    start = comma + 1;
  }
  return numbers;
}

Options parseOptions(int argc, char** argv) {
  std::map<std::string, std::string> values;
  for (int i = 1; i + 1 < argc; i += 2) values[argv[i]] = argv[i + 1];
  Options o;
  o.out = values["--out"];
  o.base = values["--base"];
  if (o.out.empty() || o.base.empty()) throw std::runtime_error("--out and --base are required");
  if (values.count("--seed")) o.seed = std::stoull(values["--seed"]);
  if (values.count("--files")) o.files = numberList(values["--files"]);
  if (values.count("--points")) o.points = std::stoul(values["--points"]);
  if (values.count("--images")) o.images = std::stoul(values["--images"]);
  if (values.count("--thumb") &&
      std::sscanf(values["--thumb"].c_str(), "%dx%d", &o.thumbWidth, &o.thumbHeight) != 2)
    throw std::runtime_error("--thumb takes WIDTHxHEIGHT");
  return o;
}

std::string identifierFor(std::mt19937_64& random) {
  uint64_t a = random(), b = random();
  char text[40];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                static_cast<unsigned>(b >> 48),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return text;
}

// Images go to the systems in proportion to their file counts, at least one each.
std::vector<std::size_t> camerasPerSystem(const Options& o) {
  std::size_t totalFiles = 0;
  for (std::size_t f : o.files) totalFiles += f;
  std::vector<std::size_t> counts;
  std::size_t given = 0;
  for (std::size_t cs = 0; cs < o.files.size(); ++cs) {
    std::size_t share = cs + 1 == o.files.size()
                            ? o.images - std::min(given, o.images)
                            : o.images * o.files[cs] / std::max<std::size_t>(totalFiles, 1);
    share = std::min(std::max<std::size_t>(share, 1), o.images - std::min(given, o.images));
    counts.push_back(share);
    given += share;
  }
  return counts;
}

void writeSample(const Options& o) {
  namespace fs = boost::filesystem;
  std::mt19937_64 random(o.seed);
  SampleCollection sample;
  sample.id = identifierFor(random);
  sample.base = o.base;
  sample.imageCount = o.images;
  const std::string dir = joinPath(o.out, collectionPath(sample));
  const CollectionFolder served(dir);  // laid out as a download of it would be
  fs::create_directories(dir + "/bin");
  fs::create_directories(dir + "/thumbs");
  fs::create_directories(o.out + "/vantoraws");

  std::vector<std::size_t> cameraCounts = camerasPerSystem(o);
  int32_t nextImage = 0;
  for (std::size_t cs = 0; cs < o.files.size(); ++cs) {
    SampleSystem system;
    system.fileCount = o.files[cs];
    Ogre::Vector3 centre(static_cast<float>(cs) * 60.0f, 0, 0);
    std::vector<PointRecord> seen;  // what the thumbnails show: a share of every file
    for (std::size_t n = 0; n < system.fileCount; ++n) {
      std::vector<PointRecord> points = samplePoints(random, centre, o.points);
      PairList observations;
      for (std::size_t j = 0; j < points.size(); j += 10)
        observations.push_back(
            {static_cast<uint32_t>(j),
             static_cast<uint32_t>(random() % std::max<std::size_t>(o.images, 1))});
      writeFileAtPath(served.pointCloudFile(static_cast<uint32_t>(cs), static_cast<uint32_t>(n)),
                      encodePointCloud({observations}, points));
      system.pointCount += points.size();
      std::size_t step = std::max<std::size_t>(1, points.size() * system.fileCount / 20000);
      for (std::size_t j = 0; j < points.size(); j += step) seen.push_back(points[j]);
    }
    for (std::size_t k = 0; k < cameraCounts[cs]; ++k) {
      SampleCamera camera = sampleCamera(random, centre, k, cameraCounts[cs], nextImage++);
      writeFileAtPath(served.thumbnailFile(static_cast<std::size_t>(camera.imageIndex)),
                      renderThumbnail(camera, seen, o.thumbWidth, o.thumbHeight));
      system.cameras.push_back(camera);
    }
    sample.systems.push_back(system);
  }
  writeFileAtPath(served.jsonFile(), collectionJson(sample));
  // The tree's only descriptor, and this collection's among those of several in one tree.
  writeFileAtPath(o.out + "/vantoraws/VantoraService.asmx", descriptorAnswer(sample));
  writeFileAtPath(o.out + "/vantoraws/" + sample.id + ".xml", descriptorAnswer(sample));
  writeFileAtPath(o.out + "/id", sample.id + "\n");
  writeFileAtPath(o.out + "/summary.txt", expectedSummary(sample));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    writeSample(parseOptions(argc, argv));
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "make-sample: " << error.what() << std::endl;
    return 1;
  }
}
