#include "manifest/manifest.h"

#include <gtest/gtest.h>

#include "base/folder.h"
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
  stored.sources.missing = {{"id/bin/points_0_2.bin", "HTTP 404 Not Found from http://x/2", ""},
                            {"id/bin/points_0_1.bin", "truncated (delete the file...)", ""}};
  std::size_t read = 0;
  const Manifest manifest = stored.manifest(&read);
  EXPECT_EQ(read, 4u);  // thumbs/00000000.jpg, absent and not asked for, is not listed
  EXPECT_EQ(sumsText(manifest), sha256Hex("{}\n") + "  0.json\n" + sha256Hex("first cloud") +
                                    "  bin/points_0_0.bin\n" + sha256Hex("<soap/>\n") +
                                    "  soap.xml\n" + sha256Hex("jpeg") + "  thumbs/00000001.jpg\n");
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
  Manifest back;
  ASSERT_TRUE(readFolderManifest(stored.folder, back).ok());
  EXPECT_EQ(manifestText(back), manifestText(manifest));
  EXPECT_EQ(readFile("id/manifest.json"), manifestText(manifest));
}

TEST(Manifest, ReadsOnlyTheFilesWhoseStampChangedAndTakesTheRunsOwnDigests) {
  ScratchFolder scratch;
  StoredCollection stored;
  std::size_t read = 0;
  const Manifest first = stored.manifest(&read);
  EXPECT_EQ(read, 5u);
  writeManifest(stored.folder, first);

  read = 0;
  const Manifest again = stored.manifest(&read);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(timeless(again), timeless(first));

  writeFile("id/bin/points_0_1.bin", "second cloud, longer");
  // A digest the run took as it stored the file is taken as it is: nothing is read for it.
  stored.sources.stored = {{"id/thumbs/00000001.jpg", std::string(64, 'a'), FileStamp{}}};
  read = 0;
  const Manifest changed = stored.manifest(&read);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(changed.files[2].sha256, sha256Hex("second cloud, longer"));
  EXPECT_EQ(changed.files[4].sha256, std::string(64, 'a'));
}

TEST(Manifest, RefusesManifestsThatDoNotReadOrLeaveTheFolder) {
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
    EXPECT_EQ(readManifest(c.text, manifest).error, c.error) << c.text;
  }
  Manifest manifest;
  EXPECT_TRUE(
      readManifest(manifestWith(R"({"path": "bin/a.bin", "missing": "m"})"), manifest).ok());
  ASSERT_EQ(manifest.files.size(), 1u);
  EXPECT_EQ(manifest.files[0].missing, "m");
}
