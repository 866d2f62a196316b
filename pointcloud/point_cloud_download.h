// Fetching the point-cloud files of a collection, and with them its thumbnails.
#pragma once

#include <vector>

#include "collection/collection.h"
#include "collection/collection_folder.h"
#include "pointcloud/background_decoder.h"
#include "pointcloud/missing_files.h"
#include "pointcloud/point_cloud_reader.h"

enum FileKind : std::size_t { kPointCloudFile = 0, kThumbnailFile = 1 };

// A thumbnail answer larger than this is refused as it arrives.
constexpr std::uint64_t kMaxThumbnailBytes = 64ull * 1024 * 1024;

// The point-cloud files of every coordinate system in scan order (cs, then n), each from
// collectionRoot followed directly by points_<cs>_<n>.bin, into the folder's bin/, checked by the
// point-cloud reader before it is stored, at most kMaxPointCloudFileBytes. With a decoder, each
// stored file is handed to it.
std::vector<FetchRequest> pointCloudRequests(const Collection& collection,
                                             const CollectionFolder& folder,
                                             BackgroundDecoder* decoder = nullptr);

// One thumbnail per image, from its url as stored, into the folder's thumbs/, at most
// kMaxThumbnailBytes.
std::vector<FetchRequest> thumbnailRequests(const ImageSet& imageSet,
                                            const CollectionFolder& folder);

struct MissingCollectionFiles {
  std::vector<FileError> pointClouds, thumbnails;
  PointCloudsRead read;  // the point-cloud files decoded into the collection as they arrived
};

// Fetches the missing point-cloud files and, with withThumbnails, the missing thumbnails (what a
// separate thumbnail step would fetch after them), in one batch: pipelined per origin, the
// origins served at once (thumbnails on another host download while the point clouds do; on the
// same origin they share its pipeline). Returns the files still missing of each kind. Point-cloud
// files are decoded into the collection on a thread of its own as they are stored (its entries
// are sized first), so that loadPointClouds need read only the others.
MissingCollectionFiles downloadPointClouds(HttpClient& client, Collection& collection,
                                           const CollectionFolder& folder, bool withThumbnails,
                                           const FetchProgress& progress);
