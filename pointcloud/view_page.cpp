#include "pointcloud/view_page.h"

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <cmath>
#include <cstdint>
#include <thread>

#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/folder.h"
#include "base/workers.h"
#include "pointcloud/point_bytes.h"
#include "pointcloud/point_cloud_reader.h"

// The data files' format is written up in doc/view_data.md.

namespace {

namespace json = boost::json;

// Shown points a job takes: a multiple of three, so that each job's positions (six bytes a
// point) are base64 on their own.
constexpr std::size_t kChunkPoints = 3 * 65536;
// A 5-6-5 colour each: the colours the point-cloud files hold.
constexpr std::size_t kColourBins = 65536;
constexpr std::size_t kPaletteSize = 256;

// One job's share of a system's shown points, [first, end) of those shown.
struct Chunk {
  std::size_t first = 0, end = 0;
  std::array<float, 3> low{}, high{};  // of its finite points
  std::size_t finite = 0;              // its points with finite positions: those written
  std::size_t offset = 0;              // the finite points of the system's chunks before it
  std::string positions;               // base64 of its points' positions
};

// A system's shown points as the page's data holds them.
struct SystemPoints {
  const CoordSystem* system = nullptr;
  std::size_t total = 0, shown = 0, count = 0;  // count: the finite ones, written
  std::vector<std::size_t> cloudStarts;         // index of each cloud's first point, then total
  std::array<float, 3> low{}, high{};
  std::vector<uint16_t> colourBins;  // a point's 5-6-5 colour, in the written order
  std::vector<Chunk> chunks;
};

// Calls visit(point) for the shown points first to end, in order: shown point i is point
// i * total / shown of the system.
template <class Visit>
void forShownPoints(const SystemPoints& points, std::size_t first, std::size_t end, Visit visit) {
  const auto& starts = points.cloudStarts;
  std::size_t cloud = 0;
  for (std::size_t i = first; i < end; ++i) {
    const std::size_t index =
        points.shown == points.total
            ? i
            : static_cast<std::size_t>(static_cast<std::uint64_t>(i) * points.total / points.shown);
    if (i == first || index >= starts[cloud + 1])
      cloud = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), index) -
                                       starts.begin()) -
              1;
    visit(points.system->pointClouds[cloud].points[index - starts[cloud]]);
  }
}

