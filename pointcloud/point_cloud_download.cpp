#include "pointcloud/point_cloud_download.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "pointcloud/ply_export.h"
#include "pointcloud/point_cloud_reader.h"

namespace {

// The index of each coordinate system's first file among the collection's files in scan order.
std::vector<std::uint32_t> firstFiles(const Collection& collection) {
  std::vector<std::uint32_t> firsts;
  std::uint32_t count = 0;
  for (const CoordSystem& system : collection.coordSystems) {
    firsts.push_back(count);
    count += system.pointFileCount;
  }
  return firsts;
}

// The coordinate system and the file number of the collection's file `index` in scan order.
std::pair<uint32_t, uint32_t> fileAt(const std::vector<std::uint32_t>& firsts, std::size_t index) {
  // A system without files has the first index of the next: the last with that first holds it.
  const auto system = std::upper_bound(firsts.begin(), firsts.end(), index) - firsts.begin() - 1;
  return {static_cast<uint32_t>(system), static_cast<uint32_t>(index - firsts[system])};
}

// The kind of the files of one of the collections fetched together.
std::uint32_t kindOf(FileKind kind, RequestsFor those) {
  return static_cast<std::uint32_t>(those.collection * kFileKinds + static_cast<std::size_t>(kind));
}

}  // namespace

void addPointCloudRequests(const Collection& collection, const CollectionFolder& folder,
                           std::vector<FetchRequest>& requests, BackgroundDecoder* decoder,
                           RequestsFor those) {
  // Held once for all the files under it, however long it is, and so are the check and the
  // decoder's call: each request only says which file it is.
  auto group = std::make_shared<FetchGroup>();
  group->urlBase = collection.info.collectionRoot;
  group->folder = folder.binFolder();
  auto hooks = std::make_shared<FetchHooks>();
  // An answer the reader would reject is not stored: the next run asks for it again.
  hooks->check = [](std::size_t, const std::string& body) { return pointCloudProblem(body); };
  if (decoder)
    hooks->stored = [decoder, firsts = firstFiles(collection)](
                        std::size_t index, std::string& bytes,
                        const std::shared_ptr<const StoredDigest>&) {
      const auto [system, n] = fileAt(firsts, index);
      decoder->decode(system, n, bytes);
    };
  group->hooks = std::move(hooks);
  group->maxBytes = kMaxPointCloudFileBytes;
  group->kind = kindOf(FileKind::pointCloud, those);
  group->digest = those.digests;
  std::uint32_t index = 0;
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs) {
    const uint32_t system = static_cast<uint32_t>(cs);
    for (uint32_t n = 0; n < collection.coordSystems[cs].pointFileCount; ++n) {
      // The same name under the root URL and in bin/.
      const std::string name = pointCloudFileName(system, n);
      requests.emplace_back(group, name, name, index++);
    }
  }
}

PlaceOf pointCloudPlaces(const Collection& collection, const CollectionFolder& folder) {
  return [root = collection.info.collectionRoot, bin = folder.binFolder(),
          firsts = firstFiles(collection)](std::uint32_t index) {
    const auto [system, n] = fileAt(firsts, index);
    const std::string name = pointCloudFileName(system, n);
    return FilePlace{bin->pathOf(name), root + name};
  };
}

std::vector<FetchRequest> thumbnailRequests(const ImageSet& imageSet,
                                            const CollectionFolder& folder, RequestsFor those) {
  auto group = std::make_shared<FetchGroup>();
  group->folder = folder.thumbsFolder();
  group->maxBytes = kMaxThumbnailBytes;
  group->kind = kindOf(FileKind::thumbnail, those);
  group->digest = those.digests;
  std::vector<FetchRequest> requests;
  for (std::size_t i = 0; i < imageSet.images.size(); ++i)
    requests.emplace_back(group, imageSet.images[i].url, thumbnailFileName(i),
                          static_cast<std::uint32_t>(i));
  return requests;
}

// The URLs are read from the collection, which outlives what became of its files: a missing
// thumbnail's line is made from its index, with no copy of a million URLs beside the model.
PlaceOf thumbnailPlaces(const ImageSet& imageSet, const CollectionFolder& folder) {
  return [&imageSet, thumbs = folder.thumbsFolder()](std::uint32_t index) {
    return FilePlace{thumbs->pathOf(thumbnailFileName(index)), imageSet.images.at(index).url};
  };
}

std::vector<std::string> thumbnailFiles(const ImageSet& imageSet, const CollectionFolder& folder) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < imageSet.images.size(); ++i) files.push_back(folder.thumbnailFile(i));
  return files;
}

