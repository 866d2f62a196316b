/*
 * Tests that build a small collection folder on disk, make its manifest with collectionManifest,
 * and check the record against files that stay, change, vanish or turn into links.
 * StoredCollection supplies the folder and its sources; the tests alter them, write manifest.json
 * and SHA256SUMS with writeManifest, and read them back through readManifest, readSums or
 * readFolderRecord. Counters of files read show where a recorded digest was reused and where a
 * file was hashed. Paths such as id/0.json are relative, so a test that touches the disk makes its
 * ScratchFolder before the StoredCollection.
 */
#include "manifest/manifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "base/folder.h"
#include "base/sha256.h"
#include "manifest/collection_manifest.h"
#include "testing/test_support.h"

namespace {

// A collection of one system with two point-cloud files and two images, its files on disk.
struct StoredCollection {
  StoredCollection() : collection("id"), folder("id") {
    collection.info.jsonUrl = "http://example.test/0.json";
    collection.info.collectionRoot = "http://example.test/bin/";
    collection.imageSet.images.resize(2);
    collection.coordSystems.resize(1);
    collection.coordSystems[0].pointFileCount = 2;
    collection.coordSystems[0].cameras.resize(3);
    folder.open(true, false, false);
    writeFile(folder.descriptorFile(), "<soap/>\n");
    writeFile(folder.jsonFile(), "{}\n");
    writeFile(folder.pointCloudFile(0, 0), "first cloud");
    writeFile(folder.pointCloudFile(0, 1), "second cloud");
    writeFile(folder.thumbnailFile(1), "jpeg");
    sources.required = {folder.descriptorFile(), folder.jsonFile(), folder.pointCloudFile(0, 0),
                        folder.pointCloudFile(0, 1)};
    // Thumbnail 0 is named here but has no file on disk, so the optional list covers both an
    // absent and a present file. Five files exist in all, the number the read counters below start
    // from.
    sources.optional = {folder.thumbnailFile(0), folder.thumbnailFile(1)};
    header.program = "vantora-download";
    header.version = "9.9";
    header.viewerUrl = "http://vantora.test/view.aspx?cid=id";
  }
  Manifest manifest(std::size_t* read = nullptr) {
    return collectionManifest(header, collection, folder, sources, read);
  }

  Collection collection;
  CollectionFolder folder;
  ManifestSources sources;
  Manifest header;
};

// The manifest's text without its time.
std::string timeless(Manifest manifest) {
  manifest.ended.clear();
  return manifestText(manifest);
}

}  // namespace

TEST(Manifest, ListsEveryFileWithItsDigestAndWhyTheMissingOnesAreMissing) {
  ScratchFolder scratch;
  StoredCollection stored;
  stored.sources.required.push_back(stored.folder.pointCloudFile(0, 2));
  // points_0_1.bin is on disk, but a reason given here outweighs that: the entry is listed as not
  // present and its digest stays out of the sums, though the file was read and counts among the
  // five.
  stored.sources.missing = {{"id/bin/points_0_2.bin", "HTTP 404 Not Found from http://x/2", ""},
                            {"id/bin/points_0_1.bin", "truncated (delete the file...)", ""}};
  std::size_t read = 0;
  const Manifest manifest = stored.manifest(&read);
  // Every present file, the refused one too; thumbs/00000000.jpg, absent and not asked for, is
  // not listed.
  EXPECT_EQ(read, 5u);
  EXPECT_EQ(sumsText(manifest), sha256Hex("{}\n") + "  0.json\n" + sha256Hex("first cloud") +
                                    "  bin/points_0_0.bin\n" + sha256Hex("<soap/>\n") +
                                    "  soap.xml\n" + sha256Hex("jpeg") + "  thumbs/00000001.jpg\n");
  // Sorted by path: 0.json, points_0_0, points_0_1, points_0_2, soap.xml and thumbs/00000001.jpg
  // are the indexes 0 to 5 of the checks that follow.
  ASSERT_EQ(manifest.files.size(), 6u);
  EXPECT_EQ(manifest.files[2].path, "bin/points_0_1.bin");
  EXPECT_EQ(manifest.files[2].missing, "truncated (delete the file...)");
  EXPECT_EQ(manifest.files[3].missing, "HTTP 404 Not Found from http://x/2");
  EXPECT_EQ(manifest.files[1].size, 11u);
  EXPECT_EQ(manifest.files[1].modified, fileStamp("id/bin/points_0_0.bin").modified);
  EXPECT_EQ(manifest.identifier, "id");
  EXPECT_EQ(manifest.jsonUrl, "http://example.test/0.json");
  ASSERT_EQ(manifest.systems.size(), 1u);
  EXPECT_EQ(manifest.systems[0].cameras, 3u);
  EXPECT_EQ(manifest.systems[0].pointCloudFiles, 2u);
  EXPECT_EQ(manifest.images, 2u);

  // What it writes reads back as it was.
  writeManifest(stored.folder, manifest);
  EXPECT_EQ(readFile("id/SHA256SUMS"), sumsText(manifest));
  // The identifier handed in has to match the manifest's own, or the record would fall back to
  // SHA256SUMS and the source check would fail.
  const FolderRecord back = readFolderRecord(stored.folder, "id");
  ASSERT_EQ(back.source, FolderRecord::Source::manifest);
  EXPECT_EQ(manifestText(back.manifest), manifestText(manifest));
  EXPECT_EQ(readFile("id/manifest.json"), manifestText(manifest));
}

