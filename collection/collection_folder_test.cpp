/*
 * Pins down the names in a collection folder and the behaviour of opening one. The names are
 * checked on an object that is never opened, since they follow from the identifier alone. The
 * opening test takes one object through its states in order: unopened, opened with thumbnails
 * only, locked against a second opening, and renamed on disk. Each step relies on the folders the
 * earlier ones left.
 */
#include "collection/collection_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "base/folder.h"
#include "testing/test_support.h"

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
}

TEST(CollectionFolder, OpenMakesTheFoldersAskedForAndHoldsTheLockAndTheirDescriptors) {
  // Declared first and so destroyed last, after the lock and the folder handles are gone.
  ScratchFolder scratch;
  CollectionFolder folder("id");
  EXPECT_THROW(folder.rootFolder(), std::logic_error);
  EXPECT_FALSE(folder.movedSinceOpened());
  // The lock needs a named owner: a discarded result would be destroyed at once, leaving nothing
  // to refuse the second open() below.
  const std::unique_ptr<FolderLock> lock = folder.open(true, false, false);
  EXPECT_EQ(listFolder("id"), (std::vector<std::string>{"bin", "distort", "thumbs", "visualize"}));
  // Each file's folder opened, named as the file's path names it.
  EXPECT_EQ(folder.rootFolder()->pathOf(kJsonFileName), folder.jsonFile());
  EXPECT_EQ(folder.binFolder()->pathOf(pointCloudFileName(1, 2)), folder.pointCloudFile(1, 2));
  EXPECT_EQ(folder.thumbsFolder()->pathOf(thumbnailFileName(7)), folder.thumbnailFile(7));
  EXPECT_THROW(folder.plyFolder(), std::logic_error);
  // A folder not asked for is cleaned when it is there.
  makeDirectory("id/view");
  // view is listed although this run did not ask for it, because it exists by now. ply does not
  // exist and is left out, and visualize and distort hold no stored files.
  std::vector<std::string> storing;
  for (const StoringFolder& stored : folder.storingFolders())
    storing.push_back(stored.folder->path());
  EXPECT_EQ(storing, (std::vector<std::string>{"id", "id/bin", "id/thumbs", "id/view"}));
  try {
    // The second opening comes from the same process, so the lock has to hold between two objects
    // here, not just between two programs.
    CollectionFolder("id").open(false, false, false);
    ADD_FAILURE() << "opened while locked";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "id: another run is downloading this collection");
  }
  EXPECT_FALSE(folder.movedSinceOpened());
  // The open handle still refers to the renamed folder, while the path "id" now names nothing;
  // that difference is what movedSinceOpened() reports.
  ASSERT_EQ(std::rename("id", "moved"), 0);
  EXPECT_TRUE(folder.movedSinceOpened());
}
