/*
 * Runs AtomicFile and its helpers against a real folder, checking both what the folder lists and
 * what the files hold. The tests write through an open folder handle and then look by plain name,
 * so ScratchFolder has to come before any file is made, for "." to hold nothing but the test's own
 * entries. Inner blocks end an AtomicFile's life before the last listing, since its destructor
 * clears an uncommitted temporary.
 */
#include "base/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/test_support.h"

TEST(AtomicFile, AppearsOnlyWhenCommitted) {
  ScratchFolder scratch;
  {
    AtomicFile file(openFolder("."), "f.bin");
    file.append("ab", 2);
    file.append("cd", 2);
    // While the write is open the folder must hold one entry, the temporary; "f.bin" itself must
    // not show before commit().
    std::vector<std::string> names = listFolder(".");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(finalNameOfTemporary(names[0]), "f.bin") << names[0];
    EXPECT_EQ(names[0].rfind("f.bin.", 0), 0u) << names[0];
    file.commit();
  }
  EXPECT_EQ(readFile("f.bin"), "abcd");
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"f.bin"});
}

TEST(AtomicFile, AbandonedWriteLeavesNothingAndKeepsTheOldFile) {
  ScratchFolder scratch;
  writeFile("old", "kept");
  {
    AtomicFile file(openFolder("."), "old");
    file.append("new", 3);
  }
  EXPECT_EQ(readFile("old"), "kept");
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"old"});
}

TEST(AtomicFile, EmptyCommitCreatesAnEmptyFile) {
  ScratchFolder scratch;
  // No byte is ever given, yet the file must still be created and renamed.
  writeFileAtomically(openFolder("."), "e", "");
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"e"});
}

TEST(AtomicFile, UnwritableFolderIsAnErrorNamingTheFile) {
  ScratchFolder scratch;
  makeDirectory("gone");
  // The handle is taken before the folder goes: its descriptor stays open after rmdir, so it is
  // creating a file in the removed folder that fails, with ENOENT.
  const FolderHandle gone = openFolder("gone");
  ASSERT_EQ(rmdir("gone"), 0);
  try {
    writeFileAtomically(gone, "f", "x");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "gone/f: cannot write: No such file or directory");
  }
}

TEST(AtomicFile, TextGainsOneFinalLineFeedUnlessEmptyOrEndingInOne) {
  ScratchFolder scratch;
  struct Case {
    std::string written, stored;
  } cases[] = {{"", ""},           {"a", "a\n"},     {"a\n", "a\n"},
               {"a\r\n", "a\r\n"}, {"a\r", "a\r\n"}, {"a\n\nb", "a\n\nb\n"}};
  for (const Case& c : cases) {
    AtomicFile file(openFolder("."), "t");
    file.append(c.written.data(), c.written.size());
    file.endText();
    // A buffer longer than every stored text shows that readBack() replaces old content and leaves
    // no tail of it.
    std::string seen = "longer than any of the cases";
    file.readBack(seen);
    EXPECT_EQ(seen, c.stored) << c.written;  // what a check before storing sees
    file.commit();
    EXPECT_EQ(readFile("t"), c.stored) << c.written;
  }
}

TEST(AtomicFile, PlantedLinksAndAnotherWriterAreNeverWrittenThrough) {
  ScratchFolder scratch;
  writeFile("victim", "precious");
  // Links stand at two fixed names a temporary might have had; opening either for writing would
  // change "victim".
  ASSERT_EQ(symlink("victim", "f.part"), 0);
  ASSERT_EQ(symlink("victim", "f.bin.part"), 0);
  const FolderHandle here = openFolder(".");
  AtomicFile first(here, "f.bin"), second(here, "f.bin");
  first.append("one", 3);
  second.append("two", 3);
  // Two files under two temporary names, each read back as it was written.
  std::string one, two;
  first.readBack(one);
  second.readBack(two);
  EXPECT_EQ(one + two, "onetwo");
  first.commit();
  EXPECT_EQ(readFile("f.bin"), "one");
  second.commit();
  EXPECT_EQ(readFile("f.bin"), "two");
  EXPECT_EQ(readFile("victim"), "precious");
  struct stat status {};
  // lstat, not stat, so that a link left at "f.bin" would show as a link.
  ASSERT_EQ(lstat("f.bin", &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
}

namespace {

bool storesBinFiles(const std::string& name) {
  // The size is tested first so that size() - 4 cannot wrap; "a.bin" passes, ".bin" alone does
  // not.
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0;
}

}  // namespace

TEST(AtomicFile, LeftTemporariesAreRemovedAndNothingElse) {
  ScratchFolder scratch;
  writeFile("a.bin.Xy12Zq.part", "stale");
  writeFile("a.bin", "kept");
  writeFile("notes.part", "kept");
  writeFile("notes.abcdef.part", "kept");  // not a name stored here
  writeFile("c.bin.ab-d_f.part", "kept");  // not our alphabet
  // This name and the next are well formed with accepted final names, so only being a link or a
  // folder keeps them.
  ASSERT_EQ(symlink("a.bin", "b.bin.Ab34Cd.part"), 0);
  ASSERT_EQ(mkdir("d.bin.Ab34Cd.part", 0755), 0);
  removeTemporaries(*openFolder("."), storesBinFiles);
  EXPECT_EQ(listFolder("."),
            (std::vector<std::string>{"a.bin", "b.bin.Ab34Cd.part", "c.bin.ab-d_f.part",
                                      "d.bin.Ab34Cd.part", "notes.abcdef.part", "notes.part"}));
  EXPECT_EQ(readFile("a.bin"), "kept");
}

TEST(AtomicFile, TemporaryOfAnotherUserIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  ScratchFolder scratch;
  // Name and type both qualify for removal, so the owner alone keeps this file.
  writeFile("a.bin.Xy12Zq.part", "theirs");
  ASSERT_EQ(chown("a.bin.Xy12Zq.part", 4242, 4242), 0);
  removeTemporaries(*openFolder("."), storesBinFiles);
  EXPECT_EQ(listFolder("."), std::vector<std::string>{"a.bin.Xy12Zq.part"});
}
