#include "pointcloud/view_page.h"

#include <gtest/gtest.h>

#include "base/folder.h"
#include "testing/test_support.h"

TEST(ViewPage, ThinsEvenlyAndEncodesPointsAsLittleEndianFloatsAndRgb) {
  EXPECT_EQ(shownPoints(5), 5u);
  EXPECT_EQ(shownPoints(kMaxViewPoints), kMaxViewPoints);
  EXPECT_EQ(shownPoints(3 * kMaxViewPoints), kMaxViewPoints);

  ScratchFolder scratch;
  Collection collection("id");
  CollectionFolder folder("id");
  folder.open(true, false, true);
  collection.imageSet.images = {{"http://x.test/0.jpg", {0, 0}}, {"http://x.test/1.jpg", {0, 0}}};
  writeFile(folder.thumbnailFile(1), "jpeg");
  collection.coordSystems.resize(2);
  CoordSystem& system = collection.coordSystems[0];
  system.pointFileCount = 1;
  system.pointClouds.resize(1);
  CloudPoint point;
  point.position = Ogre::Vector3(1.0f, -2.0f, 0.5f);
  point.colour = Ogre::ColourValue(1.0f, 0.0f, 0.5f);
  system.pointClouds[0].points = {point};
  CameraInfo camera;
  camera.position = Ogre::Vector3(0.5f, 0.25f, 2.0f);
  camera.imageIndex = 1;
  system.cameras = {camera};
  writeViewPage(collection, folder, {{"id/bin/points_1_0.bin", "truncated", ""}});

  // 1.0f, -2.0f, 0.5f as little-endian words, then 255, 0, 128: base64.
  EXPECT_EQ(readFile("id/view/points_0.js"),
            "vantoraPoints(0, 1, \"AACAPwAAAMAAAAA/\", \"/wCA\");\n");
  EXPECT_EQ(readFile("id/view/points_1.js"), "vantoraPoints(1, 0, \"\", \"\");\n");
  EXPECT_EQ(
      readFile("id/view/collection.js"),
      "vantoraCollection({\"identifier\":\"id\",\"images\":[{\"url\":\"http://x.test/0.jpg\"},"
      "{\"url\":\"http://x.test/1.jpg\",\"thumbnail\":\"../thumbs/00000001.jpg\"}],"
      "\"systems\":[{\"points\":1,\"shown\":1,\"files\":1,\"cameras\":[[5E-1,2.5E-1,2E0,1]]},"
      "{\"points\":0,\"shown\":0,\"files\":0,\"cameras\":[]}],"
      "\"problems\":[\"id/bin/points_1_0.bin: truncated\"]});\n");
  EXPECT_EQ(readFile("id/view/index.html"), kViewPageText);
}
