#include "pointcloud/point_cloud_download.h"

#include "collection/folder.h"
#include "pointcloud/point_cloud_reader.h"

std::vector<WantedFile> pointCloudFiles(const Collection& collection) {
  std::vector<WantedFile> files;
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs) {
    for (uint32_t n = 0; n < collection.coordSystems[cs].pointFileCount; ++n) {
      const uint32_t system = static_cast<uint32_t>(cs);
      files.push_back({pointCloudFileName(system, n),
                       collection.info.collectionRoot + pointCloudBaseName(system, n)});
    }
  }
  return files;
}

std::vector<MissingFile> downloadPointClouds(boost::asio::io_context& io,
                                             const FetchOptions& options,
                                             const Collection& collection,
                                             const std::string& folder) {
  // An answer the reader would reject is not stored: the next run asks for it again.
  return fetchMissingFiles(io, options, folder, pointCloudFiles(collection), "points",
                           pointCloudFileProblem);
}
