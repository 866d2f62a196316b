/*
 * Checks which files and contents remain after a commit, an abandoned write, an empty write and a
 * failed open.
 */
#include "http/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/test_support.h"

TEST(AtomicFile, AppearsOnlyWhenCommitted) {
  ScratchFolder scratch;
  {
    AtomicFile file("f.bin");
    file.append("ab", 2);
    file.append("cd", 2);
    // Both appends went to the temporary name, and the target does not exist yet.
    EXPECT_EQ(listFolder("."), std::vector<std::string>{"f.bin.part"});
    file.commit();
  }
  EXPECT_EQ(readFile("f.bin"), "abcd");
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"f.bin"});
}

TEST(AtomicFile, AbandonedWriteLeavesNothingAndKeepsTheOldFile) {
  ScratchFolder scratch;
  writeFile("old", "kept");
  {
    // The block ends without a commit, so the destructor has run before the checks below.
    AtomicFile file("old");
    file.append("new", 3);
  }
  EXPECT_EQ(readFile("old"), "kept");
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"old"});
}

TEST(AtomicFile, EmptyCommitCreatesAnEmptyFile) {
  ScratchFolder scratch;
  // Appending zero bytes still opens the temporary file, which commit then renames.
  writeFileAtomically("e", "");
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"e"});
}

TEST(AtomicFile, UnwritableFolderIsAnErrorNamingTheFile) {
  ScratchFolder scratch;
  try {
    writeFileAtomically("missing/f", "x");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    // The message names the target, although opening the .part file is what failed.
    EXPECT_EQ(std::string(error.what()), "missing/f: cannot write: No such file or directory");
  }
}
