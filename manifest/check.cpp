#include "manifest/check.h"

#include <filesystem>
#include <set>
#include <stdexcept>

#include "base/folder.h"
#include "base/sha256.h"
#include "collection/descriptor_reader.h"
#include "collection/json_reader.h"
#include "manifest/collection_manifest.h"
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

// The file's digest, or "" with `problem` set when it cannot be read (a folder or a file the
// user may not read is a problem of its own, not the end of the check).
std::string digestOf(const std::string& path, std::string& buffer, std::string& problem) {
  try {
    return sha256OfFile(path, buffer);
  } catch (const std::runtime_error& error) {
    const std::string what = error.what();
    problem =
        "not readable: " + (what.rfind(path + ": ", 0) == 0 ? what.substr(path.size() + 2) : what);
    return "";
  }
}

void checkListedFiles(const CollectionFolder& folder, const Manifest& manifest, Checking& check) {
  std::string buffer, unreadable;
  for (const ManifestFile& file : manifest.files) {
    const std::string path = folder.pathOf(file.path);
    check.looked(path);
    const FileStamp stamp = fileStamp(path);
    if (!file.present) {
      if (!stamp.regularFile) check.problem(path, "missing (not stored: " + file.missing + ")");
      continue;
    }
    if (!stamp.regularFile)
      check.problem(path, entryKind(path) == EntryKind::absent
                              ? "missing"
                              : "not readable: not a regular file");
    else if (stamp.size != file.size)
      check.problem(path, "changed since it was stored");
    else if (const std::string digest = digestOf(path, buffer, unreadable); digest.empty())
      check.problem(path, unreadable);
    else if (digest != file.sha256)
      check.problem(path, "changed since it was stored");
  }
  if (entryKind(folder.sumsFile()) == EntryKind::absent)
    check.problem(folder.sumsFile(), "missing");
  else if (readTextFile(folder.sumsFile()) != sumsText(manifest))
    check.problem(folder.sumsFile(), "changed since it was stored");
}

// The readers a run would use, on what the folder holds.
void readStoredFiles(const CollectionFolder& folder, const std::string& identifier,
                     Checking& check) {
  auto read = [&](const std::string& path, const Status& status) {
    check.looked(path);
    if (entryKind(path) == EntryKind::absent)
      check.problem(path, "missing");
    else if (!status.ok())
      check.problem(path, "not readable: " + status.error);
  };
  CollectionInfo info;
  read(folder.descriptorFile(), readDescriptorFile(folder.descriptorFile(), info));
  Collection collection(identifier);
  const Status json = readCollectionJsonFile(collection, folder.jsonFile());
  read(folder.jsonFile(), json);
  if (!json.ok()) return;
  std::vector<unsigned char> buffer;
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs) {
    CoordSystem& system = collection.coordSystems[cs];
    system.pointClouds.assign(system.pointFileCount, PointCloud());
    const auto index = static_cast<uint32_t>(cs);
    for (uint32_t n = 0; n < system.pointFileCount; ++n) {
      read(folder.pointCloudFile(index, n),
           readPointCloudFile(collection, folder, index, n, buffer));
      system.pointClouds[n] = PointCloud();  // read to be checked, not kept
    }
  }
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
  Manifest manifest;
  const Status read = readFolderManifest(folder, manifest);
  result.manifestFound = read.error != "absent";
  if (result.manifestFound) {
    if (!read.ok())
      check.problem(folder.manifestFile(), "not readable: " + read.error);
    else if (manifest.identifier != identifier)
      check.problem(folder.manifestFile(),
                    "not readable: it is the manifest of " + manifest.identifier);
    else
      checkListedFiles(folder, manifest, check);
  }
  readStoredFiles(folder, identifier, check);
  return result;
}