TEST(Manifest, FilesAFetchLeftMissingAreListedWithTheReasonsTheirListsGive) {
  ScratchFolder scratch;
  StoredCollection stored;
  CollectionFolder& folder = stored.folder;
  for (std::uint32_t n : {2u, 3u}) stored.sources.required.push_back(folder.pointCloudFile(0, n));
  stored.sources.required.push_back(folder.thumbnailFile(0));
  stored.sources.optional = {folder.thumbnailFile(1)};
  // MissingFiles is given a function that turns a number into the file's path and URL; add() then
  // names the file by number. 2 becomes bin/points_0_2.bin in the manifest.
  MissingFiles clouds([&folder](std::uint32_t n) {
    return FilePlace{folder.pointCloudFile(0, n), "http://x/" + std::to_string(n)};
  });
  clouds.add(2, "http://x/2", "HTTP 404 Not Found from http://x/2");
  clouds.add(3, "http://x/3", "HTTP 404 Not Found from http://x/3");
  MissingFiles thumbnails([&folder](std::uint32_t i) {
    return FilePlace{folder.thumbnailFile(i), "http://t/" + std::to_string(i)};
  });
  thumbnails.add(0, "http://t/0", "cannot connect to t:80: Connection refused");
  // The lists are handed over by address, so they have to outlive the manifest() call.
  stored.sources.unfetched = {&clouds, &thumbnails};
  const Manifest manifest = stored.manifest();
  std::vector<std::pair<std::string, std::string>> missing;
  for (const ManifestFile& file : manifest.files)
    if (!file.present) missing.emplace_back(file.path, file.missing);
  EXPECT_EQ(missing, (std::vector<std::pair<std::string, std::string>>{
                         {"bin/points_0_2.bin", "HTTP 404 Not Found from http://x/2"},
                         {"bin/points_0_3.bin", "HTTP 404 Not Found from http://x/3"},
                         {"thumbs/00000000.jpg", "cannot connect to t:80: Connection refused"}}));
}

