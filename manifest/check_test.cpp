/*
 * Stores a small intact collection, damages it in one way per table row and compares the text of
 * the problems checkCollectionFolder reports with the text the row expects. The comparison is
 * exact, so an extra problem, a second one for the same path or a different order fails the row.
 * Paths are relative to the working directory, so a ScratchFolder has to stand before anything is
 * stored.
 */
#include "manifest/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "base/folder.h"
#include "base/sha256.h"
#include "collection/json_reader.h"
#include "manifest/collection_manifest.h"
#include "pointcloud/point_cloud_download.h"
#include "pointcloud/point_cloud_writer.h"
#include "testing/test_support.h"

namespace {

// Serves as the collection's identifier and as its folder's name: the rows build paths such as id
// + "/0.json" from it.
const char* kId = "1471c7c7-da12-4859-9289-a2e6d2129319";

// A whole collection folder as a run with thumbnails leaves it: a descriptor, a JSON of one
// coordinate system with two point-cloud files and two images, those files, the manifest.
void storeCollection() {
  CollectionFolder folder(kId);
  folder.open(true, false, false);
  writeFile(folder.descriptorFile(),
            "<?xml version=\"1.0\"?><soap:Envelope><soap:Body><R><GetCollectionDataResult>"
            "<Result>OK</Result><JsonUrl>http://x.test/c.json</JsonUrl><CollectionRoot>"
            "http://x.test/root/</CollectionRoot></GetCollectionDataResult></R></soap:Body>"
            "</soap:Envelope>\n");
  const std::string camera = R"({"j": [0, 0, 0, 0, 0, 0, 0, 0, 0], "f": [0, 0]})";
  // The 2 in "k" has to agree with the number of point-cloud files written below, since the check
  // looks for as many as the JSON claims.
  writeFile(folder.jsonFile(), std::string(R"({"_json_synth": 1, "l": {")") + kId +
                                   R"(": {"_num_images": 2, "_num_coord_systems": 1,
      "image_map": {"0": {"u": "http://x.test/0.jpg", "d": [0, 0]},
                    "1": {"u": "http://x.test/1.jpg", "d": [0, 0]}},
      "x": {"0": {"k": [0, 2], "r": {"0": )" +
                                   camera + "}}}}}}\n");
  // Twenty points make each file long enough that cutting it to 30 bytes leaves counts promising
  // more than is there.
  for (uint32_t n = 0; n < 2; ++n)
    writeFile(folder.pointCloudFile(0, n),
              encodePointCloud({}, std::vector<PointRecord>(20, {1, 2, 3, 0xF800})));
  // Any bytes do for a thumbnail: the check hashes it or looks for it but does not decode it.
  for (std::size_t i = 0; i < 2; ++i) writeFile(folder.thumbnailFile(i), "jpeg");
  Collection collection(kId);
  // A failed ASSERT returns from this function only; the calling test would go on with a folder
  // that has no manifest.
  ASSERT_TRUE(readCollectionJsonFile(collection, folder).ok());
  ManifestSources sources;
  // No digests are passed in `stored`, so collectionManifest has to take them from the files on
  // disk.
  sources.required = collectionFilePaths(collection, folder, true, false);
  Manifest header;
  writeManifest(folder, collectionManifest(header, collection, folder, sources));
}

// The folder's manifest and SHA256SUMS rewritten with these files in place of the stored ones.
void rewriteRecord(const std::vector<ManifestFile>& files) {
  CollectionFolder folder(kId);
  folder.open(true, false, false);
  // Read before it is replaced, so the header and counts stay. Writing both record files keeps
  // SHA256SUMS in step with the manifest, and a row sees only the problems its list causes.
  FolderRecord record = readFolderRecord(folder, kId);
  record.manifest.files = files;
  writeManifest(folder, record.manifest);
}

// One "path: reason" line per problem in the order found; an empty text means there were none.
std::string problemsOf(const FolderCheck& check) {
  std::string lines;
  for (const FileError& problem : check.problems)
    lines += problem.path + ": " + problem.reason + "\n";
  return lines;
}

}  // namespace

TEST(CheckFolder, FindsEveryKindOfDamageAndNothingOnAnIntactFolder) {
  const std::string id = kId;
  const struct {
    const char* name;
    std::function<void()> damage;
    std::string problems;
  } cases[] = {
      {"intact", [] {}, ""},
      {"a changed byte",
       [&] {
         std::string bytes = readFile(id + "/thumbs/00000001.jpg");
         // "jpeg" becomes "Jpeg": the size is still 4, so only the digest can tell.
         bytes[0] = 'J';
         writeFile(id + "/thumbs/00000001.jpg", bytes);
       },
       id + "/thumbs/00000001.jpg: changed since it was stored\n"},
      {"a removed file", [&] { ::unlink((id + "/thumbs/00000000.jpg").c_str()); },
       id + "/thumbs/00000000.jpg: missing\n"},
      {"a truncated point-cloud file",
       [&] {
         const std::string path = id + "/bin/points_0_1.bin";
         // The size differs, so the file is reported before it is hashed. The reader refuses it
         // later too, but the first problem of a path stands, hence one line.
         writeFile(path, readFile(path).substr(0, 30));
       },
       id + "/bin/points_0_1.bin: changed since it was stored\n"},
      {"an edited SHA256SUMS", [&] { writeFile(id + "/SHA256SUMS", "x  0.json\n"); },
       id + "/SHA256SUMS: changed since it was stored\n"},
      {"a manifest that does not read", [&] { writeFile(id + "/manifest.json", "{"); },
       id + "/manifest.json: not readable: not JSON: incomplete JSON\n"},
      {"no manifest: SHA256SUMS is the record",
       [&] {
         ::unlink((id + "/manifest.json").c_str());
         // SHA256SUMS gives no sizes, so even this shorter file is caught by its digest.
         writeFile(id + "/thumbs/00000001.jpg", "jp");
       },
       id + "/thumbs/00000001.jpg: changed since it was stored\n"},
      {"no record: the readers alone",
       [&] {
         ::unlink((id + "/manifest.json").c_str());
         ::unlink((id + "/SHA256SUMS").c_str());
         const std::string path = id + "/bin/points_0_0.bin";
         // The reader finds this one. The removed thumbnail is found because thumbs/ still holds
         // the other, which makes the check expect both.
         writeFile(path, readFile(path).substr(0, 30));
         ::unlink((id + "/thumbs/00000000.jpg").c_str());
       },
       id + "/bin/points_0_0.bin: not readable: counts exceed file size\n" + id +
           "/thumbs/00000000.jpg: missing\n"},
      {"a record that lists no files", [] { rewriteRecord({}); },
       id + "/soap.xml: not in the record\n" + id + "/0.json: not in the record\n" + id +
           "/bin/points_0_0.bin: not in the record\n" + id +
           "/bin/points_0_1.bin: not in the record\n" + id +
           "/thumbs/00000000.jpg: not in the record\n" + id +
           "/thumbs/00000001.jpg: not in the record\n"},
      // Links lead nowhere, not even to the right bytes elsewhere.
      {"a thumbnail linked to a copy outside",
       [&] {
         // The same bytes as the stored thumbnail, so size and digest would match if the link were
         // followed.
         writeFile("copy.jpg", "jpeg");
         ::unlink((id + "/thumbs/00000001.jpg").c_str());
         std::filesystem::create_symlink("../../copy.jpg", id + "/thumbs/00000001.jpg");
       },
       id + "/thumbs/00000001.jpg: is a link, not a stored file\n"},
      {"a listed file through a linked folder",
       [&] {
         std::filesystem::create_directory("outside");
         writeFile("outside/hostname", "host\n");
         std::filesystem::create_symlink("../outside", id + "/evil");
         std::vector<ManifestFile> files =
             readFolderRecord(CollectionFolder(kId), kId).manifest.files;
         // Size and digest are right for the file outside, and the path has no ".." part, so the
         // manifest reads without error. Only opening the path shows that a link is on the way.
         files.push_back({"evil/hostname", true, 5, "t", sha256Hex("host\n"), ""});
         rewriteRecord(files);
       },
       id + "/evil/hostname: is a link, not a stored file\n"},
      {"SHA256SUMS a FIFO",
       [&] {
         ::unlink((id + "/SHA256SUMS").c_str());
         ::mkfifo((id + "/SHA256SUMS").c_str(), 0644);
       },
       id + "/SHA256SUMS: not readable: not a regular file\n"},
      {"SHA256SUMS alone, a link to an endless file",
       [&] {
         ::unlink((id + "/manifest.json").c_str());
         ::unlink((id + "/SHA256SUMS").c_str());
         // Following this link would read without end. The prefix "not readable: " is there
         // because the problem comes from reading the record, not from a listed file.
         std::filesystem::create_symlink("/dev/zero", id + "/SHA256SUMS");
       },
       id + "/SHA256SUMS: not readable: is a link, not a stored file\n"},
      {"no folder", [&] { std::filesystem::remove_all(id); }, id + ": no such folder\n"},
      // A FIFO stands where a file was: named, and the check goes on with the others.
      {"not a regular file",
       [&] {
         ::unlink((id + "/thumbs/00000001.jpg").c_str());
         ::mkfifo((id + "/thumbs/00000001.jpg").c_str(), 0644);
         ::unlink((id + "/thumbs/00000000.jpg").c_str());
       },
       id + "/thumbs/00000000.jpg: missing\n" + id +
           "/thumbs/00000001.jpg: not readable: not a regular file\n"},
  };
  for (const auto& c : cases) {
    // Made anew for each row, so one row's damage does not reach the next.
    ScratchFolder scratch;
    storeCollection();
    c.damage();
    const FolderCheck check = checkCollectionFolder(CollectionFolder(kId), kId);
    EXPECT_EQ(problemsOf(check), c.problems) << c.name;
    if (c.problems.empty()) {
      // Several passes look at the same files, yet each path counts once. The record files
      // themselves are not counted.
      EXPECT_EQ(check.files, 6u) << c.name;
    }
  }
  ScratchFolder scratch;
  storeCollection();
  ::unlink((id + "/manifest.json").c_str());
  ::unlink((id + "/SHA256SUMS").c_str());
  // With no record the readers account for four of the files, and the coverage pass adds the two
  // thumbnails.
  const FolderCheck readers = checkCollectionFolder(CollectionFolder(kId), kId);
  EXPECT_EQ(readers.record, FolderRecord::Source::none);
  EXPECT_EQ(readers.files, 6u);  // soap.xml, 0.json, the point-cloud files, the thumbnails
  EXPECT_EQ(problemsOf(readers), "");
}
