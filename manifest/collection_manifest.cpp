#include "manifest/collection_manifest.h"

#include <algorithm>
#include <unordered_map>

#include "base/atomic_file.h"
#include "base/folder.h"
#include "collection/json_reader.h"
#include "pointcloud/point_cloud_reader.h"

namespace {

std::vector<SystemCounts> systemCounts(const Collection& collection) {
  std::vector<SystemCounts> systems;
  for (std::size_t cs = 0; cs < collection.coordSystems.size(); ++cs) {
    const CoordSystem& system = collection.coordSystems[cs];
    systems.push_back({system.cameras.size(), system.pointFileCount, countPoints(system)});
  }
  return systems;
}

}  // namespace

Manifest collectionManifest(const Manifest& header, const Collection& collection,
                            const CollectionFolder& folder, const ManifestSources& sources,
                            std::size_t* filesRead) {
  Manifest manifest = header;
  manifest.identifier = collection.identifier;
  manifest.jsonUrl = collection.info.jsonUrl;
  manifest.collectionRoot = collection.info.collectionRoot;
  manifest.ended = utcNowText();
  manifest.images = collection.imageSet.images.size();
  manifest.systems = systemCounts(collection);

  // Thousands of paths that share their first characters: hashed, not compared.
  Manifest last;
  std::unordered_map<std::string, const ManifestFile*> recorded;
  if (readFolderManifest(folder, last).ok() && last.identifier == collection.identifier)
    for (const ManifestFile& file : last.files)
      if (file.present) recorded[file.path] = &file;
  std::unordered_map<std::string, const FileDigest*> digests;
  std::unordered_map<std::string, const std::string*> unusable;
  for (const FileDigest& digest : sources.stored) digests[digest.path] = &digest;
  for (const FileError& error : sources.missing) unusable[error.path] = &error.reason;

  std::string buffer;
  auto list = [&](const std::string& path, bool required) {
    ManifestFile file;
    // A file the run stored has not changed since: no other run writes into the folder.
    const auto digest = digests.find(path);
    const FileStamp stamp = digest != digests.end() && digest->second->stamp.regularFile
                                ? digest->second->stamp
                                : fileStamp(path);
    const auto refused = unusable.find(path);
    if (!stamp.regularFile || refused != unusable.end()) {
      if (!required) return;
      file.path = folder.relativePath(path);
      file.missing = refused != unusable.end() ? *refused->second : "not stored";
      manifest.files.push_back(std::move(file));
      return;
    }
    file.path = folder.relativePath(path);
    file.present = true;
    file.size = stamp.size;
    file.modified = stamp.modified;
    const auto before = recorded.find(file.path);
    if (digest != digests.end()) {
      file.sha256 = digest->second->sha256;
    } else if (before != recorded.end() && before->second->size == stamp.size &&
               before->second->modified == stamp.modified) {
      file.sha256 = before->second->sha256;
    } else {
      file.sha256 = sha256OfFile(path, buffer);
      if (filesRead) ++*filesRead;
    }
    manifest.files.push_back(std::move(file));
  };
  for (const std::string& path : sources.required) list(path, true);
  for (const std::string& path : sources.optional) list(path, false);
  std::sort(manifest.files.begin(), manifest.files.end(),
            [](const ManifestFile& a, const ManifestFile& b) { return a.path < b.path; });
  return manifest;
}

void writeManifest(const CollectionFolder& folder, const Manifest& manifest) {
  writeFileAtomically(folder.rootFolder(), kSumsFileName, sumsText(manifest));
  writeFileAtomically(folder.rootFolder(), kManifestFileName, manifestText(manifest));
}

Status readFolderManifest(const CollectionFolder& folder, Manifest& manifest) {
  const std::string path = folder.manifestFile();
  if (entryKind(path) == EntryKind::absent) return Status{"absent"};
  std::string text;
  const Status problem = readJsonFileText(path, text);
  return problem.ok() ? readManifest(text, manifest) : problem;
}
