// Fetching the point-cloud files of a collection.
#pragma once

#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

#include "collection/collection.h"
#include "pointcloud/missing_files.h"

// The point-cloud files of every coordinate system in scan order (cs, then n), with their URLs:
// collectionRoot followed directly by points_<cs>_<n>.bin.
std::vector<WantedFile> pointCloudFiles(const Collection& collection);

// Fetches the missing point-cloud files into <folder>/bin, pipelined per host; returns the files
// still missing with why.
std::vector<MissingFile> downloadPointClouds(boost::asio::io_context& io,
                                             const FetchOptions& options,
                                             const Collection& collection,
                                             const std::string& folder);
