// Fetching one thumbnail per image of a collection.
#pragma once

#include <vector>

#include "collection/collection.h"
#include "collection/collection_folder.h"
#include "pointcloud/missing_files.h"

// Fetches the missing thumbnails from each image's url as stored, into the folder's thumbs/,
// pipelined on one connection per origin (origins in order of first appearance); returns the
// files still missing.
std::vector<FileError> downloadThumbnails(HttpClient& client, const ImageSet& imageSet,
                                          const CollectionFolder& folder,
                                          const FetchProgress& progress);
