// Writing a collection's point clouds and cameras as PLY, the format that point-cloud viewers
// and processing tools read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "collection/collection.h"
#include "collection/collection_folder.h"

// For every coordinate system with points, writes the folder's ply/points_<cs>.ply (binary
// little-endian; x, y, z as float, red, green, blue as uchar) and ply/cameras_<cs>.ply
// (a vertex per camera at its position, with qw, qx, qy, qz as float and image_index as int),
// each through a temporary name, replacing an earlier export, into the ply folder as opened
// (CollectionFolder::open).
// Throws std::runtime_error naming the file when one cannot be written. With withDigests, returns
// each file written with the SHA-256 of the bytes written.
std::vector<FileDigest> exportPly(const Collection& collection, const CollectionFolder& folder,
                                  bool withDigests = false);
// The files exportPly writes for the collection: both files of each coordinate system with points.
std::vector<std::string> plyFiles(const Collection& collection, const CollectionFolder& folder);

// Receives a PLY file's bytes in order, in pieces of at most kPlyPieceBytes.
using PlySink = std::function<void(const char* data, std::size_t size)>;
constexpr std::size_t kPlyPieceBytes = 64 * 1024;

// The PLY files themselves, produced as they are written: a large cloud is never held twice.
void writePointsPly(const CoordSystem& system, const PlySink& sink);
void writeCamerasPly(const CoordSystem& system, const PlySink& sink);
