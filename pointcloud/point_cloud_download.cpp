#include "pointcloud/point_cloud_download.h"

#include <iterator>
#include <memory>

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
  for (std::size_t i = 0; i < imageSet.images.size(); ++i) {
    requests.emplace_back(imageSet.images[i].url, folder.thumbnailFile(i));
    requests.back().kind = static_cast<std::size_t>(FileKind::thumbnail);
    requests.back().maxBytes = kMaxThumbnailBytes;
  }
  return requests;
}

CollectionFiles downloadCollectionFiles(HttpClient& client, Collection& collection,
                                        const CollectionFolder& folder, bool withThumbnails,
                                        const FetchProgress& progress) {
  PointCloudsRead read;
  for (CoordSystem& system : collection.coordSystems) {
    system.pointClouds.assign(system.pointFileCount, PointCloud());
    read.emplace_back(system.pointFileCount, 0);
  }
  std::vector<std::vector<FileError>> missing;
  {
    BackgroundDecoder decoder(collection, read);
    std::vector<FetchRequest> requests = pointCloudRequests(collection, folder, &decoder);
    if (withThumbnails) {
      std::vector<FetchRequest> thumbnails = thumbnailRequests(collection.imageSet, folder);
      requests.insert(requests.end(), std::make_move_iterator(thumbnails.begin()),
                      std::make_move_iterator(thumbnails.end()));
    }
    missing = fetchMissingFiles(client, std::move(requests), kFileKinds, progress);
    decoder.finish();
  }
  CollectionFiles files;
  files.rejected = loadPointClouds(collection, folder, &read);
  files.pointClouds = std::move(missing[static_cast<std::size_t>(FileKind::pointCloud)]);
  files.thumbnails = std::move(missing[static_cast<std::size_t>(FileKind::thumbnail)]);
  return files;
}
