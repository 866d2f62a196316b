// print-points: the points of one coordinate system of a downloaded collection as text, one
// "x y z r g b" line each (colour channels 0..1), read with the downloader's own reader.
//   print-points COLLECTION_FOLDER CS   (run beside the folder; it holds 0.json and bin/)
#include <cstdio>
#include <iostream>
#include <string>

#include "collection/json_reader.h"
#include "pointcloud/point_cloud_reader.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: print-points COLLECTION_FOLDER CS" << std::endl;
    return 2;
  }
  try {
    Collection collection(argv[1]);
    const CollectionFolder folder(argv[1]);
    if (Status read = readCollectionJsonFile(collection, folder); !read.ok())
      throw std::runtime_error(folder.jsonFile() + ": " + read.error());
    loadPointClouds(collection, folder);
    std::size_t cs = std::stoul(argv[2]);
    for (const PointCloud& cloud : collection.coordSystems.at(cs).pointClouds)
      for (const CloudPoint& p : cloud.points)
        std::printf("%.9g %.9g %.9g %.9g %.9g %.9g\n", p.position.x, p.position.y, p.position.z,
                    p.colour.r, p.colour.g, p.colour.b);
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "print-points: " << error.what() << std::endl;
    return 1;
  }
}
