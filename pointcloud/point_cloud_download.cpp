#include "pointcloud/point_cloud_download.h"

#include "pointcloud/point_cloud_reader.h"

std::vector<FetchRequest> pointCloudRequests(const Collection& collection,
                                             const CollectionFolder& folder) {
  std::vector<FetchRequest> requests;
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs) {
    const uint32_t system = static_cast<uint32_t>(cs);
    for (uint32_t n = 0; n < collection.coordSystems[cs].pointFileCount; ++n) {
      FetchRequest request(collection.info.collectionRoot + pointCloudFileName(system, n),
                           folder.pointCloudFile(system, n));
      // An answer the reader would reject is not stored: the next run asks for it again.
      request.check = pointCloudFileProblem;
      requests.push_back(std::move(request));
    }
  }
  return requests;
}

std::vector<FileError> downloadPointClouds(HttpClient& client, const Collection& collection,
                                           const CollectionFolder& folder,
                                           const FetchProgress& progress) {
  return fetchMissingFiles(client, pointCloudRequests(collection, folder), progress);
}
