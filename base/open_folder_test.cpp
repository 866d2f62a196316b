/*
 * Exercises folder handles on a real file system: what openOwnFolder accepts and refuses, when a
 * path stops naming the opened folder, where files land after a rename, and the lock. The tests
 * change entries behind an open handle and then look at both the old and the new name. Exact
 * messages are compared, so rewording one in the code means changing it here.
 */
#include "base/open_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/atomic_file.h"
#include "base/folder.h"
#include "testing/test_support.h"

namespace {

// The message openOwnFolder throws, or "" when it opens the folder.
std::string refusal(const OpenFolder& parent, const std::string& name, bool make) {
  try {
    // The handle is dropped at once, but a folder made by the call stays on disk.
    openOwnFolder(parent, name, make);
    return "";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

}  // namespace

TEST(OpenFolder, OpensOwnFoldersAndRefusesLinksAndOtherEntriesNamingThem) {
  ScratchFolder scratch;
  makeDirectory("id");
  makeDirectory("elsewhere");
  writeFile("id/plain", "");
  // A link's target is resolved from the folder the link stands in, so this one leads to the
  // existing "elsewhere" beside "id".
  ASSERT_EQ(symlink("../elsewhere", "id/bin"), 0);
  ASSERT_EQ(symlink("nowhere", "id/dangling"), 0);
  const FolderHandle here = openFolder(".");
  const FolderHandle id = openOwnFolder(*here, "id", false);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->path(), "id");
  struct Case {
    const char* name;
    bool make;
    std::string refusal;
  } cases[] = {
      {"bin", false, "id/bin: is a link, not a folder; not writing through it"},
      {"bin", true, "id/bin: is a link, not a folder; not writing through it"},
      {"dangling", true, "id/dangling: is a link, not a folder; not writing through it"},
      {"plain", true, "id/plain: is not a folder"},
      {"a/b", true, "id/a/b: not a name of one folder"},
      {"..", true, "id/..: not a name of one folder"},
      {"thumbs", true, ""},
  };
  // For a link mkdirat answers EEXIST even when the target is missing, so "dangling" reaches the
  // open that refuses it. The "thumbs" row makes the folder that is opened again below.
  for (const Case& c : cases) EXPECT_EQ(refusal(*id, c.name, c.make), c.refusal) << c.name;
  // Nothing was made through the link; the missing folder was made, and is there to open.
  EXPECT_TRUE(listFolder("elsewhere").empty());
  EXPECT_EQ(openOwnFolder(*id, "thumbs", false)->path(), "id/thumbs");
  // Without make, a missing folder gives null rather than an exception, and nothing is left on
  // disk.
  EXPECT_EQ(openOwnFolder(*id, "ply", false), nullptr);
  EXPECT_FALSE(pathExists("id/ply"));
}

TEST(OpenFolder, FolderOfAnotherUserIsRefusedAndALinkOfTheirsToo) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  ScratchFolder scratch;
  makeDirectory("theirs");
  makeDirectory("mine");
  // A numeric id needs no account; it just has to be neither root's nor that of the user running
  // the test.
  ASSERT_EQ(chown("theirs", 4242, 4242), 0);
  ASSERT_EQ(symlink("theirs", "link"), 0);
  const FolderHandle here = openFolder(".");
  EXPECT_EQ(refusal(*here, "theirs", true),
            "theirs: belongs to another user (uid 4242); not writing into it");
  // The open itself fails on the link, so the owner of the folder behind it is never looked at.
  EXPECT_EQ(refusal(*here, "link", true), "link: is a link, not a folder; not writing through it");
  EXPECT_EQ(refusal(*here, "mine", true), "");
}

TEST(OpenFolder, StillAtItsPathUntilRenamedRemovedOrReplacedByALink) {
  ScratchFolder scratch;
  const FolderHandle here = openFolder(".");
  makeDirectory("victim");
  struct Case {
    const char* name;
    void (*change)(const char* path);
  } cases[] = {
      {"renamed", [](const char* path) { EXPECT_EQ(std::rename(path, "renamed.moved"), 0); }},
      {"removed", [](const char* path) { EXPECT_EQ(rmdir(path), 0); }},
      {"replaced", [](const char* path) {
         // Moving the folder aside frees its name for the link, so the path exists again but names
         // another inode.
         EXPECT_EQ(std::rename(path, "replaced.moved"), 0);
         EXPECT_EQ(symlink("victim", path), 0);
       }}};
  for (const Case& c : cases) {
    const FolderHandle folder = openOwnFolder(*here, c.name, true);
    // Checked before the change as well, so that the false below can come from the change alone.
    EXPECT_TRUE(stillAtItsPath(*folder)) << c.name;
    c.change(c.name);
    EXPECT_FALSE(stillAtItsPath(*folder)) << c.name;
  }
}

TEST(OpenFolder, FilesGoWhereTheFolderWasOpenedWhateverTakesItsName) {
  ScratchFolder scratch;
  makeDirectory("victim");
  // The handle of "." goes at the end of this statement; the one of "id" does not depend on it.
  const FolderHandle id = openOwnFolder(*openFolder("."), "id", true);
  AtomicFile begun(id, "begun");
  begun.append("one", 3);
  // The swap falls between append and commit, so a commit that went by the path would put the file
  // into "victim".
  ASSERT_EQ(std::rename("id", "moved"), 0);
  ASSERT_EQ(symlink("victim", "id"), 0);
  begun.commit();
  writeFileAtomically(id, "whole", "two");
  {
    // Leaves the scope without a commit; the listing of "moved" below expects no trace of it.
    AtomicFile abandoned(id, "abandoned");
    abandoned.append("three", 5);
  }
  writeFile("moved/left.abcdef.part", "stale");
  // The predicate accepts "left", not "left.abcdef.part", and the stale file is expected to go: it
  // is asked about the name without the temporary ending.
  removeTemporaries(*id, [](const std::string& name) { return name == "left"; });
  EXPECT_TRUE(listFolder("victim").empty());
  EXPECT_EQ(listFolder("moved"), (std::vector<std::string>{"begun", "whole"}));
  EXPECT_EQ(readFile("moved/begun"), "one");
}

TEST(OpenFolder, ASecondLockOfTheSameFolderIsRefusedUntilTheFirstGoes) {
  ScratchFolder scratch;
  makeDirectory("id");
  auto first = std::make_unique<FolderLock>(openFolder("id"));
  try {
    // Opened anew on purpose: flock on the descriptor that already holds the lock would succeed.
    FolderLock second(openFolder("id"));
    ADD_FAILURE() << "locked twice";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "id: another run is downloading this collection");
  }
  // The first lock must go before the next line, which would otherwise throw.
  first.reset();
  FolderLock again(openFolder("id"));
  EXPECT_TRUE(listFolder("id").empty());
}
