// Fetching the point-cloud files of a collection, and with them its thumbnails.
#pragma once

#include <vector>

#include "collection/collection.h"
#include "collection/collection_folder.h"
#include "pointcloud/missing_files.h"

enum FileKind : std::size_t { kPointCloudFile = 0, kThumbnailFile = 1 };

// The point-cloud files of every coordinate system in scan order (cs, then n), each from
// collectionRoot followed directly by points_<cs>_<n>.bin, into the folder's bin/, checked by the
// point-cloud reader before it is stored.
std::vector<FetchRequest> pointCloudRequests(const Collection& collection,
                                             const CollectionFolder& folder);

// One thumbnail per image, from its url as stored, into the folder's thumbs/.
std::vector<FetchRequest> thumbnailRequests(const ImageSet& imageSet,
                                            const CollectionFolder& folder);

struct MissingCollectionFiles {
  std::vector<FileError> pointClouds, thumbnails;
};

// Fetches the missing point-cloud files and, with withThumbnails, the missing thumbnails, in one
// batch: pipelined per origin, the origins served at once (thumbnails on another host download
// while the point clouds do; on the same origin they share its pipeline). Returns the files still
// missing of each kind.
MissingCollectionFiles downloadCollectionFiles(HttpClient& client, const Collection& collection,
                                               const CollectionFolder& folder, bool withThumbnails,
                                               const FetchProgress& progress);
