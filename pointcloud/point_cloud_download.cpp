#include "pointcloud/point_cloud_download.h"

#include <iterator>
#include <memory>

#include "pointcloud/ply_export.h"
#include "pointcloud/point_cloud_reader.h"

std::vector<FetchRequest> pointCloudRequests(const Collection& collection,
                                             const CollectionFolder& folder,
                                             BackgroundDecoder* decoder) {
  std::vector<FetchRequest> requests;
  // Held once for all the files under it, however long it is.
  const auto root = std::make_shared<const std::string>(collection.info.collectionRoot);
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs) {
    const uint32_t system = static_cast<uint32_t>(cs);
    for (uint32_t n = 0; n < collection.coordSystems[cs].pointFileCount; ++n) {
      FetchRequest request(root, pointCloudFileName(system, n), folder.pointCloudFile(system, n));
      // An answer the reader would reject is not stored: the next run asks for it again.
      request.check = pointCloudProblem;
      request.maxBytes = kMaxPointCloudFileBytes;
      if (decoder)
        request.stored = [decoder, system, n](std::string& bytes) {
          decoder->decode(system, n, bytes);
        };
      request.kind = static_cast<std::size_t>(FileKind::pointCloud);
      requests.push_back(std::move(request));
    }
  }
  return requests;
}

std::vector<FetchRequest> thumbnailRequests(const ImageSet& imageSet,
                                            const CollectionFolder& folder) {
  std::vector<FetchRequest> requests;
  const std::vector<std::string> files = thumbnailFiles(imageSet, folder);
  for (std::size_t i = 0; i < imageSet.images.size(); ++i) {
    requests.emplace_back(imageSet.images[i].url, files[i]);
    requests.back().kind = static_cast<std::size_t>(FileKind::thumbnail);
    requests.back().maxBytes = kMaxThumbnailBytes;
  }
  return requests;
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
    const FetchProgress& progress, bool withDigests, const std::unordered_set<std::string>* again) {
  std::vector<PointCloudsRead> read(fetches.size());
  std::vector<std::vector<KindOfFiles>> fetched(fetches.size());
  {
    std::vector<std::unique_ptr<BackgroundDecoder>> decoders;
    std::vector<FetchRequest> requests;
    for (std::size_t c = 0; c < fetches.size(); ++c) {
      Collection& collection = *fetches[c].collection;
      for (CoordSystem& system : collection.coordSystems) {
        system.pointClouds.assign(system.pointFileCount, PointCloud());
        read[c].emplace_back(system.pointFileCount, 0);
      }
      decoders.push_back(std::make_unique<BackgroundDecoder>(
          collection, read[c], BackgroundDecoder::kMaxQueuedBytes, fetches[c].whenPointsRead));
      std::vector<FetchRequest> wanted =
          pointCloudRequests(collection, *fetches[c].folder, decoders.back().get());
      if (withThumbnails) {
        std::vector<FetchRequest> thumbnails =
            thumbnailRequests(collection.imageSet, *fetches[c].folder);
        wanted.insert(wanted.end(), std::make_move_iterator(thumbnails.begin()),
                      std::make_move_iterator(thumbnails.end()));
      }
      // Each collection's files are kinds of their own, so that what is missing goes back to it.
      for (FetchRequest& request : wanted) {
        request.kind += c * kFileKinds;
        request.digest = withDigests;
        requests.push_back(std::move(request));
      }
    }
    std::vector<KindOfFiles> byKind = fetchMissingFiles(
        client, std::move(requests), fetches.size() * kFileKinds, progress, again);
    for (std::size_t c = 0; c < fetches.size(); ++c)
      for (std::size_t kind = 0; kind < kFileKinds; ++kind)
        fetched[c].push_back(std::move(byKind[c * kFileKinds + kind]));
    for (std::unique_ptr<BackgroundDecoder>& decoder : decoders) decoder->finish();
  }
  std::vector<CollectionFiles> files(fetches.size());
  for (std::size_t c = 0; c < fetches.size(); ++c) {
    files[c].rejected = loadPointClouds(*fetches[c].collection, *fetches[c].folder, &read[c]);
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
