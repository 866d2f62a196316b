#include "collection/collection_folder.h"

#include <gtest/gtest.h>

TEST(CollectionFolder, NamesEveryEntryUnderTheIdentifier) {
  const CollectionFolder folder("id");
  struct Case {
    std::string path, expected;
  } cases[] = {
      {folder.descriptorFile(), "id/soap.xml"},
      {folder.jsonFile(), "id/0.json"},
      {folder.pointCloudFile(0, 0), "id/bin/points_0_0.bin"},
      {folder.pointCloudFile(10, 3), "id/bin/points_10_3.bin"},
      {pointCloudFileName(10, 3), "points_10_3.bin"},
      {folder.thumbnailFile(0), "id/thumbs/00000000.jpg"},
      {folder.thumbnailFile(123), "id/thumbs/00000123.jpg"},
      {folder.thumbnailFile(123456789), "id/thumbs/123456789.jpg"},
      {folder.pointsPlyFile(2), "id/ply/points_2.ply"},
      {folder.camerasPlyFile(2), "id/ply/cameras_2.ply"},
      {folder.manifestFile(), "id/manifest.json"},
      {folder.sumsFile(), "id/SHA256SUMS"},
      {folder.viewPageFile(), "id/view/index.html"},
      {folder.viewCollectionFile(), "id/view/collection.js"},
      {folder.viewPointsFile(3), "id/view/points_3.js"},
      {folder.relativePath("id/bin/points_0_1.bin"), "bin/points_0_1.bin"},
      {folder.pathOf("thumbs/00000001.jpg"), "id/thumbs/00000001.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.path, c.expected);
  EXPECT_EQ(folder.folders(false, false),
            (std::vector<std::string>{"id", "id/bin", "id/visualize", "id/distort"}));
  EXPECT_EQ(folder.folders(true, true),
            (std::vector<std::string>{"id", "id/bin", "id/visualize", "id/distort", "id/thumbs",
                                      "id/ply"}));
  EXPECT_EQ(folder.folders(false, false, true).back(), "id/view");
}
