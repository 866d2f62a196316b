// Fetching one thumbnail per image of a collection.
#pragma once

#include <boost/asio/io_context.hpp>
#include <string>
#include <vector>

#include "collection/collection.h"
#include "pointcloud/missing_files.h"

// Fetches the missing thumbnails thumbs/<%08d>.jpg from each image's url as stored, pipelined on
// one connection per host (hosts in order of first appearance); returns the ones still missing.
std::vector<MissingFile> downloadThumbnails(const std::string& folder, boost::asio::io_context& io,
                                            const FetchOptions& options, const ImageSet& imageSet);