bool isFinite(const Ogre::Vector3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Runs job(i) for i below count on at most `threads` threads, of the pool when given, else of
// their own, and waits for them.
template <class Job>
void runAll(std::size_t count, std::size_t threads, ThreadPool* pool, const Job& job) {
  if (count == 0) return;
  const std::size_t most = std::min(count, std::max<std::size_t>(threads, 1));
  Workers workers = pool ? Workers(*pool, most, count + 1) : Workers(most, count + 1);
  for (std::size_t i = 0; i < count; ++i) workers.give([&job, i] { job(i); });
  workers.finish();
}

void measureChunk(const SystemPoints& points, Chunk& chunk) {
  chunk.low.fill(INFINITY);
  chunk.high.fill(-INFINITY);
  forShownPoints(points, chunk.first, chunk.end, [&](const CloudPoint& point) {
    if (!isFinite(point.position)) return;
    ++chunk.finite;
    for (int a = 0; a < 3; ++a) {
      chunk.low[a] = std::min(chunk.low[a], point.position[a]);
      chunk.high[a] = std::max(chunk.high[a], point.position[a]);
    }
  });
}

uint16_t colourBin(const Ogre::ColourValue& colour) {
  const auto r = static_cast<unsigned char>(channel8(colour.r));
  const auto g = static_cast<unsigned char>(channel8(colour.g));
  const auto b = static_cast<unsigned char>(channel8(colour.b));
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// The 8-bit colour of a 5-6-5 value as the point-cloud reader widens it, so that a file's own
// colours come out exactly.
std::array<unsigned, 3> binColour(std::size_t bin) {
  return {static_cast<unsigned>((bin >> 11) * 255 / 31),
          static_cast<unsigned>(((bin >> 5) & 63) * 255 / 63),
          static_cast<unsigned>((bin & 31) * 255 / 31)};
}

// Each coordinate as a 16-bit step between the system's least and greatest, little-endian.
void quantizeChunk(SystemPoints& points, Chunk& chunk) {
  std::array<double, 3> scale{};
  for (int a = 0; a < 3; ++a) {
    const double extent = double(points.high[a]) - points.low[a];
    scale[a] = extent > 0 ? 65535.0 / extent : 0.0;
  }
  // The positions go to base64 a piece at a time, through a buffer that stays in the cache.
  constexpr std::size_t kPiecePoints = 2048;
  char bytes[6 * kPiecePoints];
  chunk.positions.reserve(chunk.finite * 8);
  std::size_t at = 0, inPiece = 0;
  forShownPoints(points, chunk.first, chunk.end, [&](const CloudPoint& point) {
    if (!isFinite(point.position)) return;
    for (int a = 0; a < 3; ++a) {
      const double step = (point.position[a] - double(points.low[a])) * scale[a];
      const auto q = static_cast<unsigned>(std::min(65535.0, std::max(0.0, step + 0.5)));
      bytes[6 * inPiece + 2 * a] = static_cast<char>(q & 0xFF);
      bytes[6 * inPiece + 2 * a + 1] = static_cast<char>(q >> 8);
    }
    points.colourBins[chunk.offset + at] = colourBin(point.colour);
    ++at;
    if (++inPiece == kPiecePoints) {
      appendBase64(bytes, sizeof bytes, chunk.positions);
      inPiece = 0;
    }
  });
  appendBase64(bytes, 6 * inPiece, chunk.positions);
}

// The palette (the most frequent colours, at most kPaletteSize) and, for each 5-6-5 value met,
// the entry nearest to it.
void choosePalette(const std::vector<uint32_t>& counts, std::string& palette,
                   std::vector<uint8_t>& entryOf) {
  std::vector<std::size_t> met;
  for (std::size_t bin = 0; bin < kColourBins; ++bin)
    if (counts[bin]) met.push_back(bin);
  const std::size_t kept = std::min(kPaletteSize, met.size());
  std::partial_sort(met.begin(), met.begin() + kept, met.end(), [&](std::size_t a, std::size_t b) {
    return counts[a] != counts[b] ? counts[a] > counts[b] : a < b;
  });
  entryOf.assign(kColourBins, 0);
  std::vector<std::array<unsigned, 3>> colours;
  for (std::size_t e = 0; e < kept; ++e) {
    colours.push_back(binColour(met[e]));
    for (unsigned c : colours.back()) palette += static_cast<char>(c);
    entryOf[met[e]] = static_cast<uint8_t>(e);
  }
  for (std::size_t i = kept; i < met.size(); ++i) {
    const std::array<unsigned, 3> colour = binColour(met[i]);
    int best = 0, bestDistance = 1 << 30;
    for (std::size_t e = 0; e < kept; ++e) {
      int distance = 0;
      for (int c = 0; c < 3; ++c) {
        const int d = int(colour[c]) - int(colours[e][c]);
        distance += d * d;
      }
      if (distance < bestDistance) bestDistance = distance, best = int(e);
    }
    entryOf[met[i]] = static_cast<uint8_t>(best);
  }
}

// view/points_<cs>.js: vantoraPoints(cs, {count, low, high, palette}, "<positions>", "<colours>").
void writePointsScript(const SystemPoints& points, std::size_t cs, const CollectionFolder& folder) {
  std::vector<uint32_t> counts(kColourBins, 0);
  for (uint16_t bin : points.colourBins) ++counts[bin];
  std::string palette;
  std::vector<uint8_t> entryOf;
  choosePalette(counts, palette, entryOf);
  std::string entries(points.count, '\0');
  for (std::size_t i = 0; i < points.count; ++i)
    entries[i] = static_cast<char>(entryOf[points.colourBins[i]]);
  const json::object head{{"count", points.count},
                          {"low", json::array(points.low.begin(), points.low.end())},
                          {"high", json::array(points.high.begin(), points.high.end())},
                          {"palette", base64(palette)}};
  AtomicFile file(folder.viewFolder(), viewPointsFileName(cs));
  const std::string text =
      "vantoraPoints(" + std::to_string(cs) + ", " + json::serialize(head) + ", \"";
  file.append(text.data(), text.size());
  for (const Chunk& chunk : points.chunks)
    file.append(chunk.positions.data(), chunk.positions.size());
  file.append("\", \"", 4);
  const std::string colours = base64(entries);
  file.append(colours.data(), colours.size());
  file.append("\");\n", 4);
  file.commit();
}

// The system's shown points split into chunks, and the index of each cloud's first point.
void planSystem(const CoordSystem& system, SystemPoints& points) {
  points.system = &system;
  points.cloudStarts.push_back(0);
  for (const PointCloud& cloud : system.pointClouds)
    points.cloudStarts.push_back(points.cloudStarts.back() + cloud.points.size());
  points.total = points.cloudStarts.back();
  points.shown = shownPoints(points.total);
  for (std::size_t first = 0; first < points.shown; first += kChunkPoints) {
    Chunk chunk;
    chunk.first = first;
    chunk.end = std::min(points.shown, first + kChunkPoints);
    points.chunks.push_back(std::move(chunk));
  }
}

// The bounds of the system's finite points and where each chunk's go.
void placeChunks(SystemPoints& points) {
  points.low.fill(INFINITY);
  points.high.fill(-INFINITY);
  for (Chunk& chunk : points.chunks) {
    chunk.offset = points.count;
    points.count += chunk.finite;
    for (int a = 0; a < 3; ++a) {
      points.low[a] = std::min(points.low[a], chunk.low[a]);
      points.high[a] = std::max(points.high[a], chunk.high[a]);
    }
  }
  if (points.count == 0) points.low.fill(0), points.high.fill(0);
  points.colourBins.resize(points.count);
}

// view/collection.js: vantoraCollection({...}), what the page shows besides the points.
std::string collectionScript(const Collection& collection, const CollectionFolder& folder,
                             const std::vector<std::size_t>& written,
                             const std::vector<FileError>& problems) {
  json::array images;
  for (std::size_t i = 0; i < collection.imageSet.images.size(); ++i) {
    const std::string thumbnail = folder.thumbnailFile(i);
    json::object image{{"url", collection.imageSet.images[i].url}};
    // The page stands in view/, beside thumbs/.
    if (entryKind(thumbnail) == EntryKind::regularFile)
      image["thumbnail"] = "../" + folder.relativePath(thumbnail);
    images.push_back(std::move(image));
  }
  json::array systems;
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs) {
    const CoordSystem& system = collection.coordSystems[cs];
    json::array cameras;
    for (const CameraInfo& camera : system.cameras)
      cameras.push_back(
          json::array{camera.position.x, camera.position.y, camera.position.z, camera.imageIndex});
    systems.push_back(json::object{{"points", countPoints(system)},
                                   {"shown", cs < written.size() ? written[cs] : 0},
                                   {"files", system.pointFileCount},
                                   {"cameras", std::move(cameras)}});
  }
  json::array lines;
  for (const FileError& problem : problems)
    lines.push_back(json::string(problem.path + ": " + problem.reason));
  const json::object data{{"identifier", collection.identifier},
                          {"images", std::move(images)},
                          {"systems", std::move(systems)},
                          {"problems", std::move(lines)}};
  return "vantoraCollection(" + json::serialize(data) + ");\n";
}

}  // namespace

