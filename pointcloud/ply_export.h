// Writing a collection's point clouds and cameras as PLY, the format that point-cloud viewers
// and processing tools read.
#pragma once

#include <string>

#include "collection/collection.h"

// For every coordinate system with points, writes <folder>/ply/points_<cs>.ply (binary
// little-endian; x, y, z as float, red, green, blue as uchar) and <folder>/ply/cameras_<cs>.ply
// (a vertex per camera at its position, with qw, qx, qy, qz as float and image_index as int),
// each through a temporary name, replacing an earlier export. The ply folder must exist.
// Throws std::runtime_error naming the file when one cannot be written.
void exportPly(const Collection& collection, const std::string& folder);

// The PLY texts themselves.
std::string pointsPly(const CoordSystem& system);
std::string camerasPly(const CoordSystem& system);
