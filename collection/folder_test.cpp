/*
 * Checks the path helpers first on strings and then on real entries in a scratch folder. The
 * existence and creation tests make their files, folders and links under relative paths, so their
 * ScratchFolder has to come first. The bulk check pathsExist is held against pathExists as its
 * reference.
 */
#include "collection/folder.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "collection/collection_folder.h"
#include "testing/test_support.h"

// A trailing slash on the first part is doubled, and an empty part still gets its slash, so an
// empty first part turns the relative name x into the absolute /x.
TEST(Folder, JoinPathConcatenatesWithOneSlashAndNormalisesNothing) {
  struct Case {
    const char *a, *b, *joined;
  } cases[] = {{"abc", "0.json", "abc/0.json"},
               {"abc/", "0.json", "abc//0.json"},
               {"", "x", "/x"},
               {"abc", "", "abc/"}};
  for (const Case& c : cases) EXPECT_EQ(joinPath(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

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
  };
  for (const Case& c : cases) EXPECT_EQ(c.path, c.expected);
  // The comparison covers the order too: id has to come first, since a folder can be made only
  // inside one that exists.
  EXPECT_EQ(folder.folders(false, false),
            (std::vector<std::string>{"id", "id/bin", "id/visualize", "id/distort"}));
  EXPECT_EQ(folder.folders(true, true),
            (std::vector<std::string>{"id", "id/bin", "id/visualize", "id/distort", "id/thumbs",
                                      "id/ply"}));
}

TEST(Folder, PathExistsForAnyKindOfEntryAndFalseUnderAMissingParent) {
  ScratchFolder scratch;
  writeFile("file", "");
  makeDirectory("dir");
  // Nothing called nowhere exists, so a check that followed the link would answer false.
  boost::filesystem::create_symlink("nowhere", "dangling");
  EXPECT_TRUE(pathExists("file"));
  EXPECT_TRUE(pathExists("dir"));
  EXPECT_TRUE(pathExists("dangling"));
  EXPECT_FALSE(pathExists("missing"));
  EXPECT_FALSE(pathExists("missing/child"));
  // Told from folder listings, the same answers, whatever the path looks like.
  makeDirectory("dir/sub");
  writeFile("dir/sub/f", "");
  // Several of these cannot be answered by looking up a plain last name in a listing: they end in
  // a slash, pass through . or .., are the root itself, or have a file as their parent.
  const std::vector<std::string> paths = {"file",          "dir",       "dangling",       "missing",
                                          "missing/child", "dir/sub/f", "dir/sub/g",      "dir/sub",
                                          "dir/sub/",      "dir/./sub", "dir/sub/../sub", "/",
                                          "file/child"};
  const std::vector<bool> exist = pathsExist(paths);
  ASSERT_EQ(exist.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(exist[i], pathExists(paths[i])) << paths[i];
}

TEST(Folder, MakeDirectoryReportsAnExistingFolderAndThrowsWithoutParent) {
  ScratchFolder scratch;
  EXPECT_TRUE(makeDirectory("id"));
  EXPECT_FALSE(makeDirectory("id"));
  // A plain file under the wanted name is not an existing folder, so it has to throw instead of
  // giving false.
  writeFile("plain", "");
  struct Case {
    const char *path, *message;
  } cases[] = {
      {"other/bin", "other/bin: cannot make the folder: No such file or directory"},
      {"plain", "plain: cannot make the folder: File exists"},
  };
  for (const Case& c : cases) {
    try {
      makeDirectory(c.path);
      ADD_FAILURE() << "made " << c.path;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}
