#include "pointcloud/thumbnail_download.h"

#include "collection/folder.h"

std::vector<MissingFile> downloadThumbnails(const std::string& folder, boost::asio::io_context& io,
                                            const FetchOptions& options, const ImageSet& imageSet) {
  std::vector<WantedFile> files;
  for (std::size_t i = 0; i < imageSet.images.size(); ++i)
    files.push_back({thumbnailFileName(i), imageSet.images[i].url});
  return fetchMissingFiles(io, options, folder, files, "thumbs");
}