TEST(Manifest, TextsWrittenInPiecesAreTheWholeTexts) {
  ScratchFolder scratch;
  StoredCollection stored;
  Manifest manifest = stored.manifest();
  // Far more than one piece of each text, a line of each crossing the pieces' ends somewhere.
  for (int n = 0; n < 3000; ++n) {
    // Even n are present and odd ones missing, so both kinds of entry are written. They go behind
    // thumbs/00000001.jpg, out of path order, which the comparisons allow since both sides use
    // this vector.
    ManifestFile file;
    file.path = "bin/points_1_" + std::to_string(n) + ".bin";
    file.present = n % 2 == 0;
    file.sha256 = std::string(64, "0123456789abcdef"[n % 16]);
    file.missing = file.present ? "" : "HTTP 404 Not Found from http://x/" + std::to_string(n);
    manifest.files.push_back(file);
  }
  // The 1500 present lines added come to 131445 bytes and the five stored files' to 404, together
  // 131849 against the 131072 needed. A count only slightly below 3000 would fail here.
  ASSERT_GT(sumsText(manifest).size(), 2 * kTextPieceBytes);
  writeManifest(stored.folder, manifest);
  EXPECT_EQ(readFile("id/manifest.json"), manifestText(manifest));
  EXPECT_EQ(readFile("id/SHA256SUMS"), sumsText(manifest));
  Manifest back;
  ASSERT_TRUE(readManifest(readFile("id/manifest.json"), back).ok());
  ASSERT_EQ(back.files.size(), manifest.files.size());
  EXPECT_EQ(back.files.back().missing, manifest.files.back().missing);
  std::vector<ManifestFile> sums;
  ASSERT_TRUE(readSums(readFile("id/SHA256SUMS"), sums).ok());
  // A missing file has no line in SHA256SUMS: the 1500 added and the five stored files are what
  // comes back.
  EXPECT_EQ(sums.size(), static_cast<std::size_t>(
                             std::count_if(manifest.files.begin(), manifest.files.end(),
                                           [](const ManifestFile& file) { return file.present; })));
}

TEST(Manifest, ReadsOnlyTheFilesWhoseStampChangedAndTakesTheRunsOwnDigests) {
  ScratchFolder scratch;
  StoredCollection stored;
  std::size_t read = 0;
  const Manifest first = stored.manifest(&read);
  EXPECT_EQ(read, 5u);
  writeManifest(stored.folder, first);

  read = 0;
  // Nothing on disk changed since writeManifest, so each file's size and time still match and the
  // recorded digests serve without a read.
  const Manifest again = stored.manifest(&read);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(timeless(again), timeless(first));

  // The length goes from 12 to 20 bytes, so the change shows in the size even if the file's time
  // were the same.
  writeFile("id/bin/points_0_1.bin", "second cloud, longer");
  // A digest the run took as it stored the file is taken as it is: nothing is read for it.
  stored.sources.stored = {{"id/thumbs/00000001.jpg", std::string(64, 'a'), FileStamp{}}};
  read = 0;
  const Manifest changed = stored.manifest(&read);
  EXPECT_EQ(read, 1u);
  // The file changed behind the record's back: the record keeps what was stored.
  EXPECT_EQ(changed.files[2].sha256, first.files[2].sha256);
  EXPECT_EQ(changed.files[2].size, first.files[2].size);
  EXPECT_EQ(changed.files[4].sha256, std::string(64, 'a'));
}