std::size_t shownPoints(std::size_t total) {
  return total < kMaxViewPoints ? total : kMaxViewPoints;
}

std::size_t viewPageThreads() { return std::max(2u, std::thread::hardware_concurrency()) / 2; }

std::vector<std::size_t> writeViewPoints(const Collection& collection,
                                         const CollectionFolder& folder,
                                         const ViewThreads* threads) {
  // Millions of points: each system on a thread of its own, each of its steps in chunks on
  // several, so that the page costs the run little beside the download.
  std::vector<SystemPoints> systems(collection.coordSystems.size());
  folder.viewFolder();  // opened once, before the threads that write into it
  const std::size_t processors = viewPageThreads();
  const std::size_t perSystem =
      std::max<std::size_t>(1, processors / std::max<std::size_t>(1, systems.size()));
  ThreadPool* systemThreads = threads ? &threads->systems : nullptr;
  ThreadPool* chunkThreads = threads ? &threads->chunks : nullptr;
  runAll(systems.size(), processors, systemThreads, [&](std::size_t cs) {
    SystemPoints& points = systems[cs];
    planSystem(collection.coordSystems[cs], points);
    runAll(points.chunks.size(), perSystem, chunkThreads,
           [&](std::size_t i) { measureChunk(points, points.chunks[i]); });
    placeChunks(points);
    runAll(points.chunks.size(), perSystem, chunkThreads,
           [&](std::size_t i) { quantizeChunk(points, points.chunks[i]); });
    writePointsScript(points, cs, folder);
  });
  std::vector<std::size_t> written;
  for (const SystemPoints& points : systems) written.push_back(points.count);
  return written;
}

void writeViewIndex(const Collection& collection, const CollectionFolder& folder,
                    const std::vector<std::size_t>& written,
                    const std::vector<FileError>& problems) {
  writeFileAtomically(folder.viewFolder(), kViewCollectionFileName,
                      collectionScript(collection, folder, written, problems));
  writeFileAtomically(folder.viewFolder(), kViewPageFileName, kViewPageText);
}

void writeViewPage(const Collection& collection, const CollectionFolder& folder,
                   const std::vector<FileError>& problems) {
  writeViewIndex(collection, folder, writeViewPoints(collection, folder), problems);
}
