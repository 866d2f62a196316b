/*
 * Pairs each image's url with the thumbnail path of the same index and hands the whole list to
 * fetchMissingFiles, returning its errors unchanged.
 */
#include "pointcloud/thumbnail_download.h"

std::vector<FileError> downloadThumbnails(HttpClient& client, const ImageSet& imageSet,
                                          const CollectionFolder& folder,
                                          const FetchProgress& progress) {
  std::vector<FetchRequest> requests;
  for (std::size_t i = 0; i < imageSet.images.size(); ++i)
    requests.emplace_back(imageSet.images[i].url, folder.thumbnailFile(i));
  return fetchMissingFiles(client, requests, progress);
}
