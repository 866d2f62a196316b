#include "pointcloud/ply_export.h"

#include <gtest/gtest.h>

#include "collection/folder.h"
#include "testing/test_support.h"

namespace {

CoordSystem oneOfEach() {
  CoordSystem system;
  system.pointFileCount = 2;
  system.pointClouds.resize(2);
  system.pointClouds[1].points.push_back(
      {Ogre::ColourValue(1.0f, 8 / 255.0f, 0.0f, 1.0f), Ogre::Vector3(1.0f, -2.5f, 0.0f)});
  CameraInfo camera;
  camera.position = Ogre::Vector3(0.5f, 0, 0);
  camera.orientation = Ogre::Quaternion(0.8f, 0.6f, 0, 0);
  camera.imageIndex = 258;
  system.cameras.push_back(camera);
  return system;
}

std::string bodyOf(const std::string& ply) { return ply.substr(ply.find("end_header\n") + 11); }

}  // namespace

TEST(PlyExport, PointsAreLittleEndianFloatsAndByteColours) {
  std::string ply = pointsPly(oneOfEach());
  EXPECT_EQ(ply.substr(0, ply.find("end_header")),
            "ply\nformat binary_little_endian 1.0\ncomment written by vantora-download\n"
            "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
            "property uchar red\nproperty uchar green\nproperty uchar blue\n");
  EXPECT_EQ(bodyOf(ply),
            std::string("\x00\x00\x80\x3f\x00\x00\x20\xc0\x00\x00\x00\x00\xff\x08\x00", 15));
}

TEST(PlyExport, CamerasCarryPositionOrientationAndImage) {
  std::string ply = camerasPly(oneOfEach());
  EXPECT_NE(ply.find("element vertex 1\n"), std::string::npos);
  EXPECT_NE(ply.find("property float qw\nproperty float qx\nproperty float qy\nproperty float qz\n"
                     "property int image_index\nend_header\n"),
            std::string::npos);
  EXPECT_EQ(bodyOf(ply),
            std::string("\x00\x00\x00\x3f\x00\x00\x00\x00\x00\x00\x00\x00"
                        "\xcd\xcc\x4c\x3f\x9a\x99\x19\x3f\x00\x00\x00\x00\x00\x00\x00\x00"
                        "\x02\x01\x00\x00",
                        32));
}

TEST(PlyExport, WritesSystemsWithPointsOnlyAndReplacesEarlierExports) {
  ScratchFolder scratch;
  makeDirectory("id");
  makeDirectory("id/ply");
  writeFile("id/ply/points_1.ply", "old");
  Collection collection("id");
  collection.coordSystems = {CoordSystem(), oneOfEach()};
  exportPly(collection, "id");
  EXPECT_EQ(listFolder("id/ply"), (std::vector<std::string>{"cameras_1.ply", "points_1.ply"}));
  EXPECT_EQ(readFile("id/ply/points_1.ply"), pointsPly(collection.coordSystems[1]));
}
