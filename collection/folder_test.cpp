#include "collection/folder.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "testing/test_support.h"

TEST(Folder, JoinPathConcatenatesWithOneSlashAndNormalisesNothing) {
  struct Case {
    const char *a, *b, *joined;
  } cases[] = {{"abc", "0.json", "abc/0.json"},
               {"abc/", "0.json", "abc//0.json"},
               {"", "x", "/x"},
               {"abc", "", "abc/"}};
  for (const Case& c : cases) EXPECT_EQ(joinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

TEST(Folder, FileNamesAreDecimalWithoutPaddingAndThumbnailsZeroFilled) {
  EXPECT_EQ(pointCloudFileName(0, 0), "bin/points_0_0.bin");
  EXPECT_EQ(pointCloudFileName(10, 3), "bin/points_10_3.bin");
  EXPECT_EQ(thumbnailFileName(0), "thumbs/00000000.jpg");
  EXPECT_EQ(thumbnailFileName(123), "thumbs/00000123.jpg");
  EXPECT_EQ(thumbnailFileName(123456789), "thumbs/123456789.jpg");
}

TEST(Folder, PathExistsForAnyKindOfEntryAndFalseUnderAMissingParent) {
  ScratchFolder scratch;
  writeFile("file", "");
  makeDirectory("dir");
  boost::filesystem::create_symlink("nowhere", "dangling");
  EXPECT_TRUE(pathExists("file"));
  EXPECT_TRUE(pathExists("dir"));
  EXPECT_TRUE(pathExists("dangling"));
  EXPECT_FALSE(pathExists("missing"));
  EXPECT_FALSE(pathExists("missing/child"));
}

TEST(Folder, MakeDirectoryReportsAnExistingFolderAndThrowsWithoutParent) {
  ScratchFolder scratch;
  EXPECT_TRUE(makeDirectory("id"));
  EXPECT_FALSE(makeDirectory("id"));
  EXPECT_THROW(makeDirectory("other/bin"), boost::filesystem::filesystem_error);
  writeFile("plain", "");
  EXPECT_THROW(makeDirectory("plain"), boost::filesystem::filesystem_error);
}
