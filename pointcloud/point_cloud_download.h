// Fetching the point-cloud files of a collection.
#pragma once

#include <vector>

#include "collection/collection.h"
#include "collection/collection_folder.h"
#include "pointcloud/missing_files.h"

// The point-cloud files of every coordinate system in scan order (cs, then n), each from
// collectionRoot followed directly by points_<cs>_<n>.bin, into the folder's bin/, checked by the
// point-cloud reader before it is stored.
std::vector<FetchRequest> pointCloudRequests(const Collection& collection,
                                             const CollectionFolder& folder);

// Fetches the missing point-cloud files, pipelined per origin; returns the files still missing.
std::vector<FileError> downloadPointClouds(HttpClient& client, const Collection& collection,
                                           const CollectionFolder& folder,
                                           const FetchProgress& progress);