// The paths alone, without the requests' URLs: a run's end lists thousands of them.
std::vector<std::string> collectionFilePaths(const Collection& collection,
                                             const CollectionFolder& folder, bool withThumbnails,
                                             bool withPly) {
  std::vector<std::string> files = {folder.descriptorFile(), folder.jsonFile()};
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs)
    for (uint32_t n = 0; n < collection.coordSystems[cs].pointFileCount; ++n)
      files.push_back(folder.pointCloudFile(static_cast<uint32_t>(cs), n));
  if (withThumbnails)
    for (std::string& file : thumbnailFiles(collection.imageSet, folder))
      files.push_back(std::move(file));
  if (withPly)
    for (std::string& file : plyFiles(collection, folder)) files.push_back(std::move(file));
  return files;
}

CollectionFiles downloadCollectionFiles(HttpClient& client, Collection& collection,
                                        const CollectionFolder& folder, bool withThumbnails,
                                        const FetchProgress& progress, bool withDigests) {
  return std::move(downloadFilesOfCollections(client, {{&collection, &folder}}, withThumbnails,
                                              progress, withDigests)[0]);
}

std::vector<CollectionFiles> downloadFilesOfCollections(
    HttpClient& client, const std::vector<CollectionFilesFetch>& fetches, bool withThumbnails,
    const FetchProgress& progress, bool withDigests, const std::unordered_set<std::string>* again,
    ThreadPool* decoding) {
  std::vector<PointCloudsRead> read(fetches.size());
  std::vector<std::vector<KindOfFiles>> fetched(fetches.size());
  {
    std::vector<std::unique_ptr<BackgroundDecoder>> decoders;
    std::vector<FetchRequest> requests;
    std::vector<PlaceOf> places;
    std::size_t files = 0;
    for (const CollectionFilesFetch& fetch : fetches) {
      for (const CoordSystem& system : fetch.collection->coordSystems)
        files += system.pointFileCount;
      if (withThumbnails) files += fetch.collection->imageSet.images.size();
    }
    requests.reserve(files);
    for (std::size_t c = 0; c < fetches.size(); ++c) {
      Collection& collection = *fetches[c].collection;
      // The entries are made as the first file arrives, or after the fetch: a million of them
      // need not stand beside the million requests of a collection none of whose files arrive.
      for (CoordSystem& system : collection.coordSystems) {
        std::vector<PointCloud>().swap(system.pointClouds);
        read[c].emplace_back(system.pointFileCount, 0);
      }
      decoders.push_back(std::make_unique<BackgroundDecoder>(
          collection, read[c], BackgroundDecoder::kMaxQueuedBytes, fetches[c].whenPointsRead,
          fetches[c].points, decoding));
      // Each collection's files are kinds of their own, so that what is missing goes back to it.
      const RequestsFor those{c, withDigests};
      addPointCloudRequests(collection, *fetches[c].folder, requests, decoders.back().get(), those);
      places.push_back(pointCloudPlaces(collection, *fetches[c].folder));
      places.push_back(withThumbnails ? thumbnailPlaces(collection.imageSet, *fetches[c].folder)
                                      : nullptr);
      if (withThumbnails)
        for (FetchRequest& thumbnail :
             thumbnailRequests(collection.imageSet, *fetches[c].folder, those))
          requests.push_back(std::move(thumbnail));
    }
    std::vector<KindOfFiles> byKind =
        fetchMissingFiles(client, std::move(requests), places, progress, again);
    for (std::size_t c = 0; c < fetches.size(); ++c) {
      for (std::size_t kind = 0; kind < kFileKinds; ++kind)
        fetched[c].push_back(std::move(byKind[c * kFileKinds + kind]));
      // A file the fetch could not store is not there: the read-back need not look for it.
      const std::vector<std::uint32_t> firsts = firstFiles(*fetches[c].collection);
      const MissingFiles& missing =
          fetched[c][static_cast<std::size_t>(FileKind::pointCloud)].missing;
      for (std::size_t i = 0; i < missing.size(); ++i) {
        const auto [system, n] = fileAt(firsts, missing.index(i));
        read[c][system][n] = 1;
      }
    }
    for (std::unique_ptr<BackgroundDecoder>& decoder : decoders) decoder->finish();
  }
  std::vector<CollectionFiles> files(fetches.size());
  for (std::size_t c = 0; c < fetches.size(); ++c) {
    sizePointClouds(*fetches[c].collection);
    files[c].rejected =
        loadPointClouds(*fetches[c].collection, *fetches[c].folder, &read[c], fetches[c].points);
    KindOfFiles& pointClouds = fetched[c][static_cast<std::size_t>(FileKind::pointCloud)];
    KindOfFiles& thumbnails = fetched[c][static_cast<std::size_t>(FileKind::thumbnail)];
    files[c].pointClouds = std::move(pointClouds.missing);
    files[c].thumbnails = std::move(thumbnails.missing);
    files[c].stored = std::move(pointClouds.stored);
    files[c].stored.insert(files[c].stored.end(), thumbnails.stored.begin(),
                           thumbnails.stored.end());
  }
  return files;
}
