/*
 * Checks FolderFile on a tree holding the kinds of entry it must tell apart, then its bounded
 * reading. The first test runs a table of paths below "c" and compares kind, problem text and
 * whether a descriptor is open. The second reads files at, over and far below a limit of 1 MiB
 * into one shared buffer.
 */
#include "base/folder_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/test_support.h"

TEST(FolderFile, OpensOnlyRegularFilesReachedWithoutALink) {
  ScratchFolder scratch;
  std::filesystem::create_directories("c/thumbs");
  std::filesystem::create_directories("outside");
  writeFile("outside/copy.jpg", "jpeg");
  writeFile("c/thumbs/1.jpg", "jpeg");
  std::filesystem::create_symlink("../../outside/copy.jpg", "c/thumbs/linked.jpg");
  std::filesystem::create_symlink("absent", "c/thumbs/dangling.jpg");
  // A link in place of a folder: the file behind it is regular, but the walk must stop at "evil".
  std::filesystem::create_symlink("../outside", "c/evil");
  std::filesystem::create_directory("c/thumbs/folder.jpg");
  // No writer ever opens this FIFO, so a blocking open would hang the test.
  ASSERT_EQ(::mkfifo("c/thumbs/fifo.jpg", 0600), 0);
  writeFile("c/file", "x");
  struct Case {
    const char* relative;
    StoredKind kind;
    const char* problem;
  };
  const Case cases[] = {
      {"thumbs/1.jpg", StoredKind::regularFile, ""},
      {"thumbs/2.jpg", StoredKind::absent, ""},
      {"none/2.jpg", StoredKind::absent, ""},
      {"thumbs/linked.jpg", StoredKind::link, "is a link, not a stored file"},
      {"thumbs/dangling.jpg", StoredKind::link, "is a link, not a stored file"},
      {"evil/copy.jpg", StoredKind::link, "is a link, not a stored file"},
      {"thumbs/folder.jpg", StoredKind::other, "not a regular file"},
      {"thumbs/fifo.jpg", StoredKind::other, "not a regular file"},
      {"file/x", StoredKind::other, "not a regular file"},
  };
  for (const Case& c : cases) {
    FolderFile file("c", c.relative);
    EXPECT_EQ(file.kind(), c.kind) << c.relative;
    EXPECT_EQ(file.problem(), c.problem) << c.relative;
    EXPECT_EQ(file.descriptor() >= 0, c.kind == StoredKind::regularFile) << c.relative;
  }
  EXPECT_EQ(FolderFile("absent", "x").kind(), StoredKind::absent);
}

TEST(FolderFile, ReadsAWholeFileWithinItsBound) {
  ScratchFolder scratch;
  std::filesystem::create_directory("c");
  const std::string mib(1024 * 1024, 'a');
  writeFile("c/exact", mib);
  writeFile("c/over", mib + "b");
  writeFile("c/empty", "");
  std::string bytes;
  FolderFile exact("c", "exact");
  // The file fills the bound exactly, so readAll() grows the buffer to one byte past it and meets
  // the end there instead of failing.
  ASSERT_TRUE(exact.readAll(bytes, 1024 * 1024).ok());
  EXPECT_EQ(bytes, mib);
  FolderFile over("c", "over");
  EXPECT_EQ(over.readAll(bytes, 1024 * 1024).error(), "larger than 1 MiB");
  // `bytes` still held the first file's content, so this shows that a failure empties it.
  EXPECT_TRUE(bytes.empty());
  FolderFile empty("c", "empty");
  ASSERT_TRUE(empty.readAll(bytes, 1024 * 1024).ok());
  EXPECT_TRUE(bytes.empty());
}
