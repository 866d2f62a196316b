/*
 * Checks the path helpers against a scratch folder. Expected values stand in tables of cases, and
 * the cases use relative paths, so a ScratchFolder is made before anything touches the disk. The
 * single and the batch existence checks are also held against each other.
 */
#include "base/folder.h"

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

TEST(Folder, PathExistsForAnyKindOfEntryAndFalseUnderAMissingParent) {
  ScratchFolder scratch;
  writeFile("file", "");
  makeDirectory("dir");
  // The target does not exist, so this entry is found only by a check that looks at the link
  // itself instead of following it.
  boost::filesystem::create_symlink("nowhere", "dangling");
  EXPECT_TRUE(pathExists("file"));
  EXPECT_TRUE(pathExists("dir"));
  EXPECT_TRUE(pathExists("dangling"));
  EXPECT_FALSE(pathExists("missing"));
  EXPECT_FALSE(pathExists("missing/child"));
  // Told from folder listings, the same answers, whatever the path looks like.
  makeDirectory("dir/sub");
  writeFile("dir/sub/f", "");
  // Covers paths with a trailing slash, "." or "..", the root, and a child of a plain file, where
  // a lookup in folder listings could easily differ from a query of the path itself.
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
  // A plain file takes the name, so making a folder there throws, while the existing folder "id"
  // above merely gives false.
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
