/*
 * Compares the PLY output byte for byte with hand-written records, then checks the export to a
 * folder and the size of the pieces. A small coordinate system with one point and one camera
 * serves most tests, and helpers gather the sink's pieces into one string, so the format checks
 * don't depend on where pieces end.
 */
#include "pointcloud/ply_export.h"

#include <gtest/gtest.h>

#include "base/folder.h"
#include "testing/test_support.h"

namespace {

CoordSystem oneOfEach() {
  CoordSystem system;
  system.pointFileCount = 2;
  system.pointClouds.resize(2);
  // The first cloud stays empty, so the expected count of one vertex must come from going through
  // both clouds.
  system.pointClouds[1].points.push_back(
      {Ogre::ColourValue(1.0f, 8 / 255.0f, 0.0f, 1.0f), Ogre::Vector3(1.0f, -2.5f, 0.0f)});
  CameraInfo camera;
  camera.position = Ogre::Vector3(0.5f, 0, 0);
  camera.orientation = Ogre::Quaternion(0.8f, 0.6f, 0, 0);
  // 258 is 0x0102: its two low bytes differ, so a wrong byte order would show.
  camera.imageIndex = 258;
  system.cameras.push_back(camera);
  return system;
}

std::string pointsPly(const CoordSystem& system) {
  std::string ply;
  writePointsPly(system, [&](const char* data, std::size_t size) { ply.append(data, size); });
  return ply;
}

std::string camerasPly(const CoordSystem& system) {
  std::string ply;
  writeCamerasPly(system, [&](const char* data, std::size_t size) { ply.append(data, size); });
  return ply;
}

// 11 is the length of "end_header" with its newline; the records start right after it.
std::string bodyOf(const std::string& ply) { return ply.substr(ply.find("end_header\n") + 11); }

}  // namespace

TEST(PlyExport, PointsAreLittleEndianFloatsAndByteColours) {
  std::string ply = pointsPly(oneOfEach());
  EXPECT_EQ(ply.substr(0, ply.find("end_header")),
            "ply\nformat binary_little_endian 1.0\ncomment written by vantora-download\n"
            "element vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
            "property uchar red\nproperty uchar green\nproperty uchar blue\n");
  // 1.0 is 0x3f800000 and -2.5 is 0xc0200000, low byte first; the colours 1, 8/255 and 0 become
  // ff, 08 and 00. The explicit length is needed because the data contains zero bytes, which would
  // end a plain literal.
  EXPECT_EQ(bodyOf(ply),
            std::string("\x00\x00\x80\x3f\x00\x00\x20\xc0\x00\x00\x00\x00\xff\x08\x00", 15));
}

TEST(PlyExport, CamerasCarryPositionOrientationAndImage) {
  std::string ply = camerasPly(oneOfEach());
  EXPECT_NE(ply.find("element vertex 1\n"), std::string::npos);
  EXPECT_NE(ply.find("property float qw\nproperty float qx\nproperty float qy\nproperty float qz\n"
                     "property int image_index\nend_header\n"),
            std::string::npos);
  // Position first, then the orientation with w leading: 0.8 is 0x3f4ccccd and 0.6 is 0x3f19999a.
  // The last four bytes are image index 258.
  EXPECT_EQ(bodyOf(ply),
            std::string("\x00\x00\x00\x3f\x00\x00\x00\x00\x00\x00\x00\x00"
                        "\xcd\xcc\x4c\x3f\x9a\x99\x19\x3f\x00\x00\x00\x00\x00\x00\x00\x00"
                        "\x02\x01\x00\x00",
                        32));
}

TEST(PlyExport, WritesSystemsWithPointsOnlyAndReplacesEarlierExports) {
  ScratchFolder scratch;
  CollectionFolder folder("id");
  folder.open(false, true, false);
  // Stands in for an earlier export, which must be replaced as a whole.
  writeFile("id/ply/points_1.ply", "old");
  Collection collection("id");
  // System 0 has no points and so gets no files, while system 1 keeps its own number in the file
  // names.
  collection.coordSystems = {CoordSystem(), oneOfEach()};
  exportPly(collection, folder);
  // The exact listing also shows that no temporary file is left behind.
  EXPECT_EQ(listFolder("id/ply"), (std::vector<std::string>{"cameras_1.ply", "points_1.ply"}));
  EXPECT_EQ(readFile("id/ply/points_1.ply"), pointsPly(collection.coordSystems[1]));
}

TEST(PlyExport, LargeCloudsAreWrittenInBoundedPieces) {
  CoordSystem system;
  system.pointFileCount = 1;
  system.pointClouds.resize(1);
  // 20000 records of 15 bytes make 300000 bytes, more than four pieces of 65536, hence at least
  // five calls.
  system.pointClouds[0].points.resize(20000);
  std::size_t pieces = 0, largest = 0, total = 0;
  writePointsPly(system, [&](const char*, std::size_t size) {
    ++pieces;
    largest = std::max(largest, size);
    total += size;
  });
  EXPECT_EQ(total, pointsPly(system).size());
  // Strictly greater, since the header adds to the records.
  EXPECT_GT(total, 20000u * 15);
  EXPECT_GE(pieces, 5u);
  EXPECT_LE(largest, kPlyPieceBytes);
}