TEST(Manifest, StoredFilesHeldAgainstTheManifestOrTheSumsOrNoRecord) {
  ScratchFolder scratch;
  StoredCollection stored;
  writeManifest(stored.folder, stored.manifest());
  const std::string soap = "id/soap.xml", json = "id/0.json", first = "id/bin/points_0_0.bin",
                    second = "id/bin/points_0_1.bin", thumb = "id/thumbs/00000001.jpg";
  // Same bytes under a new time; one byte changed; cut short; a link to a copy of the bytes.
  writeFile(json, "{}\n");
  writeFile(first, "first clouD");
  // Both rewrites keep the size, 3 and 11 bytes, so the time alone can give them away. An hour's
  // shift makes it differ however soon after the manifest they were written.
  for (const std::string& moved : {json, first})
    std::filesystem::last_write_time(
        moved, std::filesystem::last_write_time(moved) + std::chrono::hours(1));
  writeFile(second, "second");
  writeFile("copy", "jpeg");
  std::filesystem::remove(thumb);
  // The target is resolved from the link's own folder: from id/thumbs, ../../copy is the copy
  // beside id. It holds the same bytes, so the link is told by its kind and not by its contents.
  std::filesystem::create_symlink("../../copy", thumb);
  const std::vector<std::string> paths = {soap,   json,  first,
                                          second, thumb, "id/thumbs/00000000.jpg"};
  struct Case {
    const char* what;
    std::function<void()> setUp;
    FolderRecord::Source source;
    std::vector<StoredState> states;  // of soap, json, first, second, thumb
    std::size_t read, fromDisk;
  };
  using S = StoredState;
  // The cases run in order on one folder and build on each other: the second removes
  // manifest.json, the third SHA256SUMS as well. With the manifest soap.xml stays unread and three
  // files are hashed; the sums hold no times, so four are; without a record those four have
  // nothing to differ from, and count as intact and as taken from disk. The link is not read in
  // any case.
  const Case cases[] = {
      {"manifest",
       [] {},
       FolderRecord::Source::manifest,
       {S::intact, S::intact, S::changed, S::changed, S::link},
       3,
       0},
      {"sums alone",
       [] { std::filesystem::remove("id/manifest.json"); },
       FolderRecord::Source::sums,
       {S::intact, S::intact, S::changed, S::changed, S::link},
       4,
       0},
      {"no record",
       [] { std::filesystem::remove("id/SHA256SUMS"); },
       FolderRecord::Source::none,
       {S::intact, S::intact, S::intact, S::intact, S::link},
       4,
       4},
  };
  for (const Case& c : cases) {
    c.setUp();
    const FolderRecord record = readFolderRecord(stored.folder, "id");
    EXPECT_EQ(record.source, c.source) << c.what;
    VerifiedFiles verified;
    verifyStoredFiles(stored.folder, record, paths, verified);
    // Thumbnail 0 is absent and has to be left out, which makes five of the six paths. This also
    // guards the loop below, where operator[] would make an intact entry for a path that was not
    // there.
    EXPECT_EQ(verified.files.size(), 5u) << c.what;
    for (std::size_t i = 0; i < c.states.size(); ++i)
      EXPECT_EQ(verified.files[paths[i]].state, c.states[i]) << c.what << " " << paths[i];
    EXPECT_EQ(verified.read, c.read) << c.what;
    EXPECT_EQ(verified.fromDisk, c.fromDisk) << c.what;
    if (c.source != FolderRecord::Source::none) {
      // A changed file keeps the digest of what was stored, "first cloud", not that of the "first
      // clouD" now on disk.
      EXPECT_EQ(verified.files[first].entry.sha256, sha256Hex("first cloud")) << c.what;
    }
  }
}

TEST(Manifest, RefusesManifestsThatDoNotReadOrLeaveTheFolder) {
  // Wraps one file object in an otherwise complete manifest, so that an error can come from that
  // object alone.
  auto manifestWith = [](const std::string& fileObject) {
    return R"({"program": "p", "version": "v", "identifier": "id", "viewerUrl": "u",
               "jsonUrl": "j", "collectionRoot": "r", "ended": "e",
               "counts": {"images": 1, "coordinateSystems": 0, "systems": []},
               "files": [)" +
           fileObject + "]}";
  };
  const std::string digest(64, '0');
  const struct {
    std::string text, error;
  } cases[] = {
      {"{", "not JSON: incomplete JSON"},
      {"[]", "the manifest is not an object"},
      {manifestWith(R"({"path": "../x", "missing": "m"})"),
       "the path \"../x\" leaves the collection folder"},
      {manifestWith(R"({"path": "/etc/passwd", "missing": "m"})"),
       "the path \"/etc/passwd\" leaves the collection folder"},
      {manifestWith(R"({"path": "a//b", "missing": "m"})"),
       "the path \"a//b\" leaves the collection folder"},
      {manifestWith(R"({"path": "a", "size": 1, "modified": "t", "sha256": "xyz"})"),
       "the digest of \"a\" is not 64 hexadecimal digits"},
      {manifestWith(R"({"path": "a", "size": -1, "modified": "t", "sha256": ")" + digest + "\"}"),
       "member \"size\" is not a count"},
      {manifestWith(R"({"path": "a"})"), "no member \"missing\""},
  };
  for (const auto& c : cases) {
    Manifest manifest;
    EXPECT_EQ(readManifest(c.text, manifest).error(), c.error) << c.text;
  }
  // The same wrapper with an acceptable entry reads, which shows that the wrapped cases above were
  // refused for their entries.
  Manifest manifest;
  EXPECT_TRUE(
      readManifest(manifestWith(R"({"path": "bin/a.bin", "missing": "m"})"), manifest).ok());
  ASSERT_EQ(manifest.files.size(), 1u);
  EXPECT_EQ(manifest.files[0].missing, "m");
}
