#include "pointcloud/point_cloud_download.h"

#include "collection/folder.h"

std::vector<WantedFile> pointCloudFiles(const Collection& collection) {
  std::vector<WantedFile> files;
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs) {
    for (uint32_t n = 0; n < collection.coordSystems[cs].pointFileCount; ++n) {
      std::string name = pointCloudFileName(static_cast<uint32_t>(cs), n);
      // The URL takes the name without its "bin/".
      files.push_back({name, collection.info.collectionRoot + name.substr(4)});
    }
  }
  return files;
}

std::vector<MissingFile> downloadPointClouds(boost::asio::io_context& io,
                                             const FetchOptions& options,
                                             const Collection& collection,
                                             const std::string& folder) {
  return fetchMissingFiles(io, options, folder, pointCloudFiles(collection), "points");
}
