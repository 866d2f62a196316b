#include "manifest/check.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <unordered_set>

#include "base/folder.h"
#include "base/folder_file.h"
#include "base/sha256.h"
#include "collection/descriptor_reader.h"
#include "collection/json_reader.h"
#include "manifest/record.h"
#include "pointcloud/point_cloud_download.h"
#include "pointcloud/point_cloud_reader.h"

namespace {

class Checking {
 public:
  explicit Checking(FolderCheck& result) : result_(result) {}

  // One problem per file: the first found stands.
  void problem(const std::string& path, const std::string& what) {
    if (reported_.insert(path).second) result_.problems.push_back({path, what, ""});
  }
  void looked(const std::string& path) {
    if (looked_.insert(path).second) ++result_.files;
  }

 private:
  FolderCheck& result_;
  std::set<std::string> reported_, looked_;
};

// Why what stands at the name is no stored file, or "" for a regular file.
std::string kindProblem(const FolderFile& file) {
  switch (file.kind()) {
    case StoredKind::regularFile:
      return "";
    case StoredKind::absent:
      return "missing";
    case StoredKind::link:
      return file.problem();
    default:
      return "not readable: " + file.problem();
  }
}

// Each file the record lists: there, a regular file, with its size (when the record has one)
// and digest, the whole file read.
void checkListedFiles(const CollectionFolder& folder, const FolderRecord& record, Checking& check) {
  std::string buffer;
  for (const ManifestFile& listed : record.manifest.files) {
    const std::string path = folder.pathOf(listed.path);
    check.looked(path);
    const FolderFile file = folder.storedFile(path);
    if (!listed.present) {
      check.problem(path, file.kind() == StoredKind::regularFile
                              ? "not in the record"
                              : "missing (not stored: " + listed.missing + ")");
      continue;
    }
    if (const std::string problem = kindProblem(file); !problem.empty()) {
      check.problem(path, problem);
      continue;
    }
    const bool sized = record.source == FolderRecord::Source::manifest;
    if (sized && file.stamp().size != listed.size) {
      check.problem(path, "changed since it was stored");
      continue;
    }
    const std::string digest = sha256OfDescriptor(file.descriptor(), buffer);
    if (digest.empty())
      check.problem(path, std::string("not readable: cannot read: ") + std::strerror(errno));
    else if (digest != listed.sha256)
      check.problem(path, "changed since it was stored");
  }
}

// SHA256SUMS beside a manifest says what the manifest says.
void checkSums(const CollectionFolder& folder, const Manifest& manifest, Checking& check) {
  const std::string path = folder.sumsFile();
  FolderFile file = folder.storedFile(path);
  std::string text;
  if (const std::string problem = kindProblem(file); !problem.empty())
    check.problem(path, problem);
  else if (const Status read = file.readAll(text, kMaxJsonBytes); !read.ok())
    check.problem(path, "not readable: " + read.error());
  else if (text != sumsText(manifest))
    check.problem(path, "changed since it was stored");
}

// The thumbnails are part of the folder when the record lists one or thumbs/ holds any.
bool holdsThumbnails(const CollectionFolder& folder, const FolderRecord& record) {
  for (const ManifestFile& file : record.manifest.files)
    if (folder.pathOf(file.path).rfind(folder.thumbsPath() + "/", 0) == 0) return true;
  const FolderHandle thumbs = folder.storedFolder(folder.relativePath(folder.thumbsPath()));
  if (thumbs) return folderHoldsAny(*thumbs);
  // Whatever else stands at its name (a link, a file) is where thumbnails should be.
  return folder.storedFile(folder.thumbsPath()).kind() != StoredKind::absent;
}

// What 0.json says the folder holds, each in the record (when there is one) and there.
void checkCoverage(const CollectionFolder& folder, const Collection& collection,
                   const FolderRecord& record, Checking& check) {
  std::unordered_set<std::string> listed;
  for (const ManifestFile& file : record.manifest.files) listed.insert(folder.pathOf(file.path));
  std::vector<std::string> expected =
      collectionFilePaths(collection, folder, holdsThumbnails(folder, record), false);
  const std::vector<bool> exist = pathsExist(expected);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    check.looked(expected[i]);
    if (!exist[i])
      check.problem(expected[i], "missing");
    else if (record.source != FolderRecord::Source::none && !listed.count(expected[i]))
      check.problem(expected[i], "not in the record");
  }
}

// The readers a run would use, on what the folder holds.
void readStoredFiles(const CollectionFolder& folder, const std::string& identifier,
                     const FolderRecord& record, Checking& check) {
  auto read = [&](const std::string& path, const Status& status) {
    check.looked(path);
    const FolderFile file = folder.storedFile(path);
    if (file.kind() == StoredKind::absent || file.kind() == StoredKind::link)
      check.problem(path, kindProblem(file));
    else if (!status.ok())
      check.problem(path, "not readable: " + status.error());
  };
  CollectionInfo info;
  read(folder.descriptorFile(), readDescriptorFile(folder, info));
  Collection collection(identifier);
  const Status json = readCollectionJsonFile(collection, folder);
  read(folder.jsonFile(), json);
  if (!json.ok()) return;
  std::vector<unsigned char> buffer;
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs) {
    CoordSystem& system = collection.coordSystems[cs];
    system.pointClouds.assign(system.pointFileCount, PointCloud());
    const auto index = static_cast<uint32_t>(cs);
    for (uint32_t n = 0; n < system.pointFileCount; ++n) {
      // Read to be checked: only the count is kept.
      read(folder.pointCloudFile(index, n),
           readPointCloudFile(collection, folder, index, n, buffer, Points::counted));
    }
  }
  checkCoverage(folder, collection, record, check);
}

}  // namespace

FolderCheck checkCollectionFolder(const CollectionFolder& folder, const std::string& identifier) {
  FolderCheck result;
  Checking check(result);
  std::error_code error;
  result.folderFound = std::filesystem::is_directory(folder.root(), error);
  if (!result.folderFound) {
    check.problem(folder.root(), "no such folder");
    return result;
  }
  const FolderRecord record = readFolderRecord(folder, identifier);
  result.record = record.source;
  if (!record.problem.path.empty())
    check.problem(record.problem.path, "not readable: " + record.problem.reason);
  if (record.source != FolderRecord::Source::none) checkListedFiles(folder, record, check);
  if (record.source == FolderRecord::Source::manifest) checkSums(folder, record.manifest, check);
  readStoredFiles(folder, identifier, record, check);
  return result;
}
